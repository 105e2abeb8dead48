// Fetch, parse and map one feed; nothing here touches the database or logs.
#include "services/feed_service.h"

#include <cstdio>

namespace quillpost::services {

Status check_feed_url(std::string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", c);
      return make_error("Failed to fetch feed: invalid URL: control character " + std::string(code) +
                        " at byte " + std::to_string(i));
    }
  }
  return {};
}

Result<ParsedFeed> fetch_and_parse_feed(const http::HttpClient& client, std::string_view url) {
  if (auto st = check_feed_url(url); !st) return std::move(st).take_error();
  auto response = client.get(url);  // the client's own error texts carry the fetch/read prefixes
  if (!response.ok()) return std::move(response).take_error();
  auto model = feed::parse_feed(response->body);
  if (!model.ok()) return make_error("Failed to parse feed: " + model.error());
  // The site address falls back to the address asked for, not the one redirects reached.
  return feed::map_feed(*model, url);
}

}  // namespace quillpost::services
