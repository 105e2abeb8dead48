// UUID version 4 and SHA-1 over OpenSSL.
#include "platform/ids.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

#include "platform/fatal.h"

namespace quillpost::ids {

namespace {
constexpr char kHex[] = "0123456789abcdef";

void append_hex(std::string& out, const unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0f];
  }
}
}  // namespace

std::string uuid_v4() {
  std::array<unsigned char, 16> b{};
  // Without random bytes no id is unique; like an allocation failure, there is no way on.
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) fatal("Failed to generate random bytes");
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string out;
  out.reserve(36);
  append_hex(out, b.data(), 4);
  out += '-';
  append_hex(out, b.data() + 4, 2);
  out += '-';
  append_hex(out, b.data() + 6, 2);
  out += '-';
  append_hex(out, b.data() + 8, 2);
  out += '-';
  append_hex(out, b.data() + 10, 6);
  return out;
}

std::string sha1_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1)
    fatal("Failed to compute SHA-1");
  std::string out;
  out.reserve(2 * length);
  append_hex(out, digest, length);
  return out;
}

}  // namespace quillpost::ids
