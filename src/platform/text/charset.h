// Character decoding of fetched documents into UTF-8: encoding labels as browsers know them, byte
// order marks, and repair of invalid UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillpost::text {

// The encoding's canonical name for a label ("latin1" -> "windows-1252", " UTF8 " -> "UTF-8"),
// matched case-insensitively after trimming ASCII whitespace; nullopt for an unknown label.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The encoding announced by a byte order mark at the start of bytes (UTF-8, UTF-16LE, UTF-16BE).
struct Bom {
  std::string_view encoding;
  std::size_t length;
};
std::optional<Bom> sniff_bom(std::string_view bytes);

struct Decoded {
  std::string text;           // valid UTF-8, without the byte order mark
  std::string_view encoding;  // canonical name of the encoding used
};

// Decodes bytes: a byte order mark wins, then the label, then fallback_label, then UTF-8.
// Invalid or unmappable sequences become U+FFFD; this never fails.
Decoded decode(std::string_view bytes, std::string_view label = {}, std::string_view fallback_label = {});

// Decodes by the encoding of a label alone (no byte order mark sniffing; a UTF-8 BOM is kept
// as U+FEFF). An unknown label decodes as UTF-8.
std::string decode_as(std::string_view bytes, std::string_view label);

bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, std::uint32_t code_point);

// The character a reference to a C1 control (U+0080 to U+009F) stands for in HTML: the windows-1252
// character of that byte ("&#146;" -> U+2019); any other code point as it is.
std::uint32_t c1_as_windows1252(std::uint32_t code_point);

// The C1 controls of a UTF-8 text replaced by their windows-1252 characters. Feed publishers write
// them as references (or as bytes of a windows-1252 text labelled latin-1) and mean those.
std::string map_c1_controls(std::string text);

// Replaces every maximal invalid subsequence with U+FFFD, as a browser's UTF-8 decoder does.
std::string make_valid_utf8(std::string_view bytes);

// The charset parameter of a Content-Type value ("text/html; Charset=\"ISO-8859-1\"" ->
// "ISO-8859-1"), unquoted but otherwise as written; nullopt when absent or empty.
std::optional<std::string> charset_from_content_type(std::string_view content_type);

}  // namespace quillpost::text
