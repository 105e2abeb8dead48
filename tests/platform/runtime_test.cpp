// The runtime's tasks and timers: detached tasks run side by side even when they block, and the
// repeating schedule of the background tasks keeps its ticks on a fake clock.
#include "platform/runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillpost::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, BlockedTasksDoNotHoldOthersBack) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> ran;
  Runtime rt(1);  // destroyed first: waits for the tasks
  // More blocking tasks than idle workers: each still starts.
  for (int i = 0; i < 4; ++i) rt.spawn([released] { released.wait(); });
  rt.spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
  release.set_value();
}

TEST(Interval, FirstTickAtOnceThenBurstsMissedTicks) {
  FakeClock clock;
  const TimePoint start = clock.now();
  Interval interval(clock, 10s);
  interval.tick();  // due at creation
  EXPECT_EQ(clock.now(), start);

  clock.advance(35s);  // deadlines at 10, 20 and 30 s have all passed
  for (int i = 0; i < 3; ++i) interval.tick();
  EXPECT_EQ(clock.sleepers(), 0u);

  std::atomic<bool> ticked{false};
  std::thread t([&] {
    interval.tick();  // the next deadline, 40 s, lies ahead
    ticked = true;
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_FALSE(ticked);
  clock.advance(5s);
  t.join();
  EXPECT_TRUE(ticked);
}

// Records the fake time of every run of a schedule.
struct Runs {
  std::mutex mu;
  std::vector<Duration> at;
  std::size_t count() {
    std::lock_guard lock(mu);
    return at.size();
  }
};

TEST(Schedule, DelayThenAtOnceThenEveryPeriodAndCatchesUpAfterAStall) {
  // The task never returns, like the real one: it keeps the clock and the record alive.
  auto clock_ptr = std::make_shared<FakeClock>();
  auto runs_ptr = std::make_shared<Runs>();
  FakeClock& clock = *clock_ptr;
  Runs& runs = *runs_ptr;
  const TimePoint start = clock.now();
  std::thread([clock_ptr, runs_ptr, start] {
    run_on_schedule(*clock_ptr, 60s, 86400s, [&] {
      std::lock_guard lock(runs_ptr->mu);
      runs_ptr->at.push_back(clock_ptr->now() - start);
    });
  }).detach();

  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(runs.count(), 0u);
  clock.advance(59s);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(runs.count(), 0u);
  clock.advance(1s);
  ASSERT_TRUE(clock.wait_for_sleepers(1));  // asleep again after two runs
  EXPECT_EQ(runs.count(), 2u);

  clock.advance(86400s);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(runs.count(), 3u);

  // Three periods pass while the task waits: the three missed ticks run back to back.
  clock.advance(3 * 86400s);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  std::lock_guard lock(runs.mu);
  const std::vector<Duration> expected{
      60s, 60s, 86460s, 4 * 86400s + 60s, 4 * 86400s + 60s, 4 * 86400s + 60s};
  EXPECT_EQ(runs.at, expected);
}

}  // namespace
}  // namespace quillpost::runtime
