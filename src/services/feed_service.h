// Feed work of the services layer: downloading one feed document and mapping it to ParsedFeed.
#pragma once

#include <string_view>

#include "platform/feed/parsed_feed.h"
#include "platform/http/http_client.h"
#include "platform/result.h"

namespace quillpost::services {

using feed::ParsedEntry;
using feed::ParsedFeed;

// A feed address may hold no control character (U+0000-U+001F, U+007F): the system's calls
// would stop at a NUL and the URL parser drops tabs and line breaks, so what is fetched would not
// be what is stored. Such a URL is refused whole, never cleaned: "Failed to fetch feed: ...".
Status check_feed_url(std::string_view url);

// GETs url with client and parses whatever body came back, whatever the status. Errors:
// "Failed to fetch feed: ...", "Failed to read response: ..." or "Failed to parse feed: ...".
// A URL that check_feed_url refuses is not requested.
Result<ParsedFeed> fetch_and_parse_feed(const http::HttpClient& client, std::string_view url);

}  // namespace quillpost::services
