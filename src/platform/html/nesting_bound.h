// A cheap bound on tag nesting, run on raw HTML before the HTML5 parser: the parser's work grows
// with the square of the nesting depth, so a page nested 100,000 deep would hold a worker for
// half a minute. Real pages stay far below the bound.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillpost::html {

// Nesting the parser is given at most (counted as below); beyond it parsing takes milliseconds.
inline constexpr std::size_t kMaxScannedNesting = 2048;

// Scans the tags of `page` without building a tree and drops the start and end tags that lie
// deeper than `max_depth`, keeping all text. Only elements that nest in an HTML5 tree count:
// void elements, self-closed foreign elements and those whose start implies the end of a
// sibling (p, li, td, ...) do not. Answers nullopt when nothing is deeper (the common case, no
// copy), else the page with those tags removed.
std::optional<std::string> bound_nesting(std::string_view page, std::size_t max_depth = kMaxScannedNesting);

}  // namespace quillpost::html
