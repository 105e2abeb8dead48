// Re-serialises a page through the HTML5 parser as plain, well-formed HTML: every element closed,
// void elements self-closed, attributes quoted, comments gone. The article extractor's own small
// DOM parser reads only such markup.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/html/markup_bounds.h"

namespace quillpost::html {

// Elements deeper than this are written without their tags (their content stays). Real pages
// stay under 60 levels; the extractor's time grows steeply with the depth it is given, and its
// memory too: 300 paragraphs of 256 nested elements took it 380 MB, of 128 a third of that.
inline constexpr std::size_t kCleanMaxDepth = 128;

// How characters outside ASCII are written. As references ("&#xE9;"), the extractor's engine can
// hold the whole page as one byte per character; its parser decodes them in text and attributes,
// and keeps them as written in the text nodes it answers (see restore_references).
enum class Characters { kUtf8, kAsciiReferences };

// Parses `page` as an HTML5 document (never fails) and serialises the tree. Script and style
// contents are dropped, except JSON-LD scripts, which the extractor reads for metadata.
std::string clean_html(std::string_view page, std::size_t max_depth = kCleanMaxDepth,
                       Characters characters = Characters::kUtf8);

struct CleanMarkup {
  std::string html;
  MarkupSize size;  // of `html`: what a reader of it builds (a text node per run of text)
};

// The same, for markup that already came out of bound_markup (markup_bounds.h), measured as it is
// written. The parser may make far more elements than the markup has tags (formatting elements
// left open are rebuilt in every later paragraph), so its tree is held to `max_tree_bytes` of
// memory: nullopt when the tree would grow past that.
std::optional<CleanMarkup> clean_bounded_html(std::string_view bounded, std::size_t max_depth,
                                              Characters characters, std::size_t max_tree_bytes);

// Turns the references that kAsciiReferences wrote back into UTF-8. Markup serialised from a
// kAsciiReferences page holds "&#x" only where such a reference was kept: every "&" of the page's
// own text is written as "&amp;".
std::string restore_references(std::string_view html);

}  // namespace quillpost::html
