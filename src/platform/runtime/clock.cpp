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
};
}  // namespace

Clock& system_clock() {
  static SteadyClock clock;
  return clock;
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
