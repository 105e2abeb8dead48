// LIKE with a byte search for "%text%". SQLite's own like() decodes both sides character by
// character; for a text of ASCII characters other than "%" and "_" between the percent signs the
// answer is simply whether the string contains that text, ASCII letters in either case: an ASCII
// byte is always a character of its own in SQLite's UTF-8 decoding, and no other character equals
// an ASCII one. Every other pattern goes to sqlite3_strlike, the matcher of the built-in LIKE.
#include "store/like.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace quillpost::store {

namespace {

unsigned char ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A pattern prepared once per statement (SQLite keeps it with the bound value).
struct Pattern {
  bool substring = false;  // "%text%" as above; otherwise the built-in matcher decides
  std::string folded;      // the text between the percent signs, in lower case
  // A byte of folded that is no letter, so that memchr can look for it; npos when all are letters.
  std::size_t anchor = std::string::npos;
};

Pattern prepare(std::string_view pattern) {
  Pattern p;
  const std::size_t first = pattern.find_first_not_of('%');
  const std::size_t last = pattern.find_last_not_of('%');
  if (pattern.empty() || pattern.front() != '%' || pattern.back() != '%') return p;
  const std::string_view text =
      first == std::string_view::npos ? std::string_view() : pattern.substr(first, last - first + 1);
  for (unsigned char c : text) {
    if (c == '%' || c == '_' || c == '\0' || c >= 0x80) return p;
  }
  p.substring = true;
  p.folded.reserve(text.size());
  for (unsigned char c : text) p.folded.push_back(static_cast<char>(ascii_lower(c)));
  // A digit or punctuation is rarer than a space, and a space rarer than a given letter.
  for (std::size_t i = 0; i < p.folded.size(); ++i) {
    const unsigned char c = p.folded[i];
    if (is_ascii_letter(c)) continue;
    if (c != ' ') {
      p.anchor = i;
      break;
    }
    if (p.anchor == std::string::npos) p.anchor = i;
  }
  return p;
}

bool window_matches(const char* at, const std::string& folded) {
  for (std::size_t i = 0; i < folded.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(at[i])) != static_cast<unsigned char>(folded[i])) return false;
  }
  return true;
}

// Where folded first occurs in s (ASCII letters in either case), or npos.
std::size_t find_folded(std::string_view s, const Pattern& p) {
  const std::size_t m = p.folded.size();
  if (m == 0) return 0;
  if (s.size() < m) return std::string_view::npos;
  const std::size_t starts = s.size() - m + 1;
  if (p.anchor != std::string::npos) {
    const std::size_t k = p.anchor;
    const char* base = s.data();
    const char* at = base + k;
    const char* end = base + k + starts;
    while (at < end) {
      at = static_cast<const char*>(std::memchr(at, p.folded[k], static_cast<std::size_t>(end - at)));
      if (!at) return std::string_view::npos;
      if (window_matches(at - k, p.folded)) return static_cast<std::size_t>(at - k - base);
      ++at;
    }
    return std::string_view::npos;
  }
  // Only letters: setting bit 5 maps both cases of a letter to the lower one (and a few other
  // bytes onto letters, which the full comparison then rejects).
  const unsigned char head = static_cast<unsigned char>(p.folded[0]);
  for (std::size_t i = 0; i < starts; ++i) {
    if ((static_cast<unsigned char>(s[i]) | 0x20) == head && window_matches(s.data() + i, p.folded)) return i;
  }
  return std::string_view::npos;
}

// like(pattern, string), in the order of the built-in function's checks.
void like(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const bool blobs_never_match = sqlite3_user_data(ctx) != nullptr;
  if (blobs_never_match &&
      (sqlite3_value_type(argv[0]) == SQLITE_BLOB || sqlite3_value_type(argv[1]) == SQLITE_BLOB)) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  const int limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
  if (sqlite3_value_bytes(argv[0]) > limit) {
    sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
    return;
  }
  const auto* pattern_text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const auto* string_text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  if (!pattern_text || !string_text) return;  // NULL, as SQLite answers

  try {
    const auto* pattern = static_cast<const Pattern*>(sqlite3_get_auxdata(ctx, 0));
    std::unique_ptr<Pattern> fresh;
    if (!pattern) {
      fresh = std::make_unique<Pattern>(
          prepare(std::string_view(pattern_text, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])))));
      pattern = fresh.get();
    }
    if (pattern->substring) {
      const std::string_view s(string_text, static_cast<std::size_t>(sqlite3_value_bytes(argv[1])));
      const std::size_t at = find_folded(s, *pattern);
      // SQLite reads the string only up to its first NUL byte.
      const bool found =
          at != std::string_view::npos && std::memchr(s.data(), '\0', at + pattern->folded.size()) == nullptr;
      sqlite3_result_int(ctx, found ? 1 : 0);
    } else {
      sqlite3_result_int(ctx, sqlite3_strlike(pattern_text, string_text, 0) == 0 ? 1 : 0);
    }
    if (fresh) sqlite3_set_auxdata(ctx, 0, fresh.release(), [](void* p) { delete static_cast<Pattern*>(p); });
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  }
}

}  // namespace

int install_like(sqlite3* db) {
  void* blobs_never_match = sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") ? db : nullptr;
  return sqlite3_create_function_v2(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    blobs_never_match, like, nullptr, nullptr, nullptr);
}

}  // namespace quillpost::store
