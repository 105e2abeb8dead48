// Pieces of the HTML5 tokenizer for passes over raw markup that build no tree: one tag with its
// attributes, the comment and declaration forms, and the ends of raw-text elements. Each reads
// the text as the tokenizer would, so that a "<" in a comment, a script or a quoted attribute is
// never taken for a tag; each runs in time linear in what it reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillpost::html {

// Attributes per element that the passes keep. The HTML5 parser compares every attribute with
// those before it on the element, so a tag with 100,000 attributes would hold it for half a
// minute; real markup stays far below this.
inline constexpr std::size_t kMaxAttributesPerElement = 128;

struct ScannedAttribute {
  std::string_view name;   // as written (compare with equals_ascii_ci)
  std::string_view value;  // as written, quotes included; empty when the attribute has no value
};

struct ScannedTag {
  std::string name;  // ASCII lower case
  bool end = false;
  bool self_closing = false;
  bool complete = false;  // false: the text ends inside the tag, which the tokenizer then drops
  std::size_t stop = 0;   // one past the closing ">" (the text's end when incomplete)
  std::vector<ScannedAttribute> attributes;  // the first kMaxAttributesPerElement, in order
  std::size_t attribute_count = 0;           // all of them, duplicates included
  std::size_t cut = 0;  // where the first attribute past the kept ones starts (0: none dropped)
};

bool equals_ascii_ci(std::string_view a, std::string_view lower_b);

// The first of the tag's kept attributes named `lower_name`, or null.
const ScannedAttribute* find_attribute(const ScannedTag& tag, std::string_view lower_name);

// Whether text[at] == '<' opens a start tag ("<" and a letter) or an end tag ("</" and a letter).
bool opens_tag(std::string_view text, std::size_t at);

// Reads the tag that opens at text[at] (opens_tag is true there).
ScannedTag scan_tag(std::string_view text, std::size_t at);

// The end of a "<!" or "<?" construct, or of "</" not followed by a letter, that opens at
// text[at]: a comment (with its short forms "<!-->" and "<!--->"), a doctype, a CDATA section
// where `cdata` (inside SVG or MathML), else a bogus comment up to the next ">". One past its
// end; text.size() when the text ends inside it.
std::size_t skip_declaration(std::string_view text, std::size_t at, bool cdata);

// Where the end tag that closes the raw-text or RCDATA element `name` (title, style, textarea,
// ...) starts, searching from `from`; npos when the text ends first.
std::size_t find_text_end(std::string_view text, std::string_view name, std::size_t from);

// The same for a script, whose "<!--" and inner "<script" change where it ends.
std::size_t find_script_end(std::string_view text, std::size_t from);

// Elements whose content the tokenizer reads as text up to their end tag, in HTML content.
bool is_raw_text_element(std::string_view name);

}  // namespace quillpost::html
