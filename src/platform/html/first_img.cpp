// The tokenizer pass behind first_img_src, with the little of the tree builder that decides which
// "<img" becomes an element: text-only elements, SVG and MathML content with their integration
// points, select (which drops an img) and an accepted frameset (after which none is inserted).
// What it leaves out, and may then answer differently from a full tree: template contents (read
// as ordinary content), misnested HTML inside an integration point, and a select whose table
// context comes from a template.
#include "platform/html/first_img.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/html/foreign_content.h"
#include "platform/html/tag_scan.h"

namespace quillpost::html {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

template <std::size_t N>
bool in(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Start tags after which a later frameset is ignored.
constexpr std::array<std::string_view, 22> kEndsFramesetOk = {
    "pre", "listing", "li",  "dd",     "dt",  "button", "applet", "marquee", "object", "table",  "area",
    "br",  "embed",   "img", "keygen", "wbr", "input",  "hr",     "xmp",     "iframe", "select", "textarea"};

constexpr std::array<std::string_view, 8> kTableParts = {"caption", "table", "tbody", "tfoot",
                                                         "thead",   "tr",    "td",    "th"};

// The attribute's value as the tokenizer decodes it: gumbo reads the one attribute alone.
std::string decoded_src(std::string_view raw_value) {
  std::string tag = "<img src";
  if (!raw_value.empty()) {
    tag += '=';
    tag += raw_value;
  }
  tag += '>';
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* out = gumbo_parse_with_options(&options, tag.data(), tag.size());
  std::string value;
  std::vector<const GumboNode*> stack{out->document};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (n->type == GUMBO_NODE_DOCUMENT) {
      for (unsigned i = 0; i < n->v.document.children.length; ++i)
        stack.push_back(static_cast<const GumboNode*>(n->v.document.children.data[i]));
    } else if (n->type == GUMBO_NODE_ELEMENT) {
      if (n->v.element.tag == GUMBO_TAG_IMG) {
        if (const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, "src")) value = a->value;
        break;
      }
      for (unsigned i = 0; i < n->v.element.children.length; ++i)
        stack.push_back(static_cast<const GumboNode*>(n->v.element.children.data[i]));
    }
  }
  gumbo_destroy_output(&options, out);
  return value;
}

class Search {
 public:
  explicit Search(std::string_view html) : html_(html) {}

  std::optional<std::string> run() {
    std::size_t at = 0;
    while (at < html_.size()) {
      const std::size_t open = html_.find('<', at);
      note_text(at, open == std::string_view::npos ? html_.size() : open);
      if (open == std::string_view::npos) break;
      if (!opens_tag(html_, open)) {
        const char next = open + 1 < html_.size() ? html_[open + 1] : '\0';
        if (next == '!' || next == '?' || next == '/') {
          at = skip_declaration(html_, open, foreign_.cdata());
        } else {
          frameset_ok_ = false;  // a literal "<" is text
          at = open + 1;
        }
        continue;
      }
      ScannedTag tag = scan_tag(html_, open);
      if (!tag.complete) break;  // the tokenizer drops a tag cut off by the end of the text
      at = tag.stop;
      Step step = tag.end ? end_tag(tag) : start_tag(tag, at);
      if (step == Step::kImg) {
        const ScannedAttribute* src = find_attribute(tag, "src");
        if (!src) return std::nullopt;
        return decoded_src(src->value);
      }
      if (step == Step::kNone) return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  enum class Step { kGoOn, kImg, kNone };

  void note_text(std::size_t from, std::size_t to) {
    if (!frameset_ok_) return;
    for (std::size_t i = from; i < to; ++i) {
      if (!is_space(html_[i])) {
        frameset_ok_ = false;
        return;
      }
    }
  }

  // Moves `at` past the text of a raw-text or RCDATA element; false when it runs to the end.
  bool skip_text_of(const std::string& name, std::size_t& at) {
    const std::size_t end = name == "script" ? find_script_end(html_, at) : find_text_end(html_, name, at);
    if (end == std::string_view::npos) return false;
    at = end;
    return true;
  }

  Step start_tag(const ScannedTag& tag, std::size_t& at) {
    // A select drops svg and math like any other tag it does not take.
    if (!(in_select_ && foreign_.html_content()) && foreign_.start_tag(tag)) return Step::kGoOn;
    return in_select_ ? select_start_tag(tag, at) : html_start_tag(tag, at);
  }

  Step html_start_tag(const ScannedTag& tag, std::size_t& at) {
    const std::string& name = tag.name;
    if (name == "img" || name == "image") return Step::kImg;
    if (name == "frameset" && frameset_ok_ && foreign_.outside()) return Step::kNone;
    if (in(name, kEndsFramesetOk)) frameset_ok_ = false;
    if (name == "plaintext") {
      return Step::kNone;  // the rest of the text is text
    } else if (name == "select") {
      in_select_ = true;
      select_in_table_ = tables_ > 0;
    } else if (name == "table") {
      ++tables_;
    } else if (is_raw_text_element(name)) {
      if (!skip_text_of(name, at)) return Step::kNone;
    }
    return Step::kGoOn;
  }

  // In a select only options, scripts and styles are taken; most other tags are dropped, img
  // among them, and a few end the select first.
  Step select_start_tag(const ScannedTag& tag, std::size_t& at) {
    const std::string& name = tag.name;
    if (name == "select") {
      in_select_ = false;
    } else if (name == "input" || name == "keygen" || name == "textarea" ||
               (select_in_table_ && in(name, kTableParts))) {
      in_select_ = false;
      return html_start_tag(tag, at);
    } else if (name == "script" || name == "style") {
      if (!skip_text_of(name, at)) return Step::kNone;
    }
    return Step::kGoOn;
  }

  Step end_tag(const ScannedTag& tag) {
    if (foreign_.end_tag(tag)) return Step::kGoOn;
    if (tag.name == "select") in_select_ = false;
    if (tag.name == "table" && tables_ > 0 && !in_select_) --tables_;
    return Step::kGoOn;
  }

  std::string_view html_;
  ForeignContent foreign_;
  bool in_select_ = false;
  bool select_in_table_ = false;
  std::size_t tables_ = 0;
  bool frameset_ok_ = true;
};

// Whether the text holds "<img" or "<image" in any case, without which no img element can arise.
bool names_img(std::string_view html) {
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    const std::string_view rest = html.substr(at + 1, 5);
    if (rest.size() >= 3 && equals_ascii_ci(rest.substr(0, 3), "img")) return true;
    if (rest.size() == 5 && equals_ascii_ci(rest, "image")) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> first_img_src(std::string_view html) {
  if (!names_img(html)) return std::nullopt;
  return Search(html).run();
}

}  // namespace quillpost::html
