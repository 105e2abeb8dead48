// Byte-level tests that both readings of a feed's raw bytes share: the tolerant tree builder's
// repairs and the balance pass that runs before it.
#pragma once

#include <string_view>

namespace quillpost::feed::xml {

// The start and the rest of an XML name, byte by byte (any byte of a multi-byte character counts).
inline bool name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}
inline bool name_char(unsigned char c) {
  return name_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Whether the bytes are in an encoding where a zero byte is the character NUL (not UTF-16 or 32).
inline bool ascii_compatible(std::string_view doc) {
  if (doc.size() < 2) return true;
  if ((doc[0] == '\xFF' && doc[1] == '\xFE') || (doc[0] == '\xFE' && doc[1] == '\xFF')) return false;
  return doc[0] != '\0' && doc[1] != '\0';
}

}  // namespace quillpost::feed::xml
