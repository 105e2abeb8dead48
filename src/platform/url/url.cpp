// The URL parser: the standard's state machine over UTF-8 bytes, with IPv4/IPv6 host parsing and
// IDNA (UTS #46, non-transitional) through libidn2.
#include "platform/url/url.h"

#include <idn2.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace quillpost::url {
namespace {

// Sentinel that the `at` lambdas return past either end of the input. States compare it like a
// character; it lies outside 0..255, so it never equals a byte and the classifiers below reject
// it.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Only valid after is_hex has accepted c. `c | 0x20` folds 'A'..'F' onto 'a'..'f', so 'B' and 'b'
// both give 11.
int hex_value(int c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// ASCII-only case-insensitive equality. It is used for the "xn--" label prefix and the "%2e" dot
// forms.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The percent-encode sets, nested as the standard defines them.
enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Every byte outside printable ASCII, each UTF-8 byte included, is in all sets. Each later set
// adds to an earlier one through the recursive calls, so Userinfo holds all of Path, Path all of
// Query, and SpecialQuery all of Query plus the apostrophe.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= ']') || c == '|';
  }
  return false;
}

// A byte in the set becomes %XY with upper-case hex: a space in the Path set gives "%20", and 0xC3
// gives "%C3" in any set.
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_set(c, set)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  } else {
    out += static_cast<char>(c);
  }
}

std::string encode(std::string_view s, EncodeSet set) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) append_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

// Each '%' followed by two hex digits becomes one byte. A '%' without two hex digits after it is
// copied unchanged, so "%4" and "%zz" pass through as written.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The port that href() leaves out when it is given explicitly. "file" and non-special schemes have
// none, so any port they carry is kept.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The schemes that always get an authority, treat '\' like '/', and use the SpecialQuery set.
bool special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// ---- hosts ----------------------------------------------------------------------------------

bool forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Checked after percent-decoding and IDNA, so a host whose "%25" decodes to '%' is refused, as are
// controls and DEL.
bool forbidden_domain_byte(unsigned char c) {
  return forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Parses the text between the brackets into eight 16-bit pieces and returns the bracketed
// serialisation, or nothing for any malformed form. `compress` is the piece index where "::"
// stood, -1 while none has been seen.
std::optional<std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof; };
  // A leading colon must be "::". Piece 0 stays zero and parsing goes on at piece 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" fails.
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    int value = 0;
    int length = 0;
    // At most four hex digits per piece. A fifth digit is then neither '.', ':' nor the end, so it
    // fails below.
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    // Digits followed by '.' began an embedded IPv4 address. Parsing rewinds over them and reads
    // them again as decimal.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      // The dotted tail fills two pieces, so it must begin at piece 6 or earlier.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int v4 = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          int n = at(p) - '0';
          if (v4 == -1) {
            v4 = n;
          } else if (v4 == 0) {
            return std::nullopt;
          } else {
            v4 = v4 * 10 + n;
          }
          if (v4 > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A trailing single ':' fails.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  // Moves the pieces after the compress point to the end. "1::2" is read as [1,2,0,…] with
  // compress 1 and piece 2; the swap puts 2 at index 7, giving [1,0,0,0,0,0,0,2].
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }

  // Serialise with the first longest run (of two or more) of zero pieces compressed.
  int best = -1;
  // best_len starts at 1, so a lone zero piece is never compressed. The strict '>' keeps the first
  // of equally long runs.
  int best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  // ignore0 skips the zeros of the compressed run. At index 0 both colons are written; elsewhere
  // the previous piece already wrote one. [1,0,0,0,0,0,0,2] becomes "[1::2]".
  bool ignore0 = false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (best == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    // Lower-case hex without leading zeros: 0x00ab is written as "ab".
    std::string h;
    std::uint16_t v = address[i];
    do {
      h.insert(h.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += h;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// One IPv4 part: decimal, 0x hex or leading-zero octal. Values above 2^32 saturate (still
// rejected by the caller) so that long digit runs cannot overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  // An empty part fails, so "1..2" is no IPv4 address.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // "0x" alone leaves no digits and yields 0.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_hex(c)) {
      d = hex_value(c);
    } else if (is_digit(c) && c - '0' < radix) {
      d = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + d;
    // Clamping after each digit keeps value*radix within 64 bits however long the digit run is.
    if (value > (1ULL << 33)) value = 1ULL << 33;
  }
  return value;
}

// Returns every piece between dots, empty ones kept: "a..b." gives "a", "", "b", "".
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a domain must be read as IPv4. One trailing empty label is dropped; then the
// last label counts when it is all digits or a valid IPv4 part such as "0x1f". "example.com" is
// false. "a.1" is true, and parse_ipv4 then fails on "a", so the host is refused.
bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // With n parts, the last one fills the remaining 5-n bytes. One part may be up to 2^32-1; with
  // four parts the last must be below 256.
  if (numbers.back() >= (1ULL << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  // The earlier parts take the high bytes in order: part i is shifted into byte 3-i.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((ipv4 >> (8 * i)) & 0xFF);
    if (i != 0) out += '.';
  }
  return out;
}

// ASCII names without A-labels only need lower-casing. libidn2 validates
// labels by IDNA2008, so names made of symbols (emoji, U+2603) fail where browsers accept them.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // Only names with a non-ASCII byte or an "xn--" label (any case) go through libidn2. Every other
  // name is only lower-cased.
  bool needs_idna = false;
  for (unsigned char c : domain) needs_idna = needs_idna || c >= 0x80;
  if (!needs_idna) {
    for (auto label : split_dots(domain)) {
      needs_idna = needs_idna || (label.size() >= 4 && iequals(label.substr(0, 4), "xn--"));
    }
  }
  if (!needs_idna) return to_lower(domain);
  char* out = nullptr;
  // NFC input and non-transitional mapping. The buffer libidn2 allocates is released with
  // idn2_free on the failure path and the success path alike.
  int rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK || out == nullptr) {
    if (out != nullptr) idn2_free(out);
    return std::nullopt;
  }
  std::string ascii = to_lower(out);
  idn2_free(out);
  if (ascii.empty()) return std::nullopt;
  return ascii;
}

// `opaque` is true for non-special schemes. Their hosts are only checked and C0-encoded, never
// decoded, lower-cased or read as IP addresses.
std::optional<std::string> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    // A '[' without a closing ']' fails.
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (opaque) {
    for (unsigned char c : input) {
      if (forbidden_host_byte(c)) return std::nullopt;
    }
    // '%' is allowed here and kept, and letter case is left as written.
    return encode(input, EncodeSet::C0);
  }
  // A domain is percent-decoded, then mapped to ASCII, then checked for forbidden bytes, and
  // finally read as IPv4 when its last label is numeric.
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return std::nullopt;
  for (unsigned char c : *ascii) {
    if (forbidden_domain_byte(c)) return std::nullopt;
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---- the state machine ----------------------------------------------------------------------

struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  // Absent means the URL has no authority. An empty string is an empty host, as file URLs get.
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  // Segments without their slashes; to_url puts a '/' before each one.
  std::vector<std::string> path;
  bool opaque = false;
  // Used in place of `path` only while `opaque` is set.
  std::string opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const { return special_scheme(scheme); }
};

// Splits the serialised path back into segments: "/a/b/" gives ["a","b",""], "/" gives [""], and
// "" gives none.
Record from_url(const Url& u) {
  Record r;
  r.scheme = u.scheme;
  r.username = u.username;
  r.password = u.password;
  if (u.has_host) r.host = u.host;
  r.port = u.port;
  r.opaque = u.opaque_path;
  if (u.opaque_path) {
    r.opaque_path = u.path;
  } else if (!u.path.empty()) {
    std::string_view rest(u.path);
    if (rest.front() == '/') rest.remove_prefix(1);
    std::size_t start = 0;
    while (true) {
      std::size_t slash = rest.find('/', start);
      r.path.emplace_back(rest.substr(start, slash == std::string_view::npos ? rest.npos : slash - start));
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  }
  r.query = u.query;
  r.fragment = u.fragment;
  return r;
}

// Joins the segments with a leading '/' each: ["a",""] gives "/a/", and no segments give an empty
// path.
Url to_url(Record&& r) {
  Url u;
  u.scheme = std::move(r.scheme);
  u.username = std::move(r.username);
  u.password = std::move(r.password);
  u.has_host = r.host.has_value();
  u.host = r.host.value_or("");
  u.port = r.port;
  u.opaque_path = r.opaque;
  if (r.opaque) {
    u.path = std::move(r.opaque_path);
  } else {
    for (const auto& segment : r.path) {
      u.path += '/';
      u.path += segment;
    }
  }
  u.query = std::move(r.query);
  u.fragment = std::move(r.fragment);
  return u;
}

// "C:" or "c|"; with normalized_only set, only the ':' form counts.
bool is_windows_drive_letter(std::string_view s, bool normalized_only = false) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// A file path that is only a drive letter keeps it, so ".." cannot climb above "C:".
void shorten_path(Record& r) {
  if (r.scheme == "file" && r.path.size() == 1 && is_windows_drive_letter(r.path[0], true)) return;
  if (!r.path.empty()) r.path.pop_back();
}

// The percent forms are matched because path bytes are encoded before segments are compared.
bool single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

std::string preprocess(std::string_view raw) {
  std::size_t b = 0;
  std::size_t e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  std::string out;
  out.reserve(e - b);
  for (std::size_t i = b; i < e; ++i) {
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') out += raw[i];
  }
  return out;
}

// Reads one byte at a time; `p` is the index of the byte in hand. A state that does --p makes the
// next iteration read the same byte again in its new state. `buffer` collects the scheme,
// authority, host, port, segment or query being read. Any failure returns nothing.
std::optional<Record> run(const std::string& in, const Record* base) {
  Record url;
  State state = State::SchemeStart;
  std::string buffer;
  // at_sign_seen and password_token_seen persist across several '@' in one authority;
  // inside_brackets keeps IPv6 colons from starting a port.
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  const auto n = static_cast<std::ptrdiff_t>(in.size());
  auto at = [&](std::ptrdiff_t i) -> int {
    return i >= 0 && i < n ? static_cast<unsigned char>(in[i]) : kEof;
  };
  // "?" starts the query and "#" the fragment; true when ch was one of them.
  auto start_query_or_fragment = [&](int ch) {
    if (ch == '?') {
      url.query = "";
      state = State::Query;
      return true;
    }
    if (ch == '#') {
      url.fragment = "";
      state = State::Fragment;
      return true;
    }
    return false;
  };
  // Takes the base's userinfo, host and port, as relative references do.
  auto copy_authority = [&](const Record& from) {
    url.username = from.username;
    url.password = from.password;
    url.host = from.host;
    url.port = from.port;
  };

  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer += lower(static_cast<char>(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          // Steps back so NoScheme sees the same first byte.
          --p;
        }
        break;

      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += lower(static_cast<char>(c));
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.special() && base != nullptr && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (url.special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            // Consumes the '/' just checked, so PathOrAuthority sees the second byte after the
            // colon.
            ++p;
          } else {
            // No slash after the colon means an opaque path, as in "mailto:x".
            url.opaque = true;
            state = State::OpaquePath;
          }
        } else {
          // Any other byte, or the end before a ':', means there was no scheme. Parsing restarts
          // from the first byte, because the next iteration makes p 0.
          buffer.clear();
          url.scheme.clear();
          state = State::NoScheme;
          p = -1;
        }
        break;

      case State::NoScheme:
        // A relative reference needs a base, and an opaque base accepts only "#…".
        if (base == nullptr || (base->opaque && c != '#')) return std::nullopt;
        if (base->opaque && c == '#') {
          url.scheme = base->scheme;
          url.opaque = true;
          url.opaque_path = base->opaque_path;
          url.query = base->query;
          url.fragment = "";
          state = State::Fragment;
        } else if (base->scheme != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        // "//" starts a new authority; anything else is relative to the base's authority.
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        url.scheme = base->scheme;
        if (c == '/' || (url.special() && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          copy_authority(*base);
          url.path = base->path;
          url.query = base->query;
          // At the end, the result is the base without its fragment. '?' replaces the base query
          // and '#' keeps it. Anything else drops the last segment and reads a path: "c" against
          // "/a/b" gives "/a/c".
          if (!start_query_or_fragment(c) && c != kEof) {
            url.query.reset();
            shorten_path(url);
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (url.special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // A single slash keeps the base authority but starts the path from scratch.
          copy_authority(*base);
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        // Consumes "//" when present; SpecialAuthorityIgnoreSlashes then skips any further slashes
        // or backslashes, so "http:\\\\a" gets host "a".
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        state = State::SpecialAuthorityIgnoreSlashes;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer = "%40" + buffer;
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first ':' separates username from password; later ones are encoded.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, static_cast<unsigned char>(b),
                           EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          url.host = parse_host(buffer, !url.special());
          if (!url.host) return std::nullopt;
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          --p;
          if (url.special() && buffer.empty()) return std::nullopt;
          url.host = parse_host(buffer, !url.special());
          if (!url.host) return std::nullopt;
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::Port:
        if (is_digit(c)) {
          buffer += static_cast<char>(c);
          // Checked after each digit, so an overlong port fails early. Leading zeros are accepted.
          if (std::strtoul(buffer.c_str(), nullptr, 10) > 65535) return std::nullopt;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (!buffer.empty()) {
            auto port = static_cast<std::uint16_t>(std::strtoul(buffer.c_str(), nullptr, 10));
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = port;
            }
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::File:
        url.scheme = "file";
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base != nullptr && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (!start_query_or_fragment(c) && c != kEof) {
            url.query.reset();
            if (!starts_with_windows_drive_letter(std::string_view(in).substr(p))) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base != nullptr && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_windows_drive_letter(std::string_view(in).substr(p)) && !base->path.empty() &&
                is_windows_drive_letter(base->path[0], true)) {
              url.path.push_back(base->path[0]);
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            url.host = parse_host(buffer, false);
            if (!url.host) return std::nullopt;
            // "localhost" is stored as the empty host.
            if (*url.host == "localhost") url.host = "";
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::PathStart:
        if (url.special()) {
          state = State::Path;
          // Special schemes consume one leading slash or backslash; others consume '/', or start
          // the query or fragment.
          if (c != '/' && c != '\\') --p;
        } else if (!start_query_or_fragment(c) && c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path: {
        const bool slash = c == '/' || (url.special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          if (double_dot(buffer)) {
            shorten_path(url);
            // ".." and "." at the end leave an empty last segment, so the path ends in '/':
            // "/a/b/.." gives "/a/".
            if (!slash) url.path.emplace_back();
          } else if (single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!single_dot(buffer)) {
            // "C|" as the first file segment becomes "C:".
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path.push_back(buffer);
          }
          buffer.clear();
          start_query_or_fragment(c);
        } else {
          // Bytes are encoded as they are collected, which is why the dot checks above test the
          // "%2e" forms.
          append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        break;
      }

      case State::OpaquePath:
        if (!start_query_or_fragment(c) && c != kEof) {
          // Only controls and non-ASCII bytes are encoded in an opaque path.
          append_encoded(url.opaque_path, static_cast<unsigned char>(c), EncodeSet::C0);
        }
        break;

      case State::Query:
        // The query is collected raw and encoded once at '#' or at the end; the special set also
        // encodes the apostrophe.
        if (c == '#' || c == kEof) {
          *url.query += encode(buffer, url.special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Fragment:
        if (c != kEof) append_encoded(*url.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
        break;
    }
    // A state that stepped back at the end gets to see the end again.
    if (p >= n) break;
  }
  return url;
}

}  // namespace

bool Url::is_special() const { return special_scheme(scheme); }

// Writes the userinfo only when a username or password is present, and the password only when it
// is non-empty.
std::string Url::href() const {
  std::string out = scheme + ":";
  if (has_host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin() const {
  // "null" for non-special schemes and file; otherwise scheme, host and any non-default port.
  if (!is_special() || scheme == "file") return "null";
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

// The base is converted back to a Record on every call, so the same Url can serve many references.
std::optional<Url> parse(std::string_view input, const Url* base) {
  std::optional<Record> base_record;
  if (base != nullptr) base_record = from_url(*base);
  auto record = run(preprocess(input), base_record ? &*base_record : nullptr);
  if (!record) return std::nullopt;
  return to_url(std::move(*record));
}

// Fails when either the base or the reference does not parse.
std::optional<std::string> resolve(std::string_view base, std::string_view reference) {
  auto b = parse(base);
  if (!b) return std::nullopt;
  auto u = parse(reference, &*b);
  if (!u) return std::nullopt;
  return u->href();
}

std::optional<std::string> normalize(std::string_view input) {
  auto u = parse(input);
  if (!u) return std::nullopt;
  return u->href();
}

}  // namespace quillpost::url
