// Plain text out of the small pieces of HTML that feeds put where plain text belongs (titles):
// what a reader sees of them, without the markup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillpost::text {

// Whether a text that may be plain or HTML (an RSS title) was written as HTML: it holds a start and
// end tag pair of a formatting or block element (b, em, code, a, span, p, ...), a void element (br,
// img, hr, wbr) or a character reference. Words in angle brackets ("vector<int>", "the <template>
// element") are no such markup.
bool holds_formatting_markup(std::string_view text);

// Tags of the formatting and block elements and comments dropped (a line break or block boundary
// counts as a space), character references decoded (those of C1 controls as windows-1252), runs of
// white space collapsed to one space, the ends trimmed. A tag of any other name, a "<" that starts
// no tag and an "&" that starts no known reference stay as they are. Linear in the input.
std::string html_to_plain_text(std::string_view html);

// The character an HTML named reference stands for ("eacute" -> U+00E9), by the HTML 4 table.
std::optional<std::uint32_t> html_named_character(std::string_view name);

// Runs of ASCII white space as one space, the ends trimmed.
std::string collapse_whitespace(std::string_view text);

}  // namespace quillpost::text
