// Monotonic time for the runtime's timers. Production code uses the steady clock; tests inject a
// FakeClock and move time by hand, so schedules are checked without waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>

namespace quillpost::runtime {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  // Blocks the calling thread until now() >= deadline.
  virtual void sleep_until(TimePoint deadline) = 0;
};

// The process-wide steady clock.
Clock& system_clock();

// Time stands still until advance() moves it; sleepers wake once their deadline is reached.
class FakeClock : public Clock {
 public:
  TimePoint now() override;
  void sleep_until(TimePoint deadline) override;

  void advance(Duration by);
  // Blocks until at least `count` threads sleep towards a deadline still in the future (or the
  // real-time timeout passes; returns false then). Lets a test advance time only once a task is
  // waiting again; a sleeper whose deadline advance() already reached no longer counts.
  bool wait_for_sleepers(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::size_t sleepers();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  TimePoint now_{};
  std::multiset<TimePoint> deadlines_;  // of the threads asleep now

  std::size_t pending_locked() const;
};

}  // namespace quillpost::runtime
