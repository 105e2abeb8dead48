// Readability-style article extraction: the pinned extractor package run in a fresh JavaScript
// context per call, over the page re-serialised by the HTML5 parser, both in a child process of
// their own (the extractor program), whose memory and time this process bounds.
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

// The parse and the engine run in an extractor child that is ended once its resident size passes
// kExtractorMemoryBudget or the call's time is up, whatever the page holds: that is the bound.
// The budget is the estimate's ceiling below and what a child holds before any page (about 30 MB:
// the engine and its scripts), so a page that the estimate lets through is not refused for the
// child's own size; two extractions at once stay under 600 MB besides the program.
// An estimate made on the markup refuses the pages that are sure to pass it before anything
// runs: the engine holds about a kilobyte per element (twice that deep in the tree), a few per
// text node and half a kilobyte per attribute, besides a dozen bytes per byte of markup (measured
// on real and hostile pages in bench/article_bench.cpp). A page is extracted only while that
// estimate stays within kMaxExtractionMemory, measured on the markup before the parse and on the
// parsed tree before the engine runs; the parser's own tree is held to kMaxParseTreeBytes.
inline constexpr std::size_t kMaxExtractionMemory = 256u << 20;
inline constexpr std::size_t kMaxParseTreeBytes = 128u << 20;
#if defined(__SANITIZE_ADDRESS__)
// A sanitizer's shadow memory and quarantine make a process three to four times larger; such a
// build looks for memory faults, not for these figures.
inline constexpr std::size_t kExtractorMemoryBudget = 4 * (280u << 20);
#else
inline constexpr std::size_t kExtractorMemoryBudget = 280u << 20;
#endif
inline constexpr std::size_t kMaxConcurrentExtractions = 2;
// An extraction still waiting, or still running, this long after its page arrived is answered
// with an error (its child is ended): the reader has long shown the feed's own text by then.
inline constexpr runtime::Duration kExtractionTimeLimit = std::chrono::seconds(20);

// The estimate of what the engine holds for a page of `size`, in bytes.
std::size_t extraction_memory(const html::MarkupSize& size);
// The error texts of a page whose estimate passes kMaxExtractionMemory, and of one whose parsed
// tree passes kMaxParseTreeBytes.
std::string too_large(const html::MarkupSize& size);
std::string parsed_tree_too_large();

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
// removed; nullopt when the page yields no article, for whatever reason the extractor gives.
// Errors: a document URL that is not absolute ("Readability init error: the document URL must be
// absolute"), a page past the bounds above ("Page too large to extract: ..."), a turn whose
// deadline passed before the extractor answered ("Article extraction took too long: ...") and an
// extractor program that could not be started or ended without an answer ("Article extraction
// failed: ..."). Blocks the calling thread until its turn comes and the child answers.
Result<std::optional<std::string>> extract_article(std::string_view page, std::string_view document_url,
                                                   const ExtractionTurn& turn);
// The same as the latest call, with kExtractionTimeLimit from now on the steady clock.
Result<std::optional<std::string>> extract_article(std::string_view page, std::string_view document_url);

}  // namespace quillpost::article
