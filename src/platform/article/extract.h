// Readability-style article extraction: the pinned extractor package run in a fresh JavaScript
// context per call, over the page re-serialised by the HTML5 parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quillpost::article {

// The extractor's test of a document URL: after trimming white space, a scheme, "://" and at
// least one more character, not ending in "://".
bool is_absolute_document_url(std::string_view url);

// The main content of `page` as HTML, with link targets and media sources made absolute against
// `document_url` (links that are only a fragment stay as they are), and `class` attributes
// removed; nullopt when the page yields no article, for whatever reason. The only error is a
// document URL that is not absolute: "Readability init error: the document URL must be absolute".
// Runs to completion on the calling thread; calls on different threads share nothing.
Result<std::optional<std::string>> extract_article(std::string_view page, std::string_view document_url);

}  // namespace quillpost::article
