// RSS 0.90, 0.91, 0.92, 1.0 (RDF) and 2.0. Only the channel's own <link> elements are feed links:
// atom:link (self, hub, paging) never is.
#include <cstring>

#include "platform/feed/readers.h"
#include "platform/text/dates.h"
#include "platform/text/html_text.h"
#include "platform/url/url.h"

namespace quillpost::feed {
namespace {

// RSS elements: no namespace (0.91, 0.92, 2.0), or the RDF-based versions' own.
bool rss(const xmlNode* n) {
  if (n->type != XML_ELEMENT_NODE) return false;
  if (!n->ns || !n->ns->href) return true;
  const char* href = reinterpret_cast<const char*>(n->ns->href);
  return std::strcmp(href, xml::kRss10) == 0 || std::strcmp(href, xml::kRss090) == 0 ||
         std::strncmp(href, "http://backend.userland.com/rss", 31) == 0;
}

bool rss_named(const xmlNode* n, const char* local) { return xml::named(n, local) && rss(n); }

// Titles are shown as plain text, but publishers often put HTML in them: written as elements, it
// is read as HTML; escaped (or CDATA), only when it holds formatting markup, so that "vector<int>"
// keeps its words.
std::string title_of(const xmlNode* n, xml::TextReader& text) {
  if (xml::first_element(n)) return text::html_to_plain_text(text.inner_xml(n));
  std::string title = text.trimmed(n);
  if (text::holds_formatting_markup(title)) return text::html_to_plain_text(title);
  return title;
}

// A guid that is a permalink (isPermaLink absent or "true") holding an http(s) address: the
// item's address when it has no <link>.
std::optional<std::string> permalink_of(const xmlNode* guid, xml::TextReader& text) {
  const auto is_permalink = text.attribute(guid, "isPermaLink");
  if (is_permalink && xml::trim(*is_permalink) != "true") return std::nullopt;
  std::string href = text.trimmed(guid);
  const auto parsed = url::parse(href);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return std::nullopt;
  return href;
}

Entry read_item(const xmlNode* item, xml::TextReader& text) {
  Entry e;
  std::optional<std::string> pub_date, dc_date;
  const xmlNode* guid = nullptr;
  bool has_link = false;
  std::vector<MediaObject> enclosures;
  for (const xmlNode* c = xml::first_element(item); c; c = xml::next_element(c)) {
    if (rss(c)) {
      if (xml::named(c, "title")) {
        if (!e.title) e.title = title_of(c, text);
      } else if (xml::named(c, "guid")) {
        if (!guid) guid = c;
      } else if (xml::named(c, "link")) {
        has_link = true;
        e.links.push_back({text.trimmed(c), std::nullopt});
      } else if (xml::named(c, "description")) {
        if (!e.summary) e.summary = xml::trim(text.markup_or_text(c));
      } else if (xml::named(c, "pubDate")) {
        if (!pub_date) pub_date = text.trimmed(c);
      } else if (xml::named(c, "author")) {
        e.authors.push_back(text.trimmed(c));
      } else if (xml::named(c, "enclosure")) {
        MediaContent m;
        if (auto url = text.attribute(c, "url")) m.url = xml::trim(std::move(*url));
        m.type = text.attribute(c, "type");
        enclosures.push_back(MediaObject{{}, {std::move(m)}, std::nullopt});
      }
    } else if (xml::is(c, xml::kContent, "encoded")) {
      if (!e.content) e.content = Content{text.markup_or_text(c)};
    } else if (xml::in_ns(c, xml::kDublinCore)) {
      if (xml::named(c, "date")) {
        if (!dc_date) dc_date = text.trimmed(c);
      } else if (xml::named(c, "creator")) {
        e.authors.push_back(text.trimmed(c));
      }
    }
  }
  if (!has_link && guid) {
    if (auto permalink = permalink_of(guid, text)) e.links.push_back({std::move(*permalink), std::nullopt});
  }
  if (pub_date) e.published = text::parse_date(*pub_date);
  if (!e.published && dc_date) e.published = text::parse_date(*dc_date);
  e.updated = e.published;
  read_media_rss(item, text, e.media);
  for (auto& m : enclosures) e.media.push_back(std::move(m));
  return e;
}

void read_channel(const xmlNode* channel, xml::TextReader& text, Feed& f) {
  for (const xmlNode* c = xml::first_element(channel); c; c = xml::next_element(c)) {
    if (!rss(c)) continue;
    if (xml::named(c, "title")) {
      if (!f.title) f.title = title_of(c, text);
    } else if (xml::named(c, "description")) {
      if (!f.description) f.description = text.trimmed(c);
    } else if (xml::named(c, "link")) {
      f.links.push_back({text.trimmed(c), std::nullopt});
    } else if (xml::named(c, "item")) {
      f.entries.push_back(read_item(c, text));
    }
  }
}

}  // namespace

bool is_rss_root(const xmlNode* root) {
  return xml::named(root, "rss") || xml::named(root, "RDF") || rss_named(root, "channel");
}

Feed read_rss(const xmlNode* root, xml::TextReader& text) {
  Feed f;
  if (xml::named(root, "channel")) {
    read_channel(root, text, f);
    return f;
  }
  // RSS 0.90 and 1.0 put the items beside the channel; some 0.9x documents do too.
  bool channel_seen = false;
  for (const xmlNode* c = xml::first_element(root); c; c = xml::next_element(c)) {
    if (rss_named(c, "channel") && !channel_seen) {
      channel_seen = true;
      read_channel(c, text, f);
    } else if (rss_named(c, "item")) {
      f.entries.push_back(read_item(c, text));
    }
  }
  return f;
}

}  // namespace quillpost::feed
