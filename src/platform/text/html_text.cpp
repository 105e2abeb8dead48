// A single pass over the text: markup is skipped as the HTML tokenizer reads it (platform/html's
// tag scan), references are decoded by the HTML 4 table that libxml2 carries (the names feeds use).
#include "platform/text/html_text.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/html/tag_scan.h"
#include "platform/text/charset.h"

namespace quillpost::text {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// Where the markup that opens at s[i] == '<' ends (one past it), as the HTML tokenizer reads it;
// 0 when this "<" is text. `tag` is set for a start or end tag.
std::size_t markup_end(std::string_view s, std::size_t i, std::string* tag) {
  if (html::opens_tag(s, i)) {
    html::ScannedTag scanned = html::scan_tag(s, i);
    if (tag) *tag = std::move(scanned.name);
    return scanned.complete ? scanned.stop : s.size();  // a tag cut at the end is dropped
  }
  if (i + 1 < s.size() && (s[i + 1] == '!' || s[i + 1] == '?' || s[i + 1] == '/')) {
    return html::skip_declaration(s, i, /*cdata=*/false);
  }
  return 0;
}

// The elements a title's markup is made of. A tag of any other name ("<foo@bar.com>", "<int>",
// "<template>") is a word in angle brackets, kept as text.
bool is_title_markup(std::string_view name) {
  static constexpr std::string_view kKnown[] = {
      "a",    "abbr",       "acronym", "address", "article", "aside",      "b",      "bdi",     "bdo",
      "big",  "blockquote", "br",      "caption", "center",  "cite",       "code",   "dd",      "del",
      "dfn",  "div",        "dl",      "dt",      "em",      "figcaption", "figure", "font",    "footer",
      "h1",   "h2",         "h3",      "h4",      "h5",      "h6",         "header", "hr",      "i",
      "img",  "ins",        "kbd",     "label",   "li",      "mark",       "nobr",   "ol",      "p",
      "pre",  "q",          "rp",      "rt",      "ruby",    "s",          "samp",   "section", "small",
      "span", "strike",     "strong",  "sub",     "sup",     "table",      "tbody",  "td",      "tfoot",
      "th",   "thead",      "time",    "tr",      "tt",      "u",          "ul",     "var",     "wbr"};
  return std::find(std::begin(kKnown), std::end(kKnown), name) != std::end(kKnown);
}

// Whether an element separates the words around it when rendered: line breaks and blocks.
bool breaks_words(std::string_view name) {
  static constexpr std::string_view kBreaking[] = {"br", "p",  "div", "li", "ul",  "ol",
                                                   "tr", "td", "th",  "h1", "h2",  "h3",
                                                   "h4", "h5", "h6",  "hr", "pre", "blockquote"};
  for (std::string_view b : kBreaking) {
    if (name == b) return true;
  }
  return false;
}

// A code point from a numeric reference, as HTML maps the ones that are not characters.
std::uint32_t numeric_character(std::uint64_t value) {
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  return static_cast<std::uint32_t>(value);
}

// Decodes the reference at s[i] == '&' into out; the length it took, or 0 when it is text.
std::size_t decode_reference(std::string_view s, std::size_t i, std::string& out) {
  std::size_t k = i + 1;
  if (k < s.size() && s[k] == '#') {
    ++k;
    const bool hex = k < s.size() && (s[k] == 'x' || s[k] == 'X');
    if (hex) ++k;
    const std::size_t digits = k;
    std::uint64_t value = 0;
    while (k < s.size() && (hex ? is_hex(s[k]) : is_digit(s[k]))) {
      const int d = is_digit(s[k]) ? s[k] - '0' : lower(s[k]) - 'a' + 10;
      if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
      ++k;
    }
    if (k == digits) return 0;
    if (k < s.size() && s[k] == ';') ++k;
    // The C1 range means windows-1252, as browsers read it.
    append_utf8(out, c1_as_windows1252(numeric_character(value)));
    return k - i;
  }
  const std::size_t start = k;
  while (k < s.size() && (is_alpha(s[k]) || is_digit(s[k])) && k - start < 16) ++k;
  if (k == start || k >= s.size() || s[k] != ';') return 0;
  const auto named = html_named_character(s.substr(start, k - start));
  if (!named) return 0;
  append_utf8(out, *named);
  return k + 1 - i;
}

// The next "<" or "&" from `from`, or npos. (find_first_of runs memchr over the set per character.)
std::size_t next_markup(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (s[i] == '<' || s[i] == '&') return i;
  }
  return std::string_view::npos;
}

// Appends text with its white space collapsed; `space` carries a pending separator across calls.
void append_collapsed(std::string& out, std::string_view text, bool& space) {
  for (const char c : text) {
    if (is_space(c)) {
      space = true;
    } else {
      if (space && !out.empty()) out += ' ';
      space = false;
      out += c;
    }
  }
}

}  // namespace

std::optional<std::uint32_t> html_named_character(std::string_view name) {
  if (name.empty() || name.size() > 16) return std::nullopt;
  char buf[17];
  std::memcpy(buf, name.data(), name.size());
  buf[name.size()] = '\0';
  const htmlEntityDesc* e = htmlEntityLookup(reinterpret_cast<const xmlChar*>(buf));
  if (!e) return std::nullopt;
  return e->value;
}

bool holds_formatting_markup(std::string_view s) {
  static constexpr std::string_view kPaired[] = {
      "a",      "abbr",   "b",    "big", "blockquote", "cite", "code", "del",  "dfn",   "div",
      "em",     "font",   "h1",   "h2",  "h3",         "h4",   "h5",   "h6",   "i",     "ins",
      "kbd",    "li",     "mark", "ol",  "p",          "q",    "s",    "samp", "small", "span",
      "strike", "strong", "sub",  "sup", "time",       "tt",   "u",    "ul",   "var"};
  static_assert(std::size(kPaired) <= 64);
  static constexpr std::string_view kVoid[] = {"br", "img", "hr", "wbr"};
  std::uint64_t started = 0;  // one bit per element of kPaired whose start tag came
  std::string scratch;
  for (std::size_t i = next_markup(s, 0); i != std::string_view::npos; i = next_markup(s, i + 1)) {
    if (s[i] == '&') {
      if (decode_reference(s, i, scratch) != 0) return true;
      continue;
    }
    if (!html::opens_tag(s, i)) continue;
    const html::ScannedTag tag = html::scan_tag(s, i);
    if (!tag.complete) break;
    i = tag.stop - 1;
    if (!tag.end && std::find(std::begin(kVoid), std::end(kVoid), tag.name) != std::end(kVoid)) return true;
    const auto* found = std::find(std::begin(kPaired), std::end(kPaired), tag.name);
    if (found == std::end(kPaired)) continue;
    const std::uint64_t bit = std::uint64_t{1} << (found - std::begin(kPaired));
    if (tag.end && (started & bit) != 0) return true;
    if (!tag.end) started |= bit;
  }
  return false;
}

std::string html_to_plain_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool space = false;
  std::string decoded, tag;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t next = next_markup(s, i);
    append_collapsed(out, s.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i),
                     space);
    if (next == std::string_view::npos) break;
    i = next;
    if (s[i] == '<') {
      tag.clear();
      const std::size_t end = markup_end(s, i, &tag);
      // XHTML written with a prefix ("<xhtml:b>") is serialised with it.
      const std::string_view name = std::string_view(tag).substr(tag.rfind(':') + 1);
      if (end != 0 && (tag.empty() || is_title_markup(name))) {
        if (breaks_words(name)) space = true;
        i = end;
        continue;
      }
    } else {
      decoded.clear();
      if (const std::size_t len = decode_reference(s, i, decoded)) {
        append_collapsed(out, decoded, space);
        i += len;
        continue;
      }
    }
    append_collapsed(out, s.substr(i, 1), space);
    ++i;
  }
  return out;
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  append_collapsed(out, text, space);
  return out;
}

}  // namespace quillpost::text
