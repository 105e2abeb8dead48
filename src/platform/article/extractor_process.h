// Extraction in a child process: the page goes to the extractor program (src/extractor/) over one
// pipe and its answer comes back over another, while the caller watches the child's resident
// memory and the call's deadline and ends the child at either. What a page makes the parser and
// the engine build, and how long a regular expression runs, then bound only that child. Memory is
// watched rather than limited with setrlimit: the engine reserves far more address space than
// it ever uses.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/runtime/clock.h"

namespace quillpost::article {

// How often a working child's resident memory and the deadline are looked at. An engine grows by
// a few megabytes in that time at the most, which the budget's headroom takes.
inline constexpr std::chrono::milliseconds kChildWatchInterval{2};

// A child that holds more than this once it has answered is ended rather than kept for the next
// page: the memory a page made it take stays with it. Ordinary long pages stay below it, so the
// next one finds a child whose engine and memory are warm.
inline constexpr std::size_t kKeptChildResident = 192u << 20;

// The wire format, both ways. A request: kWireMagic, the seconds the child may take at the most
// (u32), the lengths of the document URL and of the page (u64 each), then their bytes. An
// answer: kWireMagic, an AnswerKind, the length of its text (u64), then the text. Integers are
// in the byte order of the machine: both ends are the same build.
inline constexpr std::string_view kWireMagic = "QPX1";
enum class AnswerKind : char { kArticle = 'A', kNoArticle = 'N', kError = 'E' };

struct ExtractionRequest {
  std::uint32_t seconds = 0;
  std::string document_url;
  std::string page;
};

// The child's ends, on blocking descriptors. nullopt: the input ended early or is no request.
std::optional<ExtractionRequest> read_request(int fd);
bool write_answer(int fd, const Result<std::optional<std::string>>& answer);

// The extractor program of the program whose executable is `exe` (as /proc/self/exe names it):
// installed at `from_bin_dir` relative to the executable's folder, or, for an executable inside
// `build_dir`, the build tree's own at `in_build_tree`. nullopt when there is none.
std::optional<std::string> find_extractor_program(std::string_view exe, std::string_view from_bin_dir,
                                                  std::string_view build_dir, std::string_view in_build_tree);

// A program to start for each extraction: its path and its whole argument list (argv[0] first).
struct ExtractorProgram {
  std::string path;
  std::vector<std::string> args;
};

// How one extraction in a child ended.
struct ChildOutcome {
  enum class Kind { kAnswered, kTimedOut, kOverBudget, kFailed };
  Kind kind = Kind::kFailed;
  Result<std::optional<std::string>> answer = std::optional<std::string>();  // the child's, kAnswered
  std::string failure;  // kFailed: what went wrong, for the error text
};

// Starts and watches extractor children. A child answers one page at a time, each with an engine
// of its own; after a page it is kept for the next one while it holds little (kKeptChildResident)
// and ended otherwise, and up to `idle_children` children are kept started and waiting, which
// saves a call the start of a program and of its engine. Calls on several threads run side by
// side, each in a child of its own.
class ExtractorChildren {
 public:
  // `memory_budget`: the resident size past which a child is ended.
  ExtractorChildren(ExtractorProgram program, std::size_t memory_budget, std::size_t idle_children);
  ExtractorChildren(const ExtractorChildren&) = delete;
  ExtractorChildren& operator=(const ExtractorChildren&) = delete;
  ~ExtractorChildren();

  // Sends `page` (markup as html::bound_markup gives it) to a child and waits for its answer
  // until `clock` reaches `deadline`. By its return the child is ended and reaped, or idle.
  ChildOutcome run(std::string_view page, std::string_view document_url, runtime::Clock& clock,
                   runtime::TimePoint deadline);

  std::size_t memory_budget() const { return memory_budget_; }

 private:
  struct Child {
    pid_t pid = -1;
    int to_child = -1;
    int from_child = -1;
    int statm = -1;  // the child's /proc/<pid>/statm, for its resident size
    int pages = 0;   // answered so far
  };
  Result<Child> start();
  // Sends the page to `child` and waits for its answer; the child is ended or kept by the return.
  ChildOutcome serve(Child child, std::string_view page, std::string_view document_url, runtime::Clock& clock,
                     runtime::TimePoint deadline);
  static void end(Child& child, int* status);
  std::optional<Child> take_idle();
  bool keep(const Child& child);
  void start_idle();

  const ExtractorProgram program_;
  const std::size_t memory_budget_;
  const std::size_t idle_children_;
  std::mutex mutex_;
  std::vector<Child> idle_;
};

// The program's own: the extractor program installed with it (find_extractor_program from
// /proc/self/exe), kExtractorMemoryBudget, one idle child.
ExtractorChildren& extractor_children();

}  // namespace quillpost::article
