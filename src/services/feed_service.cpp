// Fetch, parse and map one feed; nothing here touches the database or logs.
#include "services/feed_service.h"

namespace quillpost::services {

Result<ParsedFeed> fetch_and_parse_feed(const http::HttpClient& client, std::string_view url) {
  auto response = client.get(url);  // the client's own error texts carry the fetch/read prefixes
  if (!response.ok()) return std::move(response).take_error();
  auto model = feed::parse_feed(response->body);
  if (!model.ok()) return make_error("Failed to parse feed: " + model.error());
  // The site address falls back to the address asked for, not the one redirects reached.
  return feed::map_feed(*model, url);
}

}  // namespace quillpost::services
