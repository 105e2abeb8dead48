// Atom 1.0 (and the 0.3 draft still served by old blogs), including a document whose root is a
// single <entry>. Text constructs: text and html give their character data, xhtml its markup;
// titles are plain text whatever their type.
#include <cstring>

#include "platform/feed/readers.h"
#include "platform/text/dates.h"
#include "platform/text/html_text.h"

namespace quillpost::feed {
namespace {

bool atom(const xmlNode* n) {
  return n->type == XML_ELEMENT_NODE &&
         (xml::in_ns(n, xml::kAtom) || xml::in_ns(n, xml::kAtom03) || xml::in_ns(n, nullptr));
}

bool is_xml_type(const std::string& type) {
  return type == "xhtml" || (type.size() >= 3 && type.compare(type.size() - 3, 3, "xml") == 0);
}

// The markup inside an xhtml construct: the wrapping <div> belongs to the format, not the text.
std::string xhtml_body(const xmlNode* n, xml::TextReader& text) {
  const xmlNode* div = xml::first_element(n);
  if (div && xml::named(div, "div") && !xml::next_element(div)) return text.inner_xml(div);
  return text.inner_xml(n);
}

bool holds_cdata(const xmlNode* n) {
  for (const xmlNode* c = n->children; c; c = c->next) {
    if (c->type == XML_CDATA_SECTION_NODE) return true;
  }
  return false;
}

// Markup that did not balance as XML reaches the tree as one CDATA section holding it as written:
// that text is the construct's markup.
std::string xhtml_markup(const xmlNode* n, xml::TextReader& text) {
  if (!xml::first_element(n) && holds_cdata(n)) return text.text(n);
  return xhtml_body(n, text);
}

std::string text_construct(const xmlNode* n, xml::TextReader& text, bool keep_markup = false) {
  const auto type = text.attribute(n, "type");
  const auto mode = text.attribute(n, "mode");  // Atom 0.3
  if (type && *type == "xhtml") return xml::trim(xhtml_markup(n, text));
  if (mode && *mode == "xml") return xml::trim(text.inner_xml(n));
  // Markup written unescaped into an entry's html or text summary is kept, as for its content.
  if (keep_markup) return xml::trim(text.markup_or_text(n));
  return text.trimmed(n);
}

// Titles are shown as plain text: an html or xhtml title gives what it reads as, without markup
// (a line break or a block boundary is a space, as on the page).
std::string title_of(const xmlNode* n, xml::TextReader& text) {
  const std::string type = text.attribute(n, "type").value_or("text");
  const auto mode = text.attribute(n, "mode");  // Atom 0.3
  if (type == "xhtml" || type == "application/xhtml+xml" || (mode && *mode == "xml")) {
    if (!xml::first_element(n) && !holds_cdata(n)) return text::collapse_whitespace(text.text(n));
    return text::html_to_plain_text(xhtml_markup(n, text));
  }
  if (type == "html" || type == "text/html" || xml::first_element(n))
    return text::html_to_plain_text(text.markup_or_text(n));
  return text.trimmed(n);
}

Content content_of(const xmlNode* n, xml::TextReader& text) {
  if (text.attribute(n, "src")) return Content{std::nullopt};
  const std::string type = text.attribute(n, "type").value_or("text");
  if (type == "xhtml") return Content{xhtml_markup(n, text)};
  const auto mode = text.attribute(n, "mode");
  // Markup written unescaped into html content is still the author's markup: keep it.
  if (is_xml_type(type) || (mode && *mode == "xml") || xml::first_element(n))
    return Content{text.inner_xml(n)};
  return Content{text.text(n)};
}

Link link_of(const xmlNode* n, xml::TextReader& text) {
  return Link{xml::trim(text.attribute(n, "href").value_or("")),
              text.attribute(n, "rel").value_or("alternate")};
}

Entry read_entry(const xmlNode* entry, xml::TextReader& text) {
  Entry e;
  for (const xmlNode* c = xml::first_element(entry); c; c = xml::next_element(c)) {
    if (!atom(c)) continue;
    if (xml::named(c, "title")) {
      if (!e.title) e.title = title_of(c, text);
    } else if (xml::named(c, "link")) {
      e.links.push_back(link_of(c, text));
    } else if (xml::named(c, "published") || xml::named(c, "issued")) {
      if (!e.published) e.published = text::parse_date(text.trimmed(c));
    } else if (xml::named(c, "updated") || xml::named(c, "modified")) {
      if (!e.updated) e.updated = text::parse_date(text.trimmed(c));
    } else if (xml::named(c, "content")) {
      if (!e.content) e.content = content_of(c, text);
    } else if (xml::named(c, "summary")) {
      if (!e.summary) e.summary = text_construct(c, text, /*keep_markup=*/true);
    } else if (xml::named(c, "author")) {
      std::string name;
      for (const xmlNode* k = xml::first_element(c); k; k = xml::next_element(k)) {
        if (atom(k) && xml::named(k, "name")) {
          name = text.trimmed(k);
          break;
        }
      }
      e.authors.push_back(std::move(name));
    }
  }
  read_media_rss(entry, text, e.media);
  return e;
}

}  // namespace

bool is_atom_root(const xmlNode* root) {
  return (xml::named(root, "feed") && atom(root)) ||
         (xml::named(root, "entry") && (xml::in_ns(root, xml::kAtom) || xml::in_ns(root, xml::kAtom03)));
}

Feed read_atom(const xmlNode* root, xml::TextReader& text) {
  Feed f;
  if (xml::named(root, "entry")) {
    f.entries.push_back(read_entry(root, text));
    return f;
  }
  for (const xmlNode* c = xml::first_element(root); c; c = xml::next_element(c)) {
    if (!atom(c)) continue;
    if (xml::named(c, "title")) {
      if (!f.title) f.title = title_of(c, text);
    } else if (xml::named(c, "subtitle") || xml::named(c, "tagline")) {
      if (!f.description) f.description = text_construct(c, text);
    } else if (xml::named(c, "link")) {
      f.links.push_back(link_of(c, text));
    } else if (xml::named(c, "entry")) {
      f.entries.push_back(read_entry(c, text));
    }
  }
  return f;
}

}  // namespace quillpost::feed
