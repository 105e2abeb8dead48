// Feed work of the services layer: downloading one feed document and mapping it to ParsedFeed.
#pragma once

#include <string_view>

#include "platform/feed/parsed_feed.h"
#include "platform/http/http_client.h"
#include "platform/result.h"

namespace quillpost::services {

using feed::ParsedEntry;
using feed::ParsedFeed;

// GETs url with client and parses whatever body came back, whatever the status. Errors:
// "Failed to fetch feed: ...", "Failed to read response: ..." or "Failed to parse feed: ...".
Result<ParsedFeed> fetch_and_parse_feed(const http::HttpClient& client, std::string_view url);

}  // namespace quillpost::services
