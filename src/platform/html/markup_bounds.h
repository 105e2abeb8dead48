// Cheap bounds on raw HTML, applied before the HTML5 parser: its work grows with the square of
// the nesting depth and of the attributes on one element, so a page nested 100,000 deep, or one
// tag with 100,000 attributes, would hold a worker for half a minute or more. Real pages stay far
// below both bounds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/html/tag_scan.h"

namespace quillpost::html {

// Nesting the parser is given at most (counted as below); beyond it parsing takes milliseconds.
inline constexpr std::size_t kMaxScannedNesting = 2048;

// Nesting past which a reader of the tree pays more for each element (real pages stay below it).
inline constexpr std::size_t kDeepNesting = 32;

// How much of a tree a page makes: its elements, its runs of text (each one text node), its
// attributes and the bytes of markup that reach a reader of the tree.
struct MarkupSize {
  std::size_t elements = 0;
  std::size_t deep_elements = 0;  // of those, the ones inside more than kDeepNesting others
  std::size_t texts = 0;
  std::size_t attributes = 0;
  std::size_t bytes = 0;
};

struct BoundedMarkup {
  std::optional<std::string> text;  // nullopt: nothing was past a bound (the common case, no copy)
  // What the parser will build from the kept markup, measured without building it: start tags and
  // the end tags it turns into elements ("</br>", and "</p>" with no paragraph open) are elements;
  // script and style text, comments and dropped tags are no bytes. A close measure for real pages;
  // the parser can still make more (formatting elements it reopens), so a tree is measured again.
  MarkupSize size;
};

// Scans the tags of `page` without building a tree. Drops the start and end tags that lie deeper
// than `max_depth`, keeping all text: only elements that nest in an HTML5 tree count, so void
// elements, self-closed foreign elements and those whose start implies the end of a sibling (p,
// li, td, ...) do not. Drops the attributes of a tag past its first kMaxAttributesPerElement.
BoundedMarkup bound_markup(std::string_view page, std::size_t max_depth = kMaxScannedNesting);

}  // namespace quillpost::html
