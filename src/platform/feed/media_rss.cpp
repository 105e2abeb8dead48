// Media RSS (media:group, media:content, media:thumbnail, media:description), shared by the RSS
// and Atom readers.
#include <cstring>

#include "platform/feed/readers.h"

namespace quillpost::feed {
namespace {

bool is_media(const xmlNode* n) {
  if (n->type != XML_ELEMENT_NODE || !n->ns || !n->ns->href) return false;
  // Publishers write the namespace with and without the final slash, and sometimes over https.
  const char* href = reinterpret_cast<const char*>(n->ns->href);
  return std::strncmp(href, "http://search.yahoo.com/mrss", 28) == 0 ||
         std::strncmp(href, "https://search.yahoo.com/mrss", 29) == 0;
}

// Adds one media element (and what it nests) to obj; false when it is no element we read.
bool collect(const xmlNode* n, xml::TextReader& text, MediaObject& obj) {
  if (xml::named(n, "thumbnail")) {
    if (auto url = text.attribute(n, "url")) obj.thumbnails.push_back(xml::trim(std::move(*url)));
  } else if (xml::named(n, "content")) {
    MediaContent c;
    if (auto url = text.attribute(n, "url")) c.url = xml::trim(std::move(*url));
    c.type = text.attribute(n, "type");
    c.medium = text.attribute(n, "medium");
    obj.contents.push_back(std::move(c));
    for (const xmlNode* k = xml::first_element(n); k; k = xml::next_element(k)) {
      if (is_media(k) && !xml::named(k, "content")) collect(k, text, obj);
    }
  } else if (xml::named(n, "description")) {
    if (!obj.description) obj.description = text.text(n);
  } else if (xml::named(n, "group")) {
    for (const xmlNode* k = xml::first_element(n); k; k = xml::next_element(k)) {
      if (is_media(k)) collect(k, text, obj);
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

void read_media_rss(const xmlNode* item, xml::TextReader& text, std::vector<MediaObject>& out) {
  MediaObject loose;
  bool any_loose = false;
  for (const xmlNode* c = xml::first_element(item); c; c = xml::next_element(c)) {
    if (!is_media(c)) continue;
    if (xml::named(c, "group")) {
      MediaObject group;
      collect(c, text, group);
      out.push_back(std::move(group));
    } else if (collect(c, text, loose)) {
      any_loose = true;
    }
  }
  if (any_loose) out.push_back(std::move(loose));
}

}  // namespace quillpost::feed
