// The foreign-content rules of the HTML5 tree builder, reduced to the open SVG and MathML elements.
#include "platform/html/foreign_content.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <utility>

namespace quillpost::html {
namespace {

// Start tags that leave SVG or MathML content for HTML (font only with color, face or size).
constexpr std::array<std::string_view, 44> kBreakout = {
    "b",     "big",   "blockquote", "body",   "br",   "center", "code",  "dd", "div",  "dl",   "dt",
    "em",    "embed", "h1",         "h2",     "h3",   "h4",     "h5",    "h6", "head", "hr",   "i",
    "img",   "li",    "listing",    "menu",   "meta", "nobr",   "ol",    "p",  "pre",  "ruby", "s",
    "small", "span",  "strong",     "strike", "sub",  "sup",    "table", "tt", "u",    "ul",   "var"};

std::string_view unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
    return value.substr(1, value.size() - 2);
  return value;
}

// HTML elements that hold nothing, so that the current node stays what it was.
constexpr std::array<std::string_view, 16> kVoid = {"area",  "base",   "br",    "col",    "embed", "hr",
                                                    "img",   "image",  "input", "keygen", "link",  "meta",
                                                    "param", "source", "track", "wbr"};

bool breaks_out(const ScannedTag& tag) {
  if (tag.name == "font")
    return find_attribute(tag, "color") || find_attribute(tag, "face") || find_attribute(tag, "size");
  return std::find(kBreakout.begin(), kBreakout.end(), tag.name) != kBreakout.end();
}

}  // namespace

ForeignContent::Element ForeignContent::make(const ScannedTag& tag, bool svg) {
  Element e{tag.name, svg, false, false};
  if (svg) {
    e.integration = tag.name == "foreignobject" || tag.name == "desc" || tag.name == "title";
  } else if (tag.name == "mi" || tag.name == "mo" || tag.name == "mn" || tag.name == "ms" ||
             tag.name == "mtext") {
    e.integration = e.text_integration = true;
  } else if (tag.name == "annotation-xml") {
    const ScannedAttribute* encoding = find_attribute(tag, "encoding");
    std::string_view value = encoding ? unquoted(encoding->value) : std::string_view();
    e.integration = equals_ascii_ci(value, "text/html") || equals_ascii_ci(value, "application/xhtml+xml");
  }
  return e;
}

void ForeignContent::push(Element element) {
  ++open_names_[element.name];
  open_.push_back(std::move(element));
}

void ForeignContent::pop_to(std::size_t size) {
  while (open_.size() > size) {
    auto count = open_names_.find(open_.back().name);
    if (--count->second == 0) open_names_.erase(count);
    open_.pop_back();
  }
}

void ForeignContent::leave() {
  std::size_t keep = open_.size();
  while (keep > 0 && !open_[keep - 1].integration) --keep;
  pop_to(keep);
}

bool ForeignContent::start_tag(const ScannedTag& tag) {
  auto open = [&](bool svg) {
    if (!tag.self_closing) {
      push(make(tag, svg));
      html_inside_ = false;
    }
    return true;
  };
  if (!html_content()) {
    if (tag.name == "svg" && open_.back().name == "annotation-xml") return open(true);
    if (!breaks_out(tag)) return open(open_.back().svg);
    leave();
  }
  // At a MathML text integration point these two stay MathML.
  if (!open_.empty() && !html_inside_ && open_.back().text_integration &&
      (tag.name == "mglyph" || tag.name == "malignmark"))
    return open(false);
  if (tag.name == "svg" || tag.name == "math") return open(tag.name == "svg");
  if (!open_.empty() && std::find(kVoid.begin(), kVoid.end(), tag.name) == kVoid.end()) html_inside_ = true;
  return false;
}

bool ForeignContent::end_tag(const ScannedTag& tag) {
  if (open_.empty()) return false;
  // An end tag closes the innermost open foreign element of its name, if any. The walk down the
  // stack pops what it passes, so its cost is paid for by the pushes.
  if (open_names_.contains(tag.name)) {
    auto match =
        std::find_if(open_.rbegin(), open_.rend(), [&tag](const Element& e) { return e.name == tag.name; });
    pop_to(static_cast<std::size_t>(std::distance(match, open_.rend())) - 1);
    html_inside_ = false;
    return true;
  }
  if (!html_content()) return true;
  html_inside_ = false;  // most likely it closed the HTML element inside
  return false;
}

}  // namespace quillpost::html
