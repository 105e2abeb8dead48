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

  MarkupSize& size = result.size;
  std::size_t unread = 0;       // bytes no reader of the tree sees
  std::size_t text_from = 0;    // where the text after the last tag begins
  bool paragraph_open = false;  // a "</p>" with none open makes an empty paragraph
  ForeignContent foreign;
  std::size_t depth = 0;
  std::size_t at = 0;
  while ((at = page.find('<', at)) != std::string_view::npos) {
    if (!opens_tag(page, at)) {
      const char next = at + 1 < page.size() ? page[at + 1] : '\0';
      if (next == '!' || next == '?' || next == '/') {
        const std::size_t end = skip_declaration(page, at, foreign.cdata());
        unread += end - at;
        at = end;
      } else {
        at = at + 1;  // a literal "<"
      }
      continue;
    }
    if (at > text_from) ++size.texts;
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
      if (!dropped && !in_foreign) {
        if (tag.name == "br" || (tag.name == "p" && !paragraph_open)) ++size.elements;
        if (tag.name == "p") paragraph_open = false;
      }
    } else {
      if (counted && !(in_foreign && tag.self_closing)) {
        ++depth;
        dropped = depth > max_depth;
      }
      if (!dropped) {
        ++size.elements;
        if (depth > kDeepNesting) ++size.deep_elements;
        size.attributes += std::min(tag.attribute_count, kMaxAttributesPerElement);
        if (tag.name == "p" && !in_foreign) paragraph_open = true;
      }
    }
    if (dropped) {
      replace(at, tag.stop, {});
      unread += tag.stop - at;
    } else if (tag.cut != 0) {
      replace(tag.cut, tag.stop, !tag.complete ? "" : tag.self_closing ? "/>" : ">");
      unread += tag.stop - tag.cut;
    }
    at = tag.stop;
    text_from = at;
    if (!tag.end && raw_text) {
      if (tag.name == "plaintext") break;  // the rest of the page is text
      const std::size_t end =
          tag.name == "script" ? find_script_end(page, at) : find_text_end(page, tag.name, at);
      const std::size_t text_end = end == std::string_view::npos ? page.size() : end;
      // Script and style text never reaches the tree's reader; the others are one text node.
      if (tag.name == "script" || tag.name == "style") {
        unread += text_end - at;
      } else if (text_end > at) {
        ++size.texts;
      }
      at = text_from = text_end;
      if (end == std::string_view::npos) break;
    }
  }
  if (text_from < page.size() && at == std::string_view::npos) ++size.texts;
  size.bytes = page.size() - std::min(unread, page.size());
  if (out) out->append(page.substr(copied));
  return result;
}

}  // namespace quillpost::html
