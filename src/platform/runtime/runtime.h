// The asynchronous runtime: detached tasks on a pool of worker threads, and the timers that the
// background tasks use. Tasks may block (database lock, network, sleep); the pool then grows, so a
// blocked task never keeps another from starting.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/runtime/clock.h"

namespace quillpost::runtime {

using Task = std::function<void()>;

class Runtime {
 public:
  // `idle_workers`: how many idle threads are kept waiting for work; more are started on demand
  // and end again after a while without work.
  explicit Runtime(std::size_t idle_workers = 2);
  // Waits for the running tasks to end. The shared runtime is never destroyed.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process-wide runtime, created on first use.
  static Runtime& shared();

  // Starts the task; nobody waits for it.
  void spawn(Task task);

 private:
  void worker();

  std::mutex mu_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::deque<Task> queue_;
  std::size_t keep_idle_;
  std::size_t idle_ = 0;
  std::size_t live_ = 0;
  bool stopping_ = false;
};

// Runs the task on the shared runtime, detached.
inline void spawn(Task task) { Runtime::shared().spawn(std::move(task)); }

inline void sleep_for(Clock& clock, Duration d) { clock.sleep_until(clock.now() + d); }

// A repeating timer on a monotonic clock. The first tick is due when the timer is made; each
// later one a period after the previous deadline, so ticks missed while the owner was busy fire
// back to back until the schedule has caught up.
class Interval {
 public:
  Interval(Clock& clock, Duration period) : clock_(clock), period_(period), next_(clock.now()) {}
  // Waits for the next deadline.
  void tick() {
    clock_.sleep_until(next_);
    next_ += period_;
  }

 private:
  Clock& clock_;
  Duration period_;
  TimePoint next_;
};

// The schedule of both background tasks: sleep `first_delay`, run, then run on every tick of an
// Interval of `period` (whose first tick is at once). Never returns.
[[noreturn]] void run_on_schedule(Clock& clock, Duration first_delay, Duration period,
                                  const std::function<void()>& job);

}  // namespace quillpost::runtime
