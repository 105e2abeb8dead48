// Shared store queries on a real database: retention text rule, entry ids, the entry upsert,
// subscription order, and the strict column reads.
#include "store/queries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <thread>

#include "platform/ids.h"
#include "support/seed.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace quillpost::store {
namespace {

using test::query_int;
using test::query_text;

TEST(RetentionDays, TextRule) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> days;
  } cases[] = {
      {"7", 7},
      {"+7", 7},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"0", {}},
      {"-3", {}},
      {"", {}},
      {"+", {}},
      {"-", {}},
      {" 7", {}},
      {"7 ", {}},
      {"7.5", {}},
      {"seven", {}},
      {"+-7", {}},
      {"9223372036854775808", {}},
      {"-0", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_retention_days(c.text), c.days) << '"' << c.text << '"';
}

TEST(RetentionDays, ReadsTheSettingAndSwallowsErrors) {
  auto db = test::fresh_database();
  EXPECT_EQ(retention_days(db->lock()), std::nullopt);
  test::seed_sql(*db, "INSERT INTO settings VALUES ('cleanup_older_than_days', '30')");
  EXPECT_EQ(retention_days(db->lock()), 30);
  test::seed_sql(*db, "UPDATE settings SET value = X'3330'");  // a blob, not text: unreadable
  EXPECT_EQ(retention_days(db->lock()), std::nullopt);
  EXPECT_FALSE(read_setting(db->lock(), kRetentionSetting).ok());
}

TEST(EntryId, KeyIsTheFirstNonEmptyOfUrlTitleTimeContent) {
  struct Case {
    EntryFields entry;
    const char* key;
  } cases[] = {
      {{.title = "T", .url = "http://a/1", .content = "C", .published_at = 5}, "http://a/1"},
      {{.title = "T", .url = "", .content = "C", .published_at = 5}, "T"},
      {{.title = "", .url = std::nullopt, .content = "C", .published_at = -5}, "-5"},
      {{.title = std::nullopt, .url = "", .content = "C"}, "C"},
      {{}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(entry_id("f1", c.entry), ids::sha1_hex(std::string("f1:") + c.key)) << c.key;
  // The feed id is part of the text: one item in two feeds has two ids.
  EXPECT_NE(entry_id("f1", cases[0].entry), entry_id("f2", cases[0].entry));
}

class Upsert : public ::testing::Test {
 protected:
  void SetUp() override { test::seed_feed(*db, "f1"); }
  Result<std::uint64_t> upsert(std::vector<EntryFields> entries, const std::string& feed = "f1") {
    return upsert_entries(db->lock(), feed, entries);
  }
  DbHandle db = test::fresh_database();
};

TEST_F(Upsert, SameUrlTwiceIsOneRowWithTheLaterValues) {
  auto n = upsert({{.title = "first", .url = "http://a/1"}, {.title = "second", .url = "http://a/1"}});
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM entries"), 1);
  EXPECT_EQ(query_text(*db, "SELECT title FROM entries"), "second");
}

TEST_F(Upsert, LinklessItemsKeepOneRowEachAcrossRefreshes) {
  std::vector<EntryFields> items{
      {.title = "a"}, {.title = "b"}, {.content = "only content"}, {.published_at = 9}};
  ASSERT_TRUE(upsert(items).ok());
  ASSERT_TRUE(upsert(items).ok());
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM entries"), 4);
}

TEST_F(Upsert, RefreshKeepsFlagsAndSavedArticle) {
  ASSERT_TRUE(upsert({{.title = "old", .url = "u"}}).ok());
  test::seed_sql(*db,
                 "UPDATE entries SET has_read = 1, starred = 1, readable_content = 'saved', fetched_at = 7");
  ASSERT_TRUE(upsert({{.title = "new", .url = "u"}}).ok());
  EXPECT_EQ(
      query_text(*db, "SELECT title || has_read || starred || readable_content || fetched_at FROM entries"),
      "new11saved7");
}

TEST_F(Upsert, AFailureStoresNothing) {
  // A trigger fails the second insert.
  test::seed_sql(*db,
                 "CREATE TRIGGER no_b BEFORE INSERT ON entries WHEN NEW.title = 'b' "
                 "BEGIN SELECT RAISE(ABORT, 'refused b'); END");
  auto n = upsert({{.title = "a"}, {.title = "b"}});
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error(), "refused b");
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM entries"), 0);
  // The connection is usable again (no transaction left open).
  EXPECT_TRUE(upsert({{.title = "a"}}).ok());
}

TEST_F(Upsert, EmptyListAndUnknownFeed) {
  auto n = upsert({});
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 0u);
  EXPECT_EQ(upsert({{.title = "x"}}, "no-such-feed").error(), "FOREIGN KEY constraint failed");
}

TEST(Subscriptions, InsertGoesLastInItsGroupAndListOrdersUncategorisedLast) {
  auto db = test::fresh_database();
  test::seed_feed(*db, "f1");
  test::seed_category(*db, "c1", "One", 1);
  test::seed_category(*db, "c2", "Two", 2);
  test::seed_subscription(*db, "s-c2", "f1", "c2", 4);
  test::seed_subscription(*db, "s-none", "f1", std::nullopt, 9);
  auto guard = db->lock();
  auto empty_cat = insert_subscription(guard, "f1", std::string("c1"));
  auto after_four = insert_subscription(guard, "f1", std::string("c2"));
  auto uncategorised = insert_subscription(guard, "f1", std::nullopt);
  ASSERT_TRUE(empty_cat.ok() && after_four.ok() && uncategorised.ok());
  auto subs = list_subscriptions(guard);
  ASSERT_TRUE(subs.ok()) << subs.error();
  std::vector<std::pair<std::string, std::int32_t>> got;
  for (const auto& s : *subs) got.emplace_back(s.category_id.value_or("-"), s.sort_order);
  std::vector<std::pair<std::string, std::int32_t>> want{
      {"c1", 1}, {"c2", 4}, {"c2", 5}, {"-", 9}, {"-", 10}};
  EXPECT_EQ(got, want);
  EXPECT_EQ((*subs)[0].id, *empty_cat);
  EXPECT_EQ(insert_subscription(guard, "f1", std::string("no-such")).error(),
            "FOREIGN KEY constraint failed");
}

TEST(Subscriptions, OrderWrapsAt32BitsAndStrictReadsFail) {
  auto db = test::fresh_database();
  test::seed_feed(*db, "f1");
  test::seed_subscription(*db, "s1", "f1", std::nullopt, std::numeric_limits<std::int32_t>::max());
  auto id = insert_subscription(db->lock(), "f1", std::nullopt);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(query_int(*db, "SELECT sort_order FROM subscriptions WHERE id = '" + *id + "'"),
            std::numeric_limits<std::int32_t>::min());

  test::seed_sql(*db, "UPDATE subscriptions SET sort_order = NULL WHERE id = 's1'");
  EXPECT_FALSE(list_subscriptions(db->lock()).ok());
  test::seed_sql(*db, "UPDATE subscriptions SET sort_order = 4294967296 WHERE id = 's1'");
  auto subs = list_subscriptions(db->lock());
  ASSERT_FALSE(subs.ok());
  EXPECT_NE(subs.error().find("out of range"), std::string::npos) << subs.error();
}

TEST(FetchStatus, FailureStoresTheTextAndSuccessClearsIt) {
  auto db = test::fresh_database();
  test::seed_feed(*db, "f1");
  ASSERT_TRUE(update_fetch_status(db->lock(), "f1", std::string("Failed to parse feed: x")).ok());
  EXPECT_EQ(query_text(*db, "SELECT fetch_error FROM feeds"), "Failed to parse feed: x");
  EXPECT_GT(query_int(*db, "SELECT last_fetched_at FROM feeds"), 1600000000);
  ASSERT_TRUE(update_fetch_status(db->lock(), "f1", std::nullopt).ok());
  EXPECT_EQ(query_text(*db, "SELECT fetch_error FROM feeds"), "NULL");
  EXPECT_TRUE(update_fetch_status(db->lock(), "unknown", std::nullopt).ok());
}

template <class T>
Status status_of(Result<T> r) {
  if (!r) return std::move(r).take_error();
  return {};
}

// Another connection to the same file (a second window, the runner beside the window) is in the
// middle of a write: every write of ours waits for it under the busy timeout instead of failing
// at once, also one that reads first.
TEST(SecondWriter, EveryWriteWaitsForTheOtherConnection) {
  test::TempDir dir;
  auto ours = test::open_test_database(dir.file("quillpost.db"));
  auto theirs = test::open_test_database(dir.file("quillpost.db"));
  test::seed_feed(*ours, "f");

  const struct {
    const char* name;
    std::function<Status(const DbGuard&)> write;
  } cases[] = {
      {"a transaction that reads, then writes",
       [](const DbGuard& db) {
         return in_transaction(db, [&]() -> Status {
           Statement count(db, "SELECT COUNT(*) FROM feeds");
           if (!count.step()) return make_error(count.error());
           Statement insert(db, "INSERT INTO settings (key, value) VALUES ('k', 'v')");
           return insert.run();
         });
       }},
      {"a category", [](const DbGuard& db) { return status_of(insert_category(db, "News")); }},
      {"a category by name", [](const DbGuard& db) { return status_of(category_named(db, "Other")); }},
      {"a subscription",
       [](const DbGuard& db) { return status_of(insert_subscription(db, "f", std::nullopt)); }},
      {"entries",
       [](const DbGuard& db) {
         const EntryFields e{.title = "t", .url = "https://site.test/e"};
         return status_of(upsert_entries(db, "f", std::span(&e, 1)));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<void> writing;
    std::thread other([&] {
      auto guard = theirs->lock();
      const bool begun = exec(guard,
                              "BEGIN IMMEDIATE; INSERT INTO feeds (id, url) VALUES (hex(randomblob(8)), "
                              "hex(randomblob(8)))")
                             .ok();
      writing.set_value();
      if (!begun) return ADD_FAILURE() << "the other connection could not begin";
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_TRUE(exec(guard, "COMMIT").ok());
    });
    writing.get_future().wait();
    auto st = c.write(ours->lock());
    other.join();
    EXPECT_TRUE(st.ok()) << st.error();
  }
}

}  // namespace
}  // namespace quillpost::store
