// The one model every feed format is read into (RSS 0.9x/1.0/2.0, Atom, JSON Feed). It holds only
// what the reader maps onward; everything else in the documents is skipped while reading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace quillpost::feed {

struct Link {
  std::string href;
  std::optional<std::string> rel;  // absent for RSS links; Atom's default "alternate" is filled in
};

// A media:content or an enclosure.
struct MediaContent {
  std::optional<std::string> url;  // as written in the document
  std::optional<std::string> type;
  std::optional<std::string> medium;
};

// A media:group, the ungrouped Media RSS elements of an entry, an enclosure or a JSON attachment.
struct MediaObject {
  std::vector<std::string> thumbnails;  // picture URIs in document order
  std::vector<MediaContent> contents;
  std::optional<std::string> description;
};

struct Content {
  std::optional<std::string> body;  // absent for out-of-line content (Atom src)
};

struct Entry {
  std::optional<std::string> title;
  std::vector<Link> links;
  std::optional<std::int64_t> published;  // Unix seconds
  std::optional<std::int64_t> updated;
  std::optional<Content> content;
  std::optional<std::string> summary;
  std::vector<std::string> authors;  // names
  std::vector<MediaObject> media;
};

struct Feed {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::vector<Link> links;
  std::vector<Entry> entries;
};

// Recognises the format from the bytes, decodes the characters (XML declaration, BOM; JSON is
// UTF-8) and reads the document. Malformed XML that is still clearly a feed is repaired; the error
// text is the reason only, without any prefix.
Result<Feed> parse_feed(std::string_view bytes);

}  // namespace quillpost::feed
