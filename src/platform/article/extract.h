// Readability-style article extraction: the pinned extractor package run in a fresh JavaScript
// context per call, over the page re-serialised by the HTML5 parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/runtime/fifo_semaphore.h"

namespace quillpost::article {

// The extractor's engine holds a few kilobytes per element of the page, so the pages it is given
// and the extractions that run at once are bounded: memory then stays under a few hundred
// megabytes however many heavy pages are opened in a row. Later calls wait their turn in order.
inline constexpr std::size_t kMaxConcurrentExtractions = 2;
inline constexpr std::size_t kMaxArticleElements = 50000;
inline constexpr std::size_t kMaxArticleMarkupBytes = 8u * 1024 * 1024;  // as given to the engine

// The slots extract_article takes while it parses and extracts.
runtime::FifoSemaphore& extraction_slots();

// The extractor's test of a document URL: after trimming white space, a scheme, "://" and at
// least one more character, not ending in "://".
bool is_absolute_document_url(std::string_view url);

// The main content of `page` as HTML, with link targets and media sources made absolute against
// `document_url` (links that are only a fragment stay as they are), and `class` attributes
// removed; nullopt when the page yields no article, for whatever reason. Errors: a document URL
// that is not absolute ("Readability init error: the document URL must be absolute") and a page
// past the bounds above ("Page too large to extract: ..."). Runs on the calling thread once an
// extraction slot is free; calls on different threads share nothing else.
Result<std::optional<std::string>> extract_article(std::string_view page, std::string_view document_url);

}  // namespace quillpost::article
