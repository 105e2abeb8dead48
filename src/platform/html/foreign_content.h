// Which content the HTML5 tree builder is in while tags are read without a tree: HTML, or SVG and
// MathML, where "/>" closes an element, CDATA sections are read, script and style hold markup,
// and certain HTML start tags (div, p, img, ...) leave for HTML again.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/html/tag_scan.h"

namespace quillpost::html {

class ForeignContent {
 public:
  // True in HTML content: outside SVG and MathML, or inside one of their integration points
  // (SVG foreignObject, desc and title; MathML mi, mo, mn, ms, mtext and an HTML annotation-xml).
  bool html_content() const { return open_.empty() || open_.back().integration; }

  // True outside every SVG and MathML element.
  bool outside() const { return open_.empty(); }

  // True where "<![CDATA[" opens a CDATA section: the current node is an SVG or MathML element
  // (an integration point too, unless an HTML element was opened inside it).
  bool cdata() const { return !open_.empty() && !html_inside_; }

  // Reads a start tag. True when the tag belongs to foreign content (an element opened, or one
  // closed at once by "/>"); false when it is for the HTML rules, after any elements it leaves.
  bool start_tag(const ScannedTag& tag);

  // Reads an end tag. True when it closed an open foreign element or was dropped by foreign
  // content; false when it is for the HTML rules.
  bool end_tag(const ScannedTag& tag);

 private:
  struct Element {
    std::string name;
    bool svg;          // else MathML
    bool integration;  // its content is HTML again
    bool text_integration;
  };

  static Element make(const ScannedTag& tag, bool svg);
  void push(Element element);
  void pop_to(std::size_t size);
  void leave();

  std::vector<Element> open_;  // innermost last
  // How many elements of each name are open, so that an end tag nothing matches is refused without
  // a walk over the whole stack: many such tags in deep content would otherwise cost quadratic time.
  std::unordered_map<std::string, std::size_t> open_names_;
  bool html_inside_ = false;  // an HTML element is open inside the innermost integration point
};

}  // namespace quillpost::html
