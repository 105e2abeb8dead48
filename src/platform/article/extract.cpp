// The program's side of extraction: the cheap bounds, the queue, and the extractor program that
// does the parse and runs the engine in a child process (extractor_process.h).
#include "platform/article/extract.h"

#include <chrono>
#include <string>

#include "platform/article/extractor_process.h"
#include "platform/html/markup_bounds.h"

namespace quillpost::article {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_scheme_char(char c) {
  return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

bool is_absolute_document_url(std::string_view url) {
  while (!url.empty() && is_space(url.front())) url.remove_prefix(1);
  while (!url.empty() && is_space(url.back())) url.remove_suffix(1);
  if (url.empty() || !is_alpha(url.front())) return false;
  std::size_t i = 1;
  while (i < url.size() && is_scheme_char(url[i])) ++i;
  constexpr std::string_view kSeparator = "://";
  return url.substr(i, kSeparator.size()) == kSeparator && url.size() > i + kSeparator.size() &&
         !url.ends_with(kSeparator);
}

std::size_t extraction_memory(const html::MarkupSize& size) {
  return size.elements * 1280 + size.deep_elements * 1280 + size.texts * 2560 + size.attributes * 512 +
         size.bytes * 12;
}

bool ExtractionQueue::acquire(std::uint64_t number, runtime::Clock& clock, runtime::TimePoint deadline) {
  // The clock may be a test's, which wakes nobody: the deadline is looked at between short waits.
  constexpr auto kLookAgain = std::chrono::milliseconds(20);
  std::unique_lock lock(mutex_);
  waiting_.insert(number);
  for (;;) {
    if (in_use_ < slots_ && *waiting_.rbegin() == number) {
      waiting_.erase(number);
      ++in_use_;
      changed_.notify_all();  // the next newest may find a slot free as well
      return true;
    }
    if (clock.now() >= deadline) {
      waiting_.erase(number);
      changed_.notify_all();
      return false;
    }
    changed_.wait_for(lock, kLookAgain);
  }
}

void ExtractionQueue::release() {
  {
    std::lock_guard lock(mutex_);
    --in_use_;
  }
  changed_.notify_all();
}

std::size_t ExtractionQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::size_t ExtractionQueue::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

// Never destroyed: extractions run on detached workers that may still wait on it at exit.
ExtractionQueue& extraction_queue() {
  static ExtractionQueue* queue = new ExtractionQueue(kMaxConcurrentExtractions);
  return *queue;
}

namespace {

std::string megabytes(std::size_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

std::string too_long(runtime::Duration limit) {
  return "Article extraction took too long: not done within " +
         std::to_string(std::chrono::round<std::chrono::seconds>(limit).count()) + " s";
}

class Turn {
 public:
  explicit Turn(ExtractionQueue& queue, const ExtractionTurn& turn)
      : queue_(queue), held_(queue.acquire(turn.number, *turn.clock, turn.deadline)) {}
  ~Turn() {
    if (held_) queue_.release();
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  bool held() const { return held_; }

 private:
  ExtractionQueue& queue_;
  bool held_;
};

}  // namespace

std::string too_large(const html::MarkupSize& size) {
  return "Page too large to extract: " + std::to_string(size.elements) + " elements, " +
         std::to_string(size.texts) + " text runs, " + std::to_string(size.attributes) + " attributes and " +
         std::to_string(size.bytes) + " bytes of markup would take about " +
         megabytes(extraction_memory(size)) + " (at most " + megabytes(kMaxExtractionMemory) + ")";
}

std::string parsed_tree_too_large() {
  return "Page too large to extract: its parsed tree takes more than " + megabytes(kMaxParseTreeBytes);
}

Result<std::optional<std::string>> extract_article(std::string_view page, std::string_view document_url,
                                                   const ExtractionTurn& turn) {
  if (!is_absolute_document_url(document_url)) {
    return make_error("Readability init error: the document URL must be absolute");
  }
  const runtime::TimePoint started = turn.clock->now();
  // Measured on the raw markup, before a parser builds a tree of that size.
  const html::BoundedMarkup bounded = html::bound_markup(page);
  if (extraction_memory(bounded.size) > kMaxExtractionMemory) return make_error(too_large(bounded.size));

  Turn slot(extraction_queue(), turn);
  if (!slot.held() || turn.clock->now() >= turn.deadline)
    return make_error(too_long(turn.deadline - started));
  ExtractorChildren& children = extractor_children();
  ChildOutcome outcome = children.run(bounded.text ? std::string_view(*bounded.text) : page, document_url,
                                      *turn.clock, turn.deadline);
  switch (outcome.kind) {
    case ChildOutcome::Kind::kAnswered:
      return std::move(outcome.answer);
    case ChildOutcome::Kind::kTimedOut:
      return make_error(too_long(turn.deadline - started));
    case ChildOutcome::Kind::kOverBudget:
      return make_error("Page too large to extract: extracting it takes more than " +
                        megabytes(children.memory_budget()));
    case ChildOutcome::Kind::kFailed:
      break;
  }
  return make_error("Article extraction failed: " + outcome.failure);
}

Result<std::optional<std::string>> extract_article(std::string_view page, std::string_view document_url) {
  runtime::Clock& clock = runtime::system_clock();
  return extract_article(
      page, document_url,
      ExtractionTurn{extraction_queue().take_number(), &clock, clock.now() + kExtractionTimeLimit});
}

}  // namespace quillpost::article
