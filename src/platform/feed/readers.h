// The format readers behind parse_feed: each turns one document format into the common model.
#pragma once

#include <libxml/tree.h>

#include <string_view>
#include <vector>

#include "platform/feed/model.h"
#include "platform/feed/xml_tree.h"

namespace quillpost::feed {

bool is_rss_root(const xmlNode* root);   // <rss>, <rdf:RDF> (RSS 0.90 and 1.0), a bare <channel>
bool is_atom_root(const xmlNode* root);  // Atom <feed> (1.0, 0.3 or without namespace), Atom <entry>

Feed read_rss(const xmlNode* root, xml::TextReader& text);
Feed read_atom(const xmlNode* root, xml::TextReader& text);
Result<Feed> read_json_feed(std::string_view bytes);

// The Media RSS elements among an item's or entry's children: each media:group is one object, the
// ungrouped elements together one more after them.
void read_media_rss(const xmlNode* item, xml::TextReader& text, std::vector<MediaObject>& out);

}  // namespace quillpost::feed
