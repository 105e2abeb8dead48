// The first img element of an HTML text, found in one pass over the markup without building a
// tree, so that feeds of any size and shape cost time linear in their text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillpost::html {

// The src of the first img element that the HTML5 tree of `html` would hold (an "<img" in a
// comment, a script, a title or an attribute is none; "<image" in HTML content is one), with its
// character references decoded and nothing resolved. nullopt when there is no img or the first
// one has no src among its first kMaxAttributesPerElement attributes.
std::optional<std::string> first_img_src(std::string_view html);

}  // namespace quillpost::html
