// The reader's full-text fetch: one web page fetched and reduced to its main article.
#pragma once

#include <string>
#include <string_view>

#include "platform/article/extract.h"
#include "platform/http/http_client.h"
#include "platform/result.h"
#include "platform/runtime/clock.h"

namespace quillpost::services {

// Fetches `url` (used unchanged) with a client of its own and answers the page's article content
// HTML, or the whole decoded page when no article is found in it. Error texts: the client's own
// (unprefixed) when it cannot be built, the request fails or the body cannot be read; "HTTP status
// {code}" for a final status outside 200-299, which is no article to keep; "Not an HTML page
// (...)" for a response that is no HTML or XHTML by its Content-Type, opens with the signature of
// a binary file (a picture, a sound, a PDF, an archive) whatever its type, or has no Content-Type
// and holds binary bytes or does not begin like HTML; the extraction's own errors; "Readability init
// error: ..." for a URL the extractor does not take as absolute. Blocks the calling thread for the
// request and the extraction; touches no database and writes no log.
// Extractions wait their turn newest call first and each has a time limit from the moment its
// page arrived ("Article extraction took too long: ..."); a test gives its own clock and limit.
struct ExtractionLimits {
  runtime::Clock* clock = nullptr;  // null: the steady clock
  runtime::Duration time_limit = article::kExtractionTimeLimit;
};

// `options` are the client's settings, the standard ones unless a test narrows them.
Result<std::string> fetch_article_content(std::string_view url, http::HttpClientOptions options = {},
                                          ExtractionLimits limits = {});

}  // namespace quillpost::services
