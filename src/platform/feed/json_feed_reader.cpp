// JSON Feed 1.0 and 1.1. Links: url, then external_url; content: content_html, else content_text;
// times: date_published and date_modified; authors: the item's (1.1 "authors", 1.0 "author"), else
// the feed's; attachments become media objects.
#include <cctype>
#include <charconv>
#include <nlohmann/json.hpp>

#include "platform/feed/readers.h"
#include "platform/text/dates.h"

namespace quillpost::feed {
namespace {

using nlohmann::json;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The code unit of a "\uXXXX" escape starting at s[i], or -1.
int escaped_unit(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    if (!is_hex(s[k])) return -1;
    unit = unit * 16 + (s[k] <= '9' ? s[k] - '0' : (s[k] | 0x20) - 'a' + 10);
  }
  return unit;
}

// The parser refuses a whole document for one lone surrogate escape, one number beyond the range
// of a double or one raw control character in a string; publishers produce all three. This
// rewrites them (U+FFFD, null, an escape) and leaves everything else, errors included, as it is.
std::string mend(std::string_view in) {
  std::string out;
  out.reserve(in.size() + 16);
  bool in_string = false;
  for (std::size_t i = 0; i < in.size();) {
    const char c = in[i];
    if (in_string) {
      if (c == '"') {
        in_string = false;
      } else if (c == '\\') {
        const int unit = escaped_unit(in, i);
        if (unit < 0) {
          // Any other escape is copied as a pair, so an escaped quote (\") never ends the string.
          out.append(in.substr(i, 2));
          i += 2;
          continue;
        }
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const int next = high ? escaped_unit(in, i + 6) : -1;
        if (high && next >= 0xDC00 && next <= 0xDFFF) {
          out.append(in.substr(i, 12));
          i += 12;
        } else {
          out.append(unit >= 0xD800 && unit <= 0xDFFF ? std::string_view("\\ufffd") : in.substr(i, 6));
          i += 6;
        }
        continue;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += c == '\0' ? std::string("\\ufffd") : std::string("\\u00") + kHex[c >> 4] + kHex[c & 15];
        ++i;
        continue;
      }
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      // The scan takes every byte that can belong to a number, so "1e999" is taken as one token.
      std::size_t end = i + 1;
      while (end < in.size() && (std::isdigit(static_cast<unsigned char>(in[end])) || in[end] == '.' ||
                                 in[end] == 'e' || in[end] == 'E' || in[end] == '+' || in[end] == '-')) {
        ++end;
      }
      double value = 0;
      const auto r = std::from_chars(in.data() + i, in.data() + end, value);
      // Out of range: no member the mapping reads is a number, so nothing read is lost.
      const bool huge = r.ec == std::errc::result_out_of_range && r.ptr == in.data() + end;
      out.append(huge ? std::string_view("null") : in.substr(i, end - i));
      i = end;
      continue;
    } else if (c == '\0') {
      ++i;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::optional<std::string> string_member(const json& o, const char* key) {
  auto it = o.find(key);
  // An absent member and a member of another type both give nullopt.
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> trimmed_member(const json& o, const char* key) {
  auto s = string_member(o, key);
  if (s) s = xml::trim(std::move(*s));
  return s;
}

std::vector<std::string> authors_of(const json& o) {
  std::vector<std::string> names;
  auto add = [&names](const json& a) {
    if (!a.is_object()) return;
    if (auto name = trimmed_member(a, "name")) names.push_back(std::move(*name));
  };
  // The 1.1 "authors" array comes first. The 1.0 "author" object is read only when the array gives
  // no names.
  if (auto it = o.find("authors"); it != o.end() && it->is_array()) {
    for (const auto& a : *it) add(a);
  }
  if (names.empty()) {
    if (auto it = o.find("author"); it != o.end()) add(*it);
  }
  return names;
}

Entry read_item(const json& item, const std::vector<std::string>& feed_authors) {
  Entry e;
  e.title = trimmed_member(item, "title");
  // Both keys are kept, url first, each with no rel.
  for (const char* key : {"url", "external_url"}) {
    if (auto href = trimmed_member(item, key)) e.links.push_back({std::move(*href), std::nullopt});
  }
  // content_html wins whenever it is a string. Neither body is trimmed.
  if (auto html = string_member(item, "content_html")) {
    e.content = Content{std::move(*html)};
  } else if (auto plain = string_member(item, "content_text")) {
    e.content = Content{std::move(*plain)};
  }
  e.summary = trimmed_member(item, "summary");
  if (auto d = trimmed_member(item, "date_published")) e.published = text::parse_date(*d);
  if (auto d = trimmed_member(item, "date_modified")) e.updated = text::parse_date(*d);
  e.authors = authors_of(item);
  // When the item names no author, the feed's authors from read_json_feed are used.
  if (e.authors.empty()) e.authors = feed_authors;
  if (auto it = item.find("attachments"); it != item.end() && it->is_array()) {
    for (const auto& a : *it) {
      // Each object attachment becomes its own MediaObject holding one content. Its url is
      // trimmed, but its mime_type is kept as written.
      if (!a.is_object()) continue;
      MediaContent m;
      m.url = trimmed_member(a, "url");
      m.type = string_member(a, "mime_type");
      e.media.push_back(MediaObject{{}, {std::move(m)}, std::nullopt});
    }
  }
  return e;
}

}  // namespace

Result<Feed> read_json_feed(std::string_view bytes) {
  // The strict parse comes first, so a valid document is never rewritten. mend runs only when this
  // parse fails.
  json doc = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    const std::string mended = mend(bytes);
    doc = json::parse(mended.begin(), mended.end(), nullptr, /*allow_exceptions=*/false);
  }
  if (doc.is_discarded()) return make_error("not a feed: invalid JSON");
  if (!doc.is_object()) return make_error("not a feed: the JSON document is not an object");
  const auto version = string_member(doc, "version");
  const auto items = doc.find("items");
  const bool has_items = items != doc.end() && items->is_array();
  if (!has_items && !(version && version->rfind("https://jsonfeed.org/version/", 0) == 0)) {
    return make_error("not a feed: a JSON document without version and items");
  }
  Feed f;
  f.title = trimmed_member(doc, "title");
  f.description = trimmed_member(doc, "description");
  if (auto home = trimmed_member(doc, "home_page_url")) f.links.push_back({std::move(*home), std::nullopt});
  if (has_items) {
    // The feed's authors are read only when there are items to give them to.
    const auto feed_authors = authors_of(doc);
    for (const auto& item : *items) {
      // Items that are not objects are skipped.
      if (item.is_object()) f.entries.push_back(read_item(item, feed_authors));
    }
  }
  return f;
}

}  // namespace quillpost::feed
