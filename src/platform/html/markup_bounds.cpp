// Nesting and attribute bounds for raw HTML: a single pass over the text, tolerant of broken markup.
#include "platform/html/markup_bounds.h"

#include <algorithm>
#include <array>

#include "platform/html/foreign_content.h"

namespace quillpost::html {
namespace {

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

}  // namespace

BoundedMarkup bound_markup(std::string_view page, std::size_t max_depth) {
  BoundedMarkup result;
  std::optional<std::string>& out = result.text;
  std::size_t copied = 0;  // page[0, copied) is already in `out`
  // Leaves page[from, to) out, writing `instead` in its place.
  auto replace = [&](std::size_t from, std::size_t to, std::string_view instead) {
    if (!out) out.emplace();
    out->append(page.substr(copied, from - copied));
    out->append(instead);
    copied = to;
  };

  ForeignContent foreign;
  std::size_t depth = 0;
  std::size_t at = 0;
  while ((at = page.find('<', at)) != std::string_view::npos) {
    if (!opens_tag(page, at)) {
      const char next = at + 1 < page.size() ? page[at + 1] : '\0';
      at = (next == '!' || next == '?' || next == '/') ? skip_declaration(page, at, foreign.cdata())
                                                       : at + 1;  // a literal "<"
      continue;
    }
    ScannedTag tag = scan_tag(page, at);
    bool in_foreign = tag.end ? foreign.end_tag(tag) : foreign.start_tag(tag);
    // Raw-text elements hold no children; never dropping them keeps their text out of the parser.
    bool raw_text = !in_foreign && (is_raw_text_element(tag.name) || tag.name == "plaintext");
    bool counted = !raw_text && (in_foreign || (!in(tag.name, kFlat) && !in(tag.name, kOnce)));
    bool dropped = false;
    if (tag.end) {
      if (counted) {
        dropped = depth > max_depth;
        if (depth > 0) --depth;
      }
    } else {
      if (counted && !(in_foreign && tag.self_closing)) {
        ++depth;
        dropped = depth > max_depth;
      }
      if (!dropped) ++result.start_tags;
    }
    if (dropped) {
      replace(at, tag.stop, {});
    } else if (tag.cut != 0) {
      replace(tag.cut, tag.stop, !tag.complete ? "" : tag.self_closing ? "/>" : ">");
    }
    at = tag.stop;
    if (!tag.end && raw_text) {
      if (tag.name == "plaintext") break;  // the rest of the page is text
      at = tag.name == "script" ? find_script_end(page, at) : find_text_end(page, tag.name, at);
      if (at == std::string_view::npos) break;
    }
  }
  if (out) out->append(page.substr(copied));
  return result;
}

}  // namespace quillpost::html
