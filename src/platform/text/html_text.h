// Plain text out of the small pieces of HTML that feeds put where plain text belongs (titles):
// what a reader sees of them, without the markup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillpost::text {

// Whether the text holds a tag, a comment or a character reference, i.e. reads differently as
// HTML than as plain text.
bool looks_like_html(std::string_view text);

// Tags and comments dropped (a line break or block boundary counts as a space), character
// references decoded, runs of white space collapsed to one space, the ends trimmed. A "<" that
// starts no tag and an "&" that starts no known reference stay as they are. Linear in the input.
std::string html_to_plain_text(std::string_view html);

// The character an HTML named reference stands for ("eacute" -> U+00E9), by the HTML 4 table.
std::optional<std::uint32_t> html_named_character(std::string_view name);

// Runs of ASCII white space as one space, the ends trimmed.
std::string collapse_whitespace(std::string_view text);

}  // namespace quillpost::text
