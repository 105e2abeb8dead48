// Extractor children: started with posix_spawn and an argument list (no shell), fed over pipes,
// watched through /proc and ended with SIGKILL.
#include "platform/article/extractor_process.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/article/extract.h"
#include "platform/text/charset.h"

extern char** environ;

namespace quillpost::article {
namespace {

// An error text from the child longer than this is no error text of ours.
constexpr std::size_t kMaxErrorText = 4096;
// Neither end sends a URL or a page past this; a length beyond it is garbage.
constexpr std::uint64_t kMaxRequestPart = std::uint64_t{1} << 30;

constexpr std::size_t kRequestHeader = kWireMagic.size() + 4 + 8 + 8;
constexpr std::size_t kAnswerHeader = kWireMagic.size() + 1 + 8;

template <typename T>
void append_raw(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T read_raw(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

bool read_exactly(int fd, char* to, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, to, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    to += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// write(2) on a pipe whose reader is gone raises SIGPIPE, which would end a caller that does not
// ignore it (the program does; a test or a benchmark may not): blocked for this thread, and a
// SIGPIPE it raised taken back before the mask is restored.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t n = ::write(fd, data, size);
  const int err = errno;
  if (n < 0 && err == EPIPE && !was_pending) {
    const timespec no_wait{};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return n;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

std::string os_error(const std::string& what, int err) { return what + ": " + std::strerror(err); }

std::string wait_status_text(int status) {
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "ended with exit status " + std::to_string(WEXITSTATUS(status));
  return "ended (wait status " + std::to_string(status) + ")";
}

// The child's resident size in bytes; 0 when it cannot be read (the child is gone).
std::size_t resident_bytes(int statm) {
  char text[128];
  const ssize_t n = ::pread(statm, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  text[n] = '\0';
  // "size resident shared ...", in pages.
  const char* resident = std::strchr(text, ' ');
  if (resident == nullptr) return 0;
  static const std::size_t page_size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return static_cast<std::size_t>(std::strtoull(resident + 1, nullptr, 10)) * page_size;
}

// The answer in `bytes`, or nullopt when they are not exactly one well-formed answer.
std::optional<Result<std::optional<std::string>>> parse_answer(std::string& bytes) {
  if (bytes.size() < kAnswerHeader || std::string_view(bytes).substr(0, kWireMagic.size()) != kWireMagic)
    return std::nullopt;
  const auto kind = static_cast<AnswerKind>(bytes[kWireMagic.size()]);
  const auto length = read_raw<std::uint64_t>(bytes.data() + kWireMagic.size() + 1);
  if (length != bytes.size() - kAnswerHeader) return std::nullopt;
  bytes.erase(0, kAnswerHeader);
  switch (kind) {
    case AnswerKind::kArticle:
      // The page gets only valid UTF-8, whatever a broken child wrote.
      if (!text::is_valid_utf8(bytes)) bytes = text::make_valid_utf8(bytes);
      return Result<std::optional<std::string>>(std::optional<std::string>(std::move(bytes)));
    case AnswerKind::kNoArticle:
      if (!bytes.empty()) return std::nullopt;
      return Result<std::optional<std::string>>(std::optional<std::string>());
    case AnswerKind::kError:
      if (bytes.empty() || bytes.size() > kMaxErrorText || !text::is_valid_utf8(bytes)) return std::nullopt;
      return Result<std::optional<std::string>>(make_error(std::move(bytes)));
  }
  return std::nullopt;
}

// The size of the whole answer that `bytes` begin, once its header is in; 0 when the header is
// none (which no length matches).
std::optional<std::size_t> answer_size(std::string_view bytes) {
  if (bytes.size() < kAnswerHeader) return std::nullopt;
  if (bytes.substr(0, kWireMagic.size()) != kWireMagic) return 0;
  const auto length = read_raw<std::uint64_t>(bytes.data() + kWireMagic.size() + 1);
  if (length > kMaxRequestPart) return 0;
  return kAnswerHeader + static_cast<std::size_t>(length);
}

// The extractor program that came with this one: installed beside it, or in the build tree for
// the program, its tools, tests and benchmarks there.
ExtractorProgram installed_extractor() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::optional<std::string> path;
  if (n > 0) {
    path = find_extractor_program(std::string_view(exe, static_cast<std::size_t>(n)),
                                  QUILLPOST_EXTRACTOR_FROM_BIN_DIR, QUILLPOST_BUILD_DIR,
                                  QUILLPOST_EXTRACTOR_IN_BUILD_TREE);
  }
  if (!path) return {};
  return ExtractorProgram{*path, {"quillpost-extract"}};
}

}  // namespace

// Never destroyed, as the queue: detached workers may still extract at exit.
ExtractorChildren& extractor_children() {
  static ExtractorChildren* children =
      new ExtractorChildren(installed_extractor(), kExtractorMemoryBudget, 1);
  return *children;
}

std::optional<ExtractionRequest> read_request(int fd) {
  char header[kRequestHeader];
  if (!read_exactly(fd, header, sizeof header)) return std::nullopt;
  if (std::string_view(header, kWireMagic.size()) != kWireMagic) return std::nullopt;
  ExtractionRequest request;
  request.seconds = read_raw<std::uint32_t>(header + kWireMagic.size());
  const auto url_length = read_raw<std::uint64_t>(header + kWireMagic.size() + 4);
  const auto page_length = read_raw<std::uint64_t>(header + kWireMagic.size() + 12);
  if (url_length > kMaxRequestPart || page_length > kMaxRequestPart) return std::nullopt;
  request.document_url.resize(url_length);
  request.page.resize(page_length);
  if (!read_exactly(fd, request.document_url.data(), url_length) ||
      !read_exactly(fd, request.page.data(), page_length))
    return std::nullopt;
  return request;
}

bool write_answer(int fd, const Result<std::optional<std::string>>& answer) {
  AnswerKind kind = AnswerKind::kNoArticle;
  std::string_view text;
  if (!answer.ok()) {
    kind = AnswerKind::kError;
    text = std::string_view(answer.error()).substr(0, kMaxErrorText);
  } else if (answer->has_value()) {
    kind = AnswerKind::kArticle;
    text = **answer;
  }
  std::string header(kWireMagic);
  header.push_back(static_cast<char>(kind));
  append_raw<std::uint64_t>(header, text.size());
  return write_all(fd, header) && write_all(fd, text);
}

std::optional<std::string> find_extractor_program(std::string_view exe, std::string_view from_bin_dir,
                                                  std::string_view build_dir,
                                                  std::string_view in_build_tree) {
  const std::size_t slash = exe.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string installed = std::string(exe.substr(0, slash + 1)) + std::string(from_bin_dir);
  if (::access(installed.c_str(), X_OK) == 0) return installed;
  // Only a program of the build tree uses the build tree's: an installed one never runs a
  // program that happens to lie where it was built.
  std::string tree(build_dir);
  if (!tree.ends_with('/')) tree.push_back('/');
  if (!build_dir.empty() && exe.starts_with(tree) && ::access(std::string(in_build_tree).c_str(), X_OK) == 0)
    return std::string(in_build_tree);
  return std::nullopt;
}

ExtractorChildren::ExtractorChildren(ExtractorProgram program, std::size_t memory_budget,
                                     std::size_t idle_children)
    : program_(std::move(program)), memory_budget_(memory_budget), idle_children_(idle_children) {}

ExtractorChildren::~ExtractorChildren() {
  std::lock_guard lock(mutex_);
  for (Child& child : idle_) end(child, nullptr);
}

Result<ExtractorChildren::Child> ExtractorChildren::start() {
  if (program_.path.empty()) return make_error("the extractor program is not installed with the program");
  // Close-on-exec on every end, so that a child started meanwhile on another thread holds none
  // of them (a child whose input another process keeps open would never see its end).
  int input[2], output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return make_error(os_error("cannot make a pipe", errno));
  if (::pipe2(output, O_CLOEXEC) != 0) {
    const int err = errno;
    ::close(input[0]);
    ::close(input[1]);
    return make_error(os_error("cannot make a pipe", err));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The program ignores SIGPIPE and its threads may block signals: the child starts with the
  // defaults and a clear mask.
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  for (const std::string& arg : program_.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  Child child;
  const int rc = ::posix_spawn(&child.pid, program_.path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(input[0]);
  ::close(output[1]);
  if (rc != 0) {
    ::close(input[1]);
    ::close(output[0]);
    return make_error(os_error("cannot start " + program_.path, rc));
  }
  child.to_child = input[1];
  child.from_child = output[0];
  set_nonblocking(child.to_child);
  set_nonblocking(child.from_child);
  // A larger pipe takes a page in fewer turns; the system's limit may refuse it, which is fine.
  ::fcntl(child.to_child, F_SETPIPE_SZ, 1 << 20);
  const std::string statm = "/proc/" + std::to_string(child.pid) + "/statm";
  child.statm = ::open(statm.c_str(), O_RDONLY | O_CLOEXEC);
  return child;
}

void ExtractorChildren::end(Child& child, int* status) {
  ::kill(child.pid, SIGKILL);
  int s = 0;
  pid_t r;
  while ((r = ::waitpid(child.pid, &s, 0)) < 0 && errno == EINTR) {
  }
  if (status) *status = r == child.pid ? s : 0;
  close_fd(child.to_child);
  close_fd(child.from_child);
  close_fd(child.statm);
}

std::optional<ExtractorChildren::Child> ExtractorChildren::take_idle() {
  std::lock_guard lock(mutex_);
  while (!idle_.empty()) {
    Child child = idle_.back();
    idle_.pop_back();
    // An idle child writes nothing and has not ended; one that did (killed from outside, or one
    // that a fork copied from another process, so no child of this one) is dropped.
    pollfd output{child.from_child, POLLIN, 0};
    if (::poll(&output, 1, 0) == 0 && ::waitpid(child.pid, nullptr, WNOHANG) == 0) return child;
    if (::waitpid(child.pid, nullptr, WNOHANG) == 0) {
      end(child, nullptr);
    } else {
      close_fd(child.to_child);
      close_fd(child.from_child);
      close_fd(child.statm);
    }
  }
  return std::nullopt;
}

bool ExtractorChildren::keep(const Child& child) {
  std::lock_guard lock(mutex_);
  if (idle_.size() >= idle_children_) return false;
  idle_.push_back(child);
  return true;
}

void ExtractorChildren::start_idle() {
  std::lock_guard lock(mutex_);
  while (idle_.size() < idle_children_) {
    Result<Child> child = start();
    if (!child) return;
    idle_.push_back(*child);
  }
}

ChildOutcome ExtractorChildren::run(std::string_view page, std::string_view document_url,
                                    runtime::Clock& clock, runtime::TimePoint deadline) {
  std::optional<Child> idle = take_idle();
  const bool reused = idle && idle->pages > 0;
  if (!idle) {
    Result<Child> started = start();
    if (!started) {
      ChildOutcome outcome;
      outcome.failure = started.error();
      return outcome;
    }
    idle = *started;
  }
  ChildOutcome outcome = serve(*idle, page, document_url, clock, deadline);
  // What an earlier page left in a child counts towards its budget: a page is refused for its
  // size only by a fresh child.
  if (outcome.kind == ChildOutcome::Kind::kOverBudget && reused) {
    Result<Child> fresh = start();
    if (fresh) outcome = serve(*fresh, page, document_url, clock, deadline);
  }
  return outcome;
}

ChildOutcome ExtractorChildren::serve(Child child, std::string_view page, std::string_view document_url,
                                      runtime::Clock& clock, runtime::TimePoint deadline) {
  ChildOutcome outcome;
  // A child that is ended is replaced at once, so that the next page finds one ready.
  auto end_and_replace = [&](int* status = nullptr) {
    end(child, status);
    start_idle();
  };

  const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - clock.now()).count();
  std::string header(kWireMagic);
  // The child's own alarm ends it a little after the deadline should this process be gone.
  append_raw<std::uint32_t>(header, static_cast<std::uint32_t>(std::clamp<long long>(left + 2, 1, 1 << 30)));
  append_raw<std::uint64_t>(header, document_url.size());
  append_raw<std::uint64_t>(header, page.size());
  std::string_view parts[] = {header, document_url, page};
  std::size_t part = 0;
  bool stopped_reading = false;

  std::string answer;
  bool answer_ended = false;  // the child closed its output
  for (;;) {
    // An answer in hand is the call's answer: once it has written it the child makes the next
    // page's engine, which may take it past its budget (or the clock past the deadline) before
    // this turn looks again.
    if (std::optional<std::size_t> whole = answer_size(answer); whole && answer.size() >= *whole) {
      std::optional<Result<std::optional<std::string>>> parsed;
      if (answer.size() == *whole) parsed = parse_answer(answer);
      if (!parsed) {
        end_and_replace();
        outcome.failure = "the extractor's answer is malformed";
        return outcome;
      }
      outcome.kind = ChildOutcome::Kind::kAnswered;
      outcome.answer = std::move(*parsed);
      // Kept for the next page while it holds little; memory a page made it take is not given
      // back to the system.
      // A child that left part of its page unread would read it as the next page's.
      ++child.pages;
      if (part < std::size(parts) || resident_bytes(child.statm) > kKeptChildResident || !keep(child))
        end_and_replace();
      return outcome;
    }
    if (clock.now() >= deadline) {
      end_and_replace();
      outcome.kind = ChildOutcome::Kind::kTimedOut;
      return outcome;
    }
    if (resident_bytes(child.statm) > memory_budget_) {
      end_and_replace();
      outcome.kind = ChildOutcome::Kind::kOverBudget;
      return outcome;
    }
    if (answer_ended) {
      // No answer: how the child ended tells what went wrong.
      int s = 0;
      const pid_t r = ::waitpid(child.pid, &s, WNOHANG);
      if (r == child.pid || (r < 0 && errno == ECHILD)) {
        // Reaped here (or elsewhere): not to be signalled again.
        close_fd(child.to_child);
        close_fd(child.from_child);
        close_fd(child.statm);
        start_idle();
        const int status = r == child.pid ? s : 0;
        if (status != 0)
          outcome.failure = "the extractor " + wait_status_text(status);
        else
          outcome.failure = answer.empty() ? "the extractor ended without an answer"
                                           : "the extractor's answer is malformed";
        return outcome;
      }
    }

    pollfd fds[2];
    nfds_t count = 0;
    if (!answer_ended) fds[count++] = {child.from_child, POLLIN, 0};
    if (part < std::size(parts) && !stopped_reading) fds[count++] = {child.to_child, POLLOUT, 0};
    const int ready = ::poll(fds, count, static_cast<int>(kChildWatchInterval.count()));
    if (ready <= 0) continue;

    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == child.to_child) {
        while (part < std::size(parts) && !stopped_reading) {
          if (parts[part].empty()) {
            ++part;
            continue;
          }
          const ssize_t n = write_without_sigpipe(child.to_child, parts[part].data(), parts[part].size());
          if (n < 0) {
            // The child stopped reading: it answers or ends, and either is seen above.
            if (errno != EAGAIN && errno != EINTR) stopped_reading = true;
            break;
          }
          parts[part].remove_prefix(static_cast<std::size_t>(n));
        }
      } else {
        char buffer[64 * 1024];
        for (;;) {
          const ssize_t n = ::read(child.from_child, buffer, sizeof buffer);
          if (n > 0) {
            // No child within its budget can write more than its budget holds.
            if (answer.size() + static_cast<std::size_t>(n) > memory_budget_ + kAnswerHeader) {
              end_and_replace();
              outcome.failure = "the extractor's answer is too long";
              return outcome;
            }
            answer.append(buffer, static_cast<std::size_t>(n));
            continue;
          }
          if (n == 0 || (errno != EAGAIN && errno != EINTR)) answer_ended = true;
          break;
        }
      }
    }
  }
}

}  // namespace quillpost::article
