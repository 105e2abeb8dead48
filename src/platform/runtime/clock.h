// Time for the runtime's timers (monotonic) and for the jobs they run (the wall clock's Unix
// seconds). Production code uses the steady and system clocks; tests inject a FakeClock and move
// time by hand, so schedules and cutoffs are decided by the test, without waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
  // The wall clock in whole Unix seconds (UTC), the fraction dropped.
  virtual std::int64_t unix_seconds() = 0;
};

// The process-wide steady clock.
Clock& system_clock();

// Time stands still until advance() moves it; sleepers wake once their deadline is reached. The
// wall clock starts at kStartUnixSeconds (or where set_unix_seconds puts it) and moves with advance().
class FakeClock : public Clock {
 public:
  static constexpr std::int64_t kStartUnixSeconds = 1'700'000'000;

  TimePoint now() override;
  void sleep_until(TimePoint deadline) override;
  std::int64_t unix_seconds() override;

  void advance(Duration by);
  void set_unix_seconds(std::int64_t seconds);
  // Blocks until at least `count` threads sleep towards a deadline still in the future (or the
  // real-time timeout passes; returns false then). Lets a test advance time only once a task is
  // waiting again; a sleeper whose deadline advance() already reached no longer counts.
  bool wait_for_sleepers(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::size_t sleepers();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  TimePoint now_{};
  Duration unix_offset_ = std::chrono::seconds(kStartUnixSeconds);  // wall time at now_ == {}
  std::multiset<TimePoint> deadlines_;                              // of the threads asleep now

  std::size_t pending_locked() const;
};

}  // namespace quillpost::runtime
