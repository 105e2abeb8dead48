// Re-serialises a page through the HTML5 parser as plain, well-formed HTML: every element closed,
// void elements self-closed, attributes quoted, comments gone. The article extractor's own small
// DOM parser reads only such markup.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillpost::html {

// Elements deeper than this are written without their tags (their content stays). Real pages
// stay under 60 levels; the extractor's time grows steeply with the depth it is given.
inline constexpr std::size_t kCleanMaxDepth = 256;

// Parses `page` as an HTML5 document (never fails) and serialises the tree. Script and style
// contents are dropped, except JSON-LD scripts, which the extractor reads for metadata.
std::string clean_html(std::string_view page, std::size_t max_depth = kCleanMaxDepth);

}  // namespace quillpost::html
