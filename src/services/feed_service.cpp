// Stand-in until the feed branch lands its own fetch_and_parse_feed.
#include "services/feed_service.h"

#include <string>

namespace quillpost::services {

Result<feed::ParsedFeed> fetch_and_parse_feed(const http::HttpClient& client, std::string_view url) {
  auto response = client.get(url);
  if (!response) return std::move(response).take_error();
  auto parsed = feed::parse_feed(response->body);
  if (!parsed) return make_error("Failed to parse feed: " + parsed.error());
  return feed::map_feed(*parsed, url);
}

}  // namespace quillpost::services
