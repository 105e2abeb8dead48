// Refreshing feeds against a loopback server: what one refresh stores or records, the retention
// filter, one request per feed and pass, refreshes racing removals and each other, and the
// periodic task's schedule on a fake clock.
#include "services/refresh.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/runtime/clock.h"
#include "platform/text/charset.h"
#include "services/service_settings.h"
#include "store/queries.h"
#include "store/sqlite.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/rss_document.h"
#include "support/seed.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace quillpost::services {
namespace {

using namespace std::chrono_literals;
using test::query_int;
using test::query_text;
using test::RssItem;

constexpr std::int64_t kDay = 86400;

// Releases the requests of a route only once `expected` of them have arrived (or the gate is
// opened), so that two fetches of one feed are surely in flight at the same time.
class Gate {
 public:
  explicit Gate(int expected) : expected_(expected) {}
  void arrive() {
    std::unique_lock lock(mu_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait_for(lock, 10s, [&] { return open_ || arrived_ >= expected_; });
  }
  void wait_arrived(int n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 10s, [&] { return arrived_ >= n; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int expected_;
  int arrived_ = 0;
  bool open_ = false;
};

class RefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto settings = default_service_settings();
    settings.client_options.proxies = http::ProxySettings{};
    settings.client_options.timeout = 10s;
    set_service_settings(settings);
  }

  // A feeds row whose url is the server's path; subscribed `subscriptions` times.
  void add_feed(const std::string& id, const std::string& path, int subscriptions = 1) {
    test::seed_sql(*db, "INSERT INTO feeds (id, url) VALUES ('" + id + "', '" + server.url(path) + "')");
    for (int i = 0; i < subscriptions; ++i) {
      test::seed_subscription(*db, id + "-sub" + std::to_string(i), id, std::nullopt, i);
    }
  }

  std::int64_t entries_of(const std::string& feed_id) {
    return query_int(*db, "SELECT COUNT(*) FROM entries WHERE feed_id = '" + feed_id + "'");
  }

  std::uint64_t refresh(const std::string& feed_id) {
    const auto client = new_http_client();
    auto n = refresh_one_feed(client, db, feed_id);
    EXPECT_TRUE(n.ok()) << n.error();
    return n.ok() ? *n : 0;
  }

  store::DbHandle db = test::fresh_database();
  test::LoopbackServer server;
};

std::string two_items() {
  return test::rss_document(
      "Feed", "https://site.test/",
      {{.title = "one", .link = "https://site.test/1"}, {.title = "two", .link = "https://site.test/2"}});
}

TEST_F(RefreshTest, UnknownFeedAnswersZeroWithoutARequest) {
  EXPECT_EQ(refresh("no-such-feed"), 0u);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(RefreshTest, FailureIsKeptInTheRowUntilTheNextSuccess) {
  add_feed("f", "/feed");
  server.serve("/feed", "<html><body>Not here</body></html>", "text/html", 404);
  EXPECT_EQ(refresh("f"), 0u);
  EXPECT_EQ(query_text(*db, "SELECT substr(fetch_error, 1, 22) FROM feeds"), "Failed to parse feed: ");
  EXPECT_GT(query_text(*db, "SELECT length(fetch_error) FROM feeds"), "22");
  EXPECT_EQ(query_int(*db, "SELECT last_fetched_at IS NOT NULL FROM feeds"), 1);
  EXPECT_EQ(entries_of("f"), 0);

  server.serve("/feed", two_items(), "application/rss+xml");
  EXPECT_EQ(refresh("f"), 2u);
  EXPECT_EQ(query_text(*db, "SELECT fetch_error FROM feeds"), "NULL");
  EXPECT_EQ(entries_of("f"), 2);
  // A refresh writes only the status columns of the feed row.
  EXPECT_EQ(query_text(*db, "SELECT title FROM feeds"), "NULL");
}

TEST_F(RefreshTest, FailureTextWithForeignBytesIsStoredAsValidUtf8) {
  // The feed list reads fetch_error strictly as UTF-8: a server's raw Location bytes in the
  // client's error text must not make every later list_feeds fail.
  add_feed("f", "/feed");
  server.redirect("/feed", "http://bad\xFF\xFEhost/");
  EXPECT_EQ(refresh("f"), 0u);
  const std::string error = query_text(*db, "SELECT fetch_error FROM feeds");
  EXPECT_EQ(error.rfind("Failed to fetch feed: ", 0), 0u) << error;
  EXPECT_TRUE(text::is_valid_utf8(error)) << error;
}

TEST_F(RefreshTest, RetentionSettingDecidesWhichEntriesAreStored) {
  struct Case {
    const char* setting;  // nullptr: no row
    std::int64_t stored;
  } cases[] = {{"7", 2}, {nullptr, 3}, {"", 3}, {"0", 3}, {"-3", 3}, {"seven", 3}};
  const std::int64_t now = test::unix_now();
  server.serve("/feed",
               test::rss_document("Feed", "https://site.test/",
                                  {{.title = "old", .published = now - 8 * kDay},
                                   {.title = "recent", .published = now - 6 * kDay},
                                   {.title = "undated"}}),
               "application/rss+xml");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "absent");
    db = test::fresh_database();
    add_feed("f", "/feed");
    if (c.setting) {
      test::seed_sql(*db,
                     std::string("INSERT INTO settings (key, value) VALUES ('cleanup_older_than_days', '") +
                         c.setting + "')");
    }
    EXPECT_EQ(refresh("f"), static_cast<std::uint64_t>(c.stored));
    EXPECT_EQ(entries_of("f"), c.stored);
    EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM entries WHERE title IN ('recent', 'undated')"), 2);
  }
}

TEST_F(RefreshTest, PassFetchesEverySubscribedFeedOnce) {
  add_feed("a", "/a", 2);
  add_feed("b", "/b", 1);
  add_feed("unsubscribed", "/c", 0);
  for (const char* path : {"/a", "/b", "/c"}) server.serve(path, two_items(), "application/rss+xml");

  ASSERT_TRUE(refresh_all(db).ok());
  EXPECT_EQ(test::wal_bytes(*db), 0u);  // the pass ends with everything in the database file
  EXPECT_EQ(server.hits("/a"), 1);
  EXPECT_EQ(server.hits("/b"), 1);
  EXPECT_EQ(server.hits("/c"), 0);
  EXPECT_EQ(entries_of("a"), 2);
  EXPECT_EQ(entries_of("b"), 2);
}

TEST_F(RefreshTest, FeedRemovedDuringItsFetchStoresNothingAndIsLoggedOnce) {
  test::LogCapture log;
  add_feed("a", "/a");
  add_feed("b", "/b");
  Gate gate(2);  // never reached by one request: opened by the test
  server.on_get("/a", [&](const httplib::Request&, httplib::Response& res) {
    gate.arrive();
    res.set_content(two_items(), "application/rss+xml");
  });
  server.serve("/b", two_items(), "application/rss+xml");

  std::thread pass([&] { EXPECT_TRUE(refresh_all(db).ok()); });
  gate.wait_arrived(1);
  test::seed_sql(*db, "DELETE FROM feeds WHERE id = 'a'");
  gate.open();
  pass.join();

  EXPECT_EQ(entries_of("a"), 0);
  EXPECT_EQ(entries_of("b"), 2);
  const auto lines = log.matching("Feed refresh error for ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ERROR quillpost_lib::services::feed_service] Feed refresh error for a: "),
            std::string::npos)
      << lines[0];
}

TEST_F(RefreshTest, ManualRefreshBesideAPassStoresEachEntryOnce) {
  add_feed("f", "/feed");
  Gate gate(2);
  server.on_get("/feed", [&](const httplib::Request&, httplib::Response& res) {
    gate.arrive();
    res.set_content(two_items(), "application/rss+xml");
  });
  std::thread pass([&] { EXPECT_TRUE(refresh_all(db).ok()); });
  EXPECT_EQ(refresh("f"), 2u);
  pass.join();
  EXPECT_EQ(server.hits("/feed"), 2);
  EXPECT_EQ(entries_of("f"), 2);
}

TEST_F(RefreshTest, ReadAndStarredFlagsSurviveARefresh) {
  add_feed("f", "/feed");
  server.serve("/feed", two_items(), "application/rss+xml");
  refresh("f");
  test::seed_sql(*db, "UPDATE entries SET has_read = 1, starred = 1 WHERE title = 'one'");

  server.serve("/feed",
               test::rss_document("Feed", "https://site.test/",
                                  {{.title = "one, edited", .link = "https://site.test/1"}}),
               "application/rss+xml");
  EXPECT_EQ(refresh("f"), 1u);
  EXPECT_EQ(
      query_text(*db, "SELECT has_read || starred || title FROM entries WHERE url = 'https://site.test/1'"),
      "11one, edited");
}

// What one entry may store: each text cut at a character boundary, an address whole or not at all.
TEST(EntryBound, TextsAreCutAtACharacterBoundaryAndAddressesKeptWholeOrLeftOut) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  const std::string long_link = "https://site.test/" + std::string(kMaxEntryUrlBytes - 18, 'l');
  const struct {
    const char* name;
    std::string content;
    std::size_t kept;  // bytes stored
  } cases[] = {
      {"within the bound", std::string(1000, 'a'), 1000},
      {"exactly the bound", std::string(kMaxEntryContentBytes, 'a'), kMaxEntryContentBytes},
      {"one byte over", std::string(kMaxEntryContentBytes + 1, 'a'), kMaxEntryContentBytes},
      {"a character across the bound", std::string(kMaxEntryContentBytes - 1, 'a') + euro + "tail",
       kMaxEntryContentBytes - 1},
      {"ten megabytes of characters",
       [&] {
         std::string t;
         while (t.size() < 10'000'001) t += euro;
         return t;
       }(),
       kMaxEntryContentBytes - kMaxEntryContentBytes % 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    feed::ParsedEntry e;
    e.content = c.content;
    e.url = long_link;
    const auto bounded = bound_entry(std::move(e));
    ASSERT_TRUE(bounded.content.has_value());
    EXPECT_EQ(bounded.content->size(), c.kept);
    EXPECT_EQ(*bounded.content, c.content.substr(0, c.kept));
    EXPECT_TRUE(text::is_valid_utf8(*bounded.content));
    EXPECT_EQ(bounded.url, long_link);
  }

  feed::ParsedEntry e;
  e.title = std::string(kMaxEntryTitleBytes, 't') + "more";
  e.author = std::string(kMaxEntryAuthorBytes - 1, 'w') + euro;
  e.thumbnail = "data:image/png;base64," + std::string(kMaxEntryThumbnailBytes, 'A');
  e.published_at = 7;
  auto bounded = bound_entry(e);
  EXPECT_EQ(bounded.title, std::string(kMaxEntryTitleBytes, 't'));
  EXPECT_EQ(bounded.author, std::string(kMaxEntryAuthorBytes - 1, 'w'));
  EXPECT_EQ(bounded.thumbnail, std::nullopt);  // a cut address would be a broken picture
  EXPECT_EQ(bounded.published_at, 7);
  EXPECT_EQ(bounded.content, std::nullopt);
  e.thumbnail = "https://site.test/t.png";
  EXPECT_EQ(bound_entry(e).thumbnail, "https://site.test/t.png");
  e.url = long_link + "l";
  EXPECT_EQ(bound_entry(e).url, std::nullopt);  // a cut link leads nowhere
}

// A publisher whose items carry links of megabytes: each is stored without its link, under the
// id of the item as it came, so the next refresh updates the same row.
TEST_F(RefreshTest, AnOversizedLinkIsLeftOutAndTheEntryKeepsItsIdAcrossRefreshes) {
  add_feed("f", "/feed");
  const std::string huge = "https://site.test/" + std::string(1 << 20, 'l');
  server.serve("/feed",
               test::rss_document(
                   "Feed", "https://site.test/",
                   {{.title = "huge", .link = huge}, {.title = "plain", .link = "https://site.test/p"}}),
               "application/rss+xml");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(refresh("f"), 2u);
    EXPECT_EQ(query_text(*db,
                         "SELECT group_concat(title || '=' || ifnull(url, 'NULL'), ' ') FROM "
                         "(SELECT * FROM entries ORDER BY title)"),
              "huge=NULL plain=https://site.test/p");
    EXPECT_EQ(query_text(*db, "SELECT id FROM entries WHERE title = 'huge'"),
              store::entry_id("f", {.url = huge}));
  }
}

// Entry storage of a long feed, straight through store_entries: batches of their own, each one
// transaction under one hold of the lock.
class LongFeedStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    test::seed_feed(*db, "f");
    auto guard = db->lock();
    sqlite3_commit_hook(guard.db(), &LongFeedStorage::count_commit, &commits);
  }
  void TearDown() override { sqlite3_commit_hook(db->lock().db(), nullptr, nullptr); }
  static int count_commit(void* n) {
    ++*static_cast<int*>(n);
    return 0;
  }
  // n entries titled "e<i>" with links of their own, except the ones given a shared link.
  static std::vector<feed::ParsedEntry> entries(std::size_t n) {
    std::vector<feed::ParsedEntry> out(n);
    for (std::size_t i = 0; i < n; ++i) {
      out[i].title = "e" + std::to_string(i);
      out[i].url = "https://site.test/" + std::to_string(i);
    }
    return out;
  }

  store::DbHandle db = test::fresh_database();
  int commits = 0;
};

TEST_F(LongFeedStorage, EveryEntryIsOneRowWhateverTheBatches) {
  const std::size_t n = 3 * kEntryBatch + 7;
  auto list = entries(n);
  list[n - 1].url = list[1].url;  // the same item in the first and the last batch
  list[n - 1].title = "last word";

  auto stored = store_entries(*db, "f", list);
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(*stored, n);  // each entry stored counts, the repeated one twice
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM entries"), static_cast<std::int64_t>(n - 1));
  EXPECT_EQ(query_text(*db, "SELECT title FROM entries WHERE url = 'https://site.test/1'"), "last word");
  EXPECT_EQ(commits, 4);  // the lock was let go after each batch

  // Stored again (the next refresh): still one row per entry.
  commits = 0;
  ASSERT_TRUE(store_entries(*db, "f", entries(n)).ok());
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM entries"), static_cast<std::int64_t>(n));
}

TEST_F(LongFeedStorage, AFailingBatchIsRolledBackAndEndsTheCall) {
  const std::size_t n = 3 * kEntryBatch;
  test::seed_sql(*db, "CREATE TRIGGER refuse BEFORE INSERT ON entries WHEN NEW.title = 'e" +
                          std::to_string(kEntryBatch + 3) + "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  commits = 0;
  auto stored = store_entries(*db, "f", entries(n));
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error(), "refused");
  // The first batch stays, the second is undone whole, the third is never tried.
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM entries"), static_cast<std::int64_t>(kEntryBatch));
  EXPECT_EQ(
      query_int(*db, "SELECT COUNT(*) FROM entries WHERE title = 'e" + std::to_string(kEntryBatch - 1) + "'"),
      1);
  EXPECT_EQ(commits, 1);
}

TEST_F(LongFeedStorage, LargeContentsMakeSmallerBatches) {
  static_assert(kEntryBatchBytes / kMaxEntryContentBytes == 4);
  auto list = entries(9);
  for (auto& e : list) e.content = std::string(kMaxEntryContentBytes, 'x');
  ASSERT_TRUE(store_entries(*db, "f", list).ok());
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM entries"), 9);
  EXPECT_EQ(commits, 3);  // four entries at the content bound fill a batch
}

// An entry's id is worked out from the item as it came, not as it is stored: items whose links,
// or link-less ones whose titles (or contents), differ only past the bound are entries of their own.
TEST_F(LongFeedStorage, ItemsThatDifferOnlyPastABoundAreEntriesOfTheirOwn) {
  std::vector<feed::ParsedEntry> list(6);
  list[0].title = std::string(kMaxEntryTitleBytes, 't') + " one";
  list[1].title = std::string(kMaxEntryTitleBytes, 't') + " two";
  list[2].content = std::string(kMaxEntryContentBytes, 'c') + " one";
  list[3].content = std::string(kMaxEntryContentBytes, 'c') + " two";
  list[4].url = "https://site.test/" + std::string(kMaxEntryUrlBytes, 'u') + "one";
  list[5].url = "https://site.test/" + std::string(kMaxEntryUrlBytes, 'u') + "two";
  ASSERT_TRUE(store_entries(*db, "f", list).ok());
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM entries"), 6);
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM entries WHERE id = '" +
                               store::entry_id("f", {.title = list[1].title}) + "'"),
            1);
}

TEST_F(LongFeedStorage, AnOversizedItemIsStoredCutAndCostsTheOthersNothing) {
  auto list = entries(3);
  list[1].content = "<p>" + std::string(10'000'001, 'M') + "</p>";
  list[1].title = std::string(1'000'000, 'T');
  list[0].content = "<p>small</p>";
  auto stored = store_entries(*db, "f", list);
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(*stored, 3u);
  EXPECT_EQ(
      query_text(*db,
                 "SELECT group_concat(url || ' ' || ifnull(length(content), '-') || ' ' || length(title), "
                 "', ') FROM (SELECT * FROM entries ORDER BY url)"),
      "https://site.test/0 12 2, https://site.test/1 " + std::to_string(kMaxEntryContentBytes) + " " +
          std::to_string(kMaxEntryTitleBytes) + ", https://site.test/2 - 2");
  EXPECT_EQ(query_text(*db, "SELECT substr(content, 1, 4) FROM entries WHERE url = 'https://site.test/1'"),
            "<p>M");
}

// Records the events with the fake time at which they were sent.
class RecordingApp : public ipc::AppHandle {
 public:
  explicit RecordingApp(runtime::Clock& clock) : clock_(clock) {}
  void emit(const std::string& event, const ipc::Json& payload) override {
    std::lock_guard lock(mu_);
    events_.push_back({event, payload, clock_.now()});
    cv_.notify_all();
  }
  std::string package_version() const override { return "0"; }
  std::string app_identifier() const override { return "dev.quillpost.test"; }
  ipc::StateRegistry& state() override { return registry_; }

  struct Event {
    std::string name;
    ipc::Json payload;
    runtime::TimePoint at;
  };
  std::vector<Event> wait_for(std::size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 10s, [&] { return events_.size() >= n; });
    return events_;
  }

 private:
  runtime::Clock& clock_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  ipc::StateRegistry registry_;
};

TEST_F(RefreshTest, PeriodicTaskRunsAfterFiveSecondsAtOnceAgainThenEveryHalfHour) {
  // The task never ends: what it uses outlives the test.
  auto* clock = new runtime::FakeClock;
  auto app = std::make_shared<RecordingApp>(*clock);
  test::TempDir dir;
  auto task_db = test::open_test_database(dir.file("quillpost.db"));
  test::seed_sql(*task_db, "INSERT INTO feeds (id, url) VALUES ('f', '" + server.url("/feed") +
                               "');"
                               "INSERT INTO subscriptions (id, feed_id) VALUES ('s', 'f')");
  std::atomic<bool> overrun{false};
  server.on_get("/feed", [&](const httplib::Request&, httplib::Response& res) {
    // One pass that takes longer than the period.
    if (overrun.exchange(false)) clock->advance(1860s);
    res.set_content(two_items(), "application/rss+xml");
  });
  const auto start = clock->now();
  std::thread([app, task_db, clock] { periodic_refresh_task(app, task_db, *clock); }).detach();

  auto seconds_at = [&](const std::vector<RecordingApp::Event>& events) {
    std::vector<long> out;
    for (const auto& e : events) {
      EXPECT_EQ(e.name, "feeds-refreshed");
      EXPECT_TRUE(e.payload.is_null());
      out.push_back(std::chrono::duration_cast<std::chrono::seconds>(e.at - start).count());
    }
    return out;
  };

  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(4s);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_TRUE(app->wait_for(0).empty());
  clock->advance(1s);
  EXPECT_EQ(seconds_at(app->wait_for(2)), (std::vector<long>{5, 5}));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(server.hits("/feed"), 2);

  clock->advance(1800s);
  EXPECT_EQ(seconds_at(app->wait_for(3)), (std::vector<long>{5, 5, 1805}));
  ASSERT_TRUE(clock->wait_for_sleepers(1));

  // The pass of 3605 s ends at 5465 s, past the tick of 5405 s, which fires at once.
  overrun = true;
  clock->advance(1800s);
  EXPECT_EQ(seconds_at(app->wait_for(5)), (std::vector<long>{5, 5, 1805, 5465, 5465}));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(server.hits("/feed"), 5);
  EXPECT_EQ(query_int(*task_db, "SELECT COUNT(*) FROM entries"), 2);
}

}  // namespace
}  // namespace quillpost::services
