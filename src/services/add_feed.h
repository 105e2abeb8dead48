// Adding a feed from a URL typed by the user or found in an OPML file: a feed address, or a
// YouTube channel page resolved to the channel's feed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/http/http_client.h"
#include "platform/result.h"
#include "store/db_state.h"

namespace quillpost::services {

inline constexpr std::string_view kChannelIdNotFound =
    "Could not find YouTube channel ID. The channel may be private or the URL format is unsupported.";

// The channel id of a channel page: the canonical link, else the og:url tag (both on the
// configured web host), else the embedded "externalId" value; the leftmost match of the first
// pattern that matches.
std::optional<std::string> extract_channel_id(std::string_view page);

// The address of a site's icon at the favicon service; the site address is percent-encoded as
// the domain value.
std::string favicon_url(std::string_view site_url);

// The id of the feeds row stored under exactly this URL; nullopt when there is none.
Result<std::optional<std::string>> find_feed_by_url(const store::DbGuard& db, const std::string& url);

// Fetches and parses the feed (resolving a channel page first), inserts or updates its feeds
// row, subscribes to it and stores the entries that the retention setting keeps. Answers the
// feed id. A new feed row is removed again when the subscription cannot be added.
Result<std::string> add_feed_from_url(const http::HttpClient& client, const store::DbHandle& db,
                                      const std::string& url, const std::optional<std::string>& category_id);

// A category given by its name: the first category so called, else a new one.
struct CategoryName {
  std::string name;
};

// The same, subscribing in the named category. The category is found or made in the transaction
// of the subscription, so a feed that cannot be added leaves no new category behind.
Result<std::string> add_feed_from_url(const http::HttpClient& client, const store::DbHandle& db,
                                      const std::string& url, const CategoryName& category);

}  // namespace quillpost::services
