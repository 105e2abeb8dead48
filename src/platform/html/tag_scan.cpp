// The tokenizer's tag, comment and raw-text states over a string view, without a tree.
#include "platform/html/tag_scan.h"

#include <algorithm>
#include <array>

namespace quillpost::html {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool starts_with_ci(std::string_view text, std::size_t at, std::string_view lower_prefix) {
  return text.size() - std::min(at, text.size()) >= lower_prefix.size() &&
         equals_ascii_ci(text.substr(at, lower_prefix.size()), lower_prefix);
}

// "</name" at text[at], followed by what ends a tag name: the tokenizer's "appropriate end tag".
bool is_end_tag_of(std::string_view text, std::size_t at, std::string_view name) {
  if (!starts_with_ci(text, at, "</") || !starts_with_ci(text, at + 2, name)) return false;
  const std::size_t after = at + 2 + name.size();
  return after < text.size() && (is_space(text[after]) || text[after] == '/' || text[after] == '>');
}

// "<script" (any case) at text[at] followed by what ends a tag name.
bool is_script_start_at(std::string_view text, std::size_t at) {
  constexpr std::string_view kName = "script";
  if (!starts_with_ci(text, at + 1, kName)) return false;
  const std::size_t after = at + 1 + kName.size();
  return after < text.size() && (is_space(text[after]) || text[after] == '/' || text[after] == '>');
}

}  // namespace

bool equals_ascii_ci(std::string_view a, std::string_view lower_b) {
  if (a.size() != lower_b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower_b[i]) return false;
  }
  return true;
}

const ScannedAttribute* find_attribute(const ScannedTag& tag, std::string_view lower_name) {
  for (const ScannedAttribute& a : tag.attributes) {
    if (equals_ascii_ci(a.name, lower_name)) return &a;
  }
  return nullptr;
}

bool opens_tag(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size() || text[at] != '<') return false;
  if (is_alpha(text[at + 1])) return true;
  return text[at + 1] == '/' && at + 2 < text.size() && is_alpha(text[at + 2]);
}

ScannedTag scan_tag(std::string_view text, std::size_t at) {
  ScannedTag tag;
  const std::size_t n = text.size();
  std::size_t i = at + 1;
  if (text[i] == '/') {
    tag.end = true;
    ++i;
  }
  while (i < n && !is_space(text[i]) && text[i] != '/' && text[i] != '>')
    tag.name.push_back(lower(text[i++]));
  for (;;) {
    // Before an attribute name: white space and solidi are skipped; "/>" closes the tag.
    while (i < n && (is_space(text[i]) || text[i] == '/')) {
      if (text[i] == '/' && i + 1 < n && text[i + 1] == '>') tag.self_closing = true;
      ++i;
    }
    if (i >= n) break;
    if (text[i] == '>') {
      tag.complete = true;
      tag.stop = i + 1;
      return tag;
    }
    // The first character of a name may be anything, "=" included.
    const std::size_t name_begin = i++;
    while (i < n && !is_space(text[i]) && text[i] != '/' && text[i] != '>' && text[i] != '=') ++i;
    const std::size_t name_end = i;
    while (i < n && is_space(text[i])) ++i;
    std::size_t value_begin = i, value_end = i;
    if (i < n && text[i] == '=') {
      ++i;
      while (i < n && is_space(text[i])) ++i;
      value_begin = i;
      if (i < n && (text[i] == '"' || text[i] == '\'')) {
        const std::size_t close = text.find(text[i], i + 1);
        if (close == std::string_view::npos) break;
        i = close + 1;
      } else {
        while (i < n && !is_space(text[i]) && text[i] != '>') ++i;
      }
      value_end = i;
    }
    if (tag.attribute_count < kMaxAttributesPerElement) {
      tag.attributes.push_back({text.substr(name_begin, name_end - name_begin),
                                text.substr(value_begin, value_end - value_begin)});
    } else if (tag.attribute_count == kMaxAttributesPerElement) {
      tag.cut = name_begin;
    }
    ++tag.attribute_count;
  }
  tag.stop = n;
  return tag;
}

std::size_t skip_declaration(std::string_view text, std::size_t at, bool cdata) {
  const std::size_t n = text.size();
  auto past = [n](std::size_t found, std::size_t length) {
    return found == std::string_view::npos ? n : found + length;
  };
  if (text.compare(at, 4, "<!--") == 0) {
    std::size_t i = at + 4;
    if (i < n && text[i] == '>') return i + 1;
    if (i + 1 < n && text[i] == '-' && text[i + 1] == '>') return i + 2;
    // A comment ends at the first "--" followed by ">" or "!>".
    for (i = text.find("--", i); i != std::string_view::npos; i = text.find("--", i + 1)) {
      if (i + 2 < n && text[i + 2] == '>') return i + 3;
      if (i + 3 < n && text[i + 2] == '!' && text[i + 3] == '>') return i + 4;
    }
    return n;
  }
  if (cdata && text.compare(at, 9, "<![CDATA[") == 0) return past(text.find("]]>", at + 9), 3);
  if (text.compare(at, 3, "</>") == 0) return at + 3;
  // Doctypes and bogus comments alike end at the first ">".
  return past(text.find('>', at + 2), 1);
}

std::size_t find_text_end(std::string_view text, std::string_view name, std::size_t from) {
  for (std::size_t at = text.find("</", from); at != std::string_view::npos; at = text.find("</", at + 2)) {
    if (is_end_tag_of(text, at, name)) return at;
  }
  return std::string_view::npos;
}

std::size_t find_script_end(std::string_view text, std::size_t from) {
  // The script data states: plain, escaped (after "<!--") and double escaped (after an inner
  // "<script" while escaped, where "</script>" only returns to escaped). "-->" leaves both.
  enum class State { kData, kEscaped, kDoubleEscaped } state = State::kData;
  int dashes = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (state == State::kData) {
      if (c != '<') continue;
      if (is_end_tag_of(text, i, "script")) return i;
      if (text.compare(i, 4, "<!--") == 0) {
        state = State::kEscaped;
        dashes = 2;
        i += 3;
      }
      continue;
    }
    if (c == '-') {
      ++dashes;
      continue;
    }
    if (c == '>' && dashes >= 2) {
      state = State::kData;
    } else if (c == '<' && state == State::kEscaped) {
      if (is_end_tag_of(text, i, "script")) return i;
      if (is_script_start_at(text, i)) state = State::kDoubleEscaped;
    } else if (c == '<' && is_end_tag_of(text, i, "script")) {
      state = State::kEscaped;
    }
    dashes = 0;
  }
  return std::string_view::npos;
}

bool is_raw_text_element(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kNames = {"style",    "xmp",   "iframe",   "noembed",
                                                             "noframes", "title", "textarea", "script"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

}  // namespace quillpost::html
