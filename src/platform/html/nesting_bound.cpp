// Tag-nesting bound for raw HTML: a single pass over the text, tolerant of broken markup.
#include "platform/html/nesting_bound.h"

#include <algorithm>
#include <array>

namespace quillpost::html {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool in(std::string_view name, const auto& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements that never hold children, or whose start closes an open sibling, so that a run of
// them does not deepen the tree.
constexpr std::array<std::string_view, 38> kFlat = {
    "area",  "base",  "br",     "col",    "embed",    "hr",       "img",      "input", "keygen", "link",
    "meta",  "param", "source", "track",  "wbr",      "basefont", "bgsound",  "frame", "image",  "p",
    "li",    "dt",    "dd",     "option", "optgroup", "tr",       "td",       "th",    "thead",  "tbody",
    "tfoot", "rb",    "rt",     "rtc",    "rp",       "caption",  "colgroup", "html"};
constexpr std::array<std::string_view, 2> kOnce = {"head", "body"};

// Elements whose content is text up to their end tag.
constexpr std::array<std::string_view, 8> kRawText = {"script", "style",  "textarea", "title",
                                                      "xmp",    "iframe", "noembed",  "noframes"};

// Finds "</name" (ASCII case-insensitive) at or after `from`.
std::size_t find_end_tag(std::string_view page, std::string_view name, std::size_t from) {
  for (std::size_t at = page.find("</", from); at != std::string_view::npos; at = page.find("</", at + 2)) {
    if (at + 2 + name.size() > page.size()) return std::string_view::npos;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = lower(page[at + 2 + i]) == name[i];
    if (same) return at;
  }
  return std::string_view::npos;
}

struct Tag {
  std::string name;  // lower case
  bool end = false;
  bool self_closed = false;
  std::size_t stop = 0;  // one past the closing ">" (or the end of the page)
};

// Reads the tag that starts at page[at] == '<' followed by a letter or "/"+letter.
Tag read_tag(std::string_view page, std::size_t at) {
  Tag tag;
  std::size_t i = at + 1;
  if (page[i] == '/') {
    tag.end = true;
    ++i;
  }
  while (i < page.size() && !is_space(page[i]) && page[i] != '/' && page[i] != '>') {
    tag.name.push_back(lower(page[i]));
    ++i;
  }
  // Attributes: quoted values may hold ">".
  char quote = 0;
  bool slash = false;
  for (; i < page.size(); ++i) {
    char c = page[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
      slash = false;
    } else if (c == '>') {
      break;
    } else if (!is_space(c)) {
      slash = c == '/';
    }
  }
  tag.self_closed = slash;
  tag.stop = std::min(i + 1, page.size());
  return tag;
}

}  // namespace

std::optional<std::string> bound_nesting(std::string_view page, std::size_t max_depth) {
  std::optional<std::string> out;
  std::size_t copied = 0;  // page[0, copied) is already in `out`
  auto drop = [&](std::size_t from, std::size_t to) {
    if (!out) out.emplace();
    out->append(page.substr(copied, from - copied));
    copied = to;
  };

  std::size_t depth = 0;
  std::size_t foreign = 0;  // open svg and math elements, where "/>" closes an element
  std::size_t at = 0;
  while ((at = page.find('<', at)) != std::string_view::npos) {
    if (at + 1 >= page.size()) break;
    char next = page[at + 1];
    if (page.compare(at, 4, "<!--") == 0) {
      std::size_t close = page.find("-->", at + 4);
      if (close == std::string_view::npos) break;
      at = close + 3;
      continue;
    }
    if (next == '!' || next == '?') {
      std::size_t close = page.find('>', at);
      if (close == std::string_view::npos) break;
      at = close + 1;
      continue;
    }
    bool end = next == '/';
    if (!is_alpha(end ? (at + 2 < page.size() ? page[at + 2] : '\0') : next)) {
      ++at;  // a literal "<"
      continue;
    }
    Tag tag = read_tag(page, at);
    bool is_foreign_root = tag.name == "svg" || tag.name == "math";
    // Raw-text elements hold no children; never dropping them keeps their text out of the parser.
    bool raw_text = in(tag.name, kRawText) || tag.name == "plaintext";
    bool counted = !raw_text && !in(tag.name, kFlat) && !in(tag.name, kOnce);
    if (tag.end) {
      if (is_foreign_root && foreign > 0) --foreign;
      if (counted) {
        if (depth > max_depth) drop(at, tag.stop);
        if (depth > 0) --depth;
      }
    } else if (!(tag.self_closed && foreign > 0)) {
      if (is_foreign_root) ++foreign;
      if (counted) {
        ++depth;
        if (depth > max_depth) drop(at, tag.stop);
      }
    }
    at = tag.stop;
    if (!tag.end && raw_text && tag.name != "plaintext") {
      at = find_end_tag(page, tag.name, at);
      if (at == std::string_view::npos) break;
    } else if (!tag.end && tag.name == "plaintext") {
      break;  // the rest of the page is text
    }
  }
  if (out) out->append(page.substr(copied));
  return out;
}

}  // namespace quillpost::html
