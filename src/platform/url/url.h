// WHATWG-style URL parsing and serialisation for what the reader needs: resolving relative
// references, serialising media and link URLs, hosts with IDNA (libidn2).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillpost::url {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::string host;  // serialised host: ASCII (punycode) domain, IPv4, or "[v6]"; empty for none
  std::optional<std::uint16_t> port;    // nullopt for none or the scheme's default
  std::string path;                     // serialised path ("/" at least for special schemes)
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
  bool has_host = false;                // false for a null host ("mailto:x", "foo:/x"); file URLs have ""
  bool opaque_path = false;             // "mailto:x", "data:...": path is one opaque string

  std::string href() const;    // the full serialisation
  std::string origin() const;  // scheme://host[:port] for special schemes, else "null"
  bool is_special() const;
};

// Parses input (trimmed of C0 controls and spaces as the standard says) against an optional base.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// Resolves reference against base; nullopt when base is not a valid absolute URL or the
// result is invalid.
std::optional<std::string> resolve(std::string_view base, std::string_view reference);

// The serialisation of input parsed on its own (no base); nullopt when it is no valid URL.
std::optional<std::string> normalize(std::string_view input);

}  // namespace quillpost::url
