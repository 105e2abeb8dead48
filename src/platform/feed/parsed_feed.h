// The reader's own records of a fetched feed, mapped from the parser's model by fixed rules: link
// choice, the site address, publication time, content, first author and the thumbnail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/feed/model.h"
#include "platform/url/url.h"

namespace quillpost::feed {

struct ParsedEntry {
  std::optional<std::string> title;
  std::optional<std::string> url;
  std::optional<std::string> content;
  std::optional<std::string> author;
  std::optional<std::int64_t> published_at;
  std::optional<std::string> thumbnail;
};

struct ParsedFeed {
  std::vector<ParsedEntry> entries;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::string site_url;  // may be empty
};

// requested_url is the address the document was asked for (not where redirects ended): the
// fallback site address and the base for relative pictures.
ParsedFeed map_feed(const Feed& feed, std::string_view requested_url);

// The entry's picture: a media thumbnail, else an image media item, else the first <img> of the
// content (else the summary), resolved against the entry's link or the feed address.
std::optional<std::string> extract_thumbnail(const Entry& entry, const url::Url* feed_url);

// The first link whose rel is exactly "alternate", else the first link.
const Link* choose_link(const std::vector<Link>& links);

}  // namespace quillpost::feed
