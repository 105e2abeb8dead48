// Fetching one feed document and parsing it into the reader's records.
#pragma once

#include <string_view>

#include "platform/feed/parsed_feed.h"
#include "platform/http/http_client.h"
#include "platform/result.h"

namespace quillpost::services {

// GET the address (any status), parse the body, map it; the error texts carry the prefixes
// "Failed to fetch feed: ", "Failed to read response: " and "Failed to parse feed: ".
Result<feed::ParsedFeed> fetch_and_parse_feed(const http::HttpClient& client, std::string_view url);

}  // namespace quillpost::services
