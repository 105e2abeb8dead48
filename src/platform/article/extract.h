// Readability-style article extraction: the pinned extractor package run in a fresh JavaScript
// context per call, over the page re-serialised by the HTML5 parser.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/html/markup_bounds.h"
#include "platform/result.h"
#include "platform/runtime/clock.h"

namespace quillpost::article {

// The extractor's engine holds about a kilobyte per element (twice that deep in the tree), a few
// per text node and half a kilobyte per attribute, besides a dozen bytes per byte of markup
// (measured on real and hostile pages in bench/article_bench.cpp). A page is extracted only while
// that estimate stays within kMaxExtractionMemory, measured on the markup before the parse and on
// the parsed tree before the engine runs; the parser's own tree is held to kMaxParseTreeBytes.
// With two extractions at once the process then stays under about 600 MB whatever the pages hold.
inline constexpr std::size_t kMaxExtractionMemory = 256u << 20;
inline constexpr std::size_t kMaxParseTreeBytes = 128u << 20;
inline constexpr std::size_t kMaxConcurrentExtractions = 2;
// An extraction still waiting or still being prepared this long after its page arrived is
// answered with an error: the reader has long shown the feed's own text by then.
inline constexpr runtime::Duration kExtractionTimeLimit = std::chrono::seconds(20);

// The estimate of what the engine holds for a page of `size`, in bytes.
std::size_t extraction_memory(const html::MarkupSize& size);

// The extraction slots. The page cannot cancel a call the reader moved past, so waiting calls are
// admitted newest first: the entry the reader is on is the latest call. A call that waits past its
// deadline leaves the queue, so every call is answered.
class ExtractionQueue {
 public:
  explicit ExtractionQueue(std::size_t slots) : slots_(slots) {}
  ExtractionQueue(const ExtractionQueue&) = delete;
  ExtractionQueue& operator=(const ExtractionQueue&) = delete;

  // A call's place, taken when the call starts: a later call gets a higher number.
  std::uint64_t take_number() { return next_number_.fetch_add(1); }
  // Blocks until a slot is free and no waiting call has a higher number; false once `clock`
  // reaches `deadline` first.
  bool acquire(std::uint64_t number, runtime::Clock& clock, runtime::TimePoint deadline);
  void release();

  std::size_t waiting() const;
  std::size_t in_use() const;

 private:
  const std::size_t slots_;
  std::atomic<std::uint64_t> next_number_{0};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::uint64_t> waiting_;
  std::size_t in_use_ = 0;
};

// The queue extract_article waits in.
ExtractionQueue& extraction_queue();

// One call's place in the queue and its deadline on `clock`.
struct ExtractionTurn {
  std::uint64_t number;
  runtime::Clock* clock;
  runtime::TimePoint deadline;
};

// The extractor's test of a document URL: after trimming white space, a scheme, "://" and at
// least one more character, not ending in "://".
bool is_absolute_document_url(std::string_view url);

// The main content of `page` as HTML, with link targets and media sources made absolute against
// `document_url` (links that are only a fragment stay as they are), and `class` attributes
// removed; nullopt when the page yields no article, for whatever reason. Errors: a document URL
// that is not absolute ("Readability init error: the document URL must be absolute"), a page past
// the bounds above ("Page too large to extract: ...") and a turn whose deadline passed before the
// engine finished ("Article extraction took too long: ..."). Runs on the calling thread once its turn
// comes; calls on different threads share nothing else.
Result<std::optional<std::string>> extract_article(std::string_view page, std::string_view document_url,
                                                   const ExtractionTurn& turn);
// The same as the latest call, with kExtractionTimeLimit from now on the steady clock.
Result<std::optional<std::string>> extract_article(std::string_view page, std::string_view document_url);

}  // namespace quillpost::article
