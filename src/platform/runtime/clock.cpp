// The steady clock and the test clock.
#include "platform/runtime/clock.h"

#include <iterator>
#include <thread>

namespace quillpost::runtime {

namespace {
class SteadyClock : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void sleep_until(TimePoint deadline) override { std::this_thread::sleep_until(deadline); }
  std::int64_t unix_seconds() override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};
}  // namespace

// Never destroyed, like the runtime: detached workers may still read the time while static
// objects are being destroyed at exit.
Clock& system_clock() {
  static SteadyClock* clock = new SteadyClock();
  return *clock;
}

TimePoint FakeClock::now() {
  std::lock_guard lock(mu_);
  return now_;
}

void FakeClock::sleep_until(TimePoint deadline) {
  std::unique_lock lock(mu_);
  if (now_ >= deadline) return;
  auto it = deadlines_.insert(deadline);
  cv_.notify_all();
  cv_.wait(lock, [&] { return now_ >= deadline; });
  deadlines_.erase(it);
  cv_.notify_all();
}

std::int64_t FakeClock::unix_seconds() {
  std::lock_guard lock(mu_);
  return std::chrono::floor<std::chrono::seconds>(now_.time_since_epoch() + unix_offset_).count();
}

void FakeClock::set_unix_seconds(std::int64_t seconds) {
  std::lock_guard lock(mu_);
  unix_offset_ = std::chrono::seconds(seconds) - now_.time_since_epoch();
}

void FakeClock::advance(Duration by) {
  std::lock_guard lock(mu_);
  now_ += by;
  cv_.notify_all();
}

bool FakeClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return pending_locked() >= count; });
}

std::size_t FakeClock::sleepers() {
  std::lock_guard lock(mu_);
  return pending_locked();
}

std::size_t FakeClock::pending_locked() const {
  return static_cast<std::size_t>(std::distance(deadlines_.upper_bound(now_), deadlines_.end()));
}

}  // namespace quillpost::runtime
