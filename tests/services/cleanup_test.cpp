// Retention cleanup: the cutoff arithmetic, what one run deletes and logs, and the task's schedule
// on a fake clock.
#include "services/cleanup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/log.h"
#include "store/sqlite.h"
#include "support/log_capture.h"
#include "support/seed.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace quillpost::services {
namespace {

using namespace std::chrono_literals;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(RetentionCutoff, ExactBelowTheBoundAndSaturatingBeyondIt) {
  struct Case {
    std::int64_t now, days, cutoff;
  } cases[] = {
      {1'700'000'000, 1, 1'700'000'000 - 86400},
      {1'700'000'000, 30, 1'700'000'000 - 30 * 86400},
      {0, kMax / 86400, -(kMax / 86400) * 86400},
      {0, kMax / 86400 + 1, kMin},
      {1'700'000'000, kMax, kMin},
      {kMin + 86399, 1, kMin},  // a time so early that the cutoff would leave the range
  };
  for (const auto& c : cases) EXPECT_EQ(retention_cutoff(c.now, c.days), c.cutoff) << c.now << " " << c.days;
}

using test::LogCapture;

class RunCleanup : public ::testing::Test {
 protected:
  void SetUp() override { test::seed_feed(*db, "f1"); }
  void retention(const std::string& value) {
    test::seed_sql(*db,
                   "INSERT OR REPLACE INTO settings VALUES ('cleanup_older_than_days', '" + value + "')");
  }
  std::vector<std::string> remaining() {
    std::vector<std::string> ids;
    auto guard = db->lock();
    store::Statement stmt(guard, "SELECT id FROM entries ORDER BY id");
    while (stmt.step()) ids.push_back(*stmt.text(0));
    return ids;
  }
  store::DbHandle db = test::fresh_database();
  LogCapture logs;
};

TEST_F(RunCleanup, StrictCutoffSparesStarredAndUndatedAndIgnoresReadState) {
  retention("1");
  // Far from the real time, so only the injected clock can decide the boundary.
  runtime::FakeClock clock;
  const std::int64_t now = 1'234'567'890;
  clock.set_unix_seconds(now);
  test::seed_entry(*db, {.id = "at-cutoff", .feed_id = "f1", .published_at = now - 86400});
  test::seed_entry(*db, {.id = "old", .feed_id = "f1", .published_at = now - 86401});
  test::seed_entry(*db, {.id = "old-read", .feed_id = "f1", .published_at = now - 86401, .has_read = 1});
  test::seed_entry(*db, {.id = "old-starred", .feed_id = "f1", .published_at = 0, .starred = 1});
  test::seed_entry(*db, {.id = "undated", .feed_id = "f1", .published_at = std::nullopt});
  EXPECT_EQ(run_cleanup(*db, clock), 2u);
  EXPECT_EQ(remaining(), (std::vector<std::string>{"at-cutoff", "old-starred", "undated"}));
  auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("quillpost_lib::services::cleanup"), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("[Cleanup] Deleted 2 entries older than 1 days"), std::string::npos)
      << records[0];

  // A second later the boundary entry is old too.
  clock.advance(1s);
  EXPECT_EQ(run_cleanup(*db, clock), 1u);
  EXPECT_EQ(remaining(), (std::vector<std::string>{"old-starred", "undated"}));
}

TEST_F(RunCleanup, NoRetentionDeletesNothing) {
  test::seed_entry(*db, {.id = "ancient", .feed_id = "f1", .published_at = 0});
  for (const char* value : {"", "0", "-3", "seven"}) {
    retention(value);
    EXPECT_EQ(run_cleanup(*db), 0u) << value;
  }
  test::seed_sql(*db, "DELETE FROM settings");
  EXPECT_EQ(run_cleanup(*db), 0u);
  retention("30");  // nothing old enough: no record either
  test::seed_sql(*db, "UPDATE entries SET published_at = unixepoch()");
  EXPECT_EQ(run_cleanup(*db), 0u);
  EXPECT_EQ(remaining().size(), 1u);
  EXPECT_TRUE(logs.records().empty());
}

TEST_F(RunCleanup, AFailureIsLoggedAndCountsAsZero) {
  retention("1");
  test::seed_entry(*db, {.id = "old", .feed_id = "f1", .published_at = 0});
  test::seed_sql(*db, "CREATE TRIGGER keep BEFORE DELETE ON entries BEGIN SELECT RAISE(ABORT, 'kept'); END");
  EXPECT_EQ(run_cleanup(*db), 0u);
  auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("ERROR"), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("[Cleanup] Error: kept"), std::string::npos) << records[0];
}

TEST(CleanupTask, FirstRunsAfterSixtySecondsThenDaily) {
  // The task never returns; it owns its clock and database handle for the rest of the test
  // program, and the directory goes at the end of the test (the open file lives on unlinked).
  test::TempDir dir;
  auto db = test::open_test_database(dir.file("quillpost.db"));
  auto clock = std::make_shared<runtime::FakeClock>();
  test::seed_feed(*db, "f1");
  test::seed_sql(*db, "INSERT INTO settings VALUES ('cleanup_older_than_days', '1')");
  test::seed_entry(*db, {.id = "old", .feed_id = "f1", .published_at = 0});
  auto count = [&] { return test::query_int(*db, "SELECT COUNT(*) FROM entries"); };

  std::thread([db, clock] { cleanup_task(db, *clock); }).detach();
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(59s);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(count(), 1);
  clock->advance(1s);
  ASSERT_TRUE(clock->wait_for_sleepers(1));  // asleep towards the next day
  EXPECT_EQ(count(), 0);

  test::seed_entry(*db, {.id = "old-2", .feed_id = "f1", .published_at = 0});
  clock->advance(86399s);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(count(), 1);
  clock->advance(1s);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(count(), 0);
}

}  // namespace
}  // namespace quillpost::services
