// Adding a feed from a URL against a loopback HTTPS server that stands in for the video platform
// and for the feeds: channel-page resolution as one table, then the feeds row, the subscription
// and the entries.
#include "services/add_feed.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "services/feed_service.h"
#include "services/service_settings.h"
#include "store/sqlite.h"
#include "support/loopback_server.h"
#include "support/rss_document.h"
#include "support/seed.h"
#include "support/test_database.h"

namespace quillpost::services {
namespace {

using namespace std::chrono_literals;
using test::query_int;
using test::query_text;

class AddFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto settings = default_service_settings();
    settings.youtube_domain = "youtube.test";
    settings.youtube_web_host = web_host();
    settings.favicon_host = "icons.test";
    settings.client_options.proxies = http::ProxySettings{};
    settings.client_options.ca_file = server.ca_file();
    settings.client_options.timeout = 10s;
    set_service_settings(settings);

    // The channel feeds of the platform, titled by their channel id.
    server.on_get("/feeds/videos.xml", [](const httplib::Request& req, httplib::Response& res) {
      const auto id = req.get_param_value("channel_id");
      res.set_content(test::rss_document("Channel " + id, "https://youtube.test/channel/" + id,
                                         {{.title = "video", .link = "https://youtube.test/v/" + id}}),
                      "application/atom+xml");
    });
  }
  void TearDown() override { set_service_settings(default_service_settings()); }

  std::string web_host() const { return "127.0.0.1:" + std::to_string(server.port()); }
  std::string channel_feed(const std::string& id) const {
    return "https://" + web_host() + "/feeds/videos.xml?channel_id=" + id;
  }

  Result<std::string> add(const std::string& url, const std::optional<std::string>& category = std::nullopt) {
    const auto client = new_http_client();
    return add_feed_from_url(client, db, url, category);
  }

  void serve_feed(const std::string& path, const std::string& document) {
    server.serve(path, document, "application/rss+xml");
  }

  test::LoopbackServer server{test::Tls::On};
  store::DbHandle db = test::fresh_database();
};

TEST_F(AddFeedTest, ChannelPagesResolveToTheirFeed) {
  const std::string host = web_host();
  const std::string ext = R"("externalId":"UCext")";
  struct Case {
    const char* label;
    std::string path;  // of the input URL on the server
    std::optional<std::string> page;
    int status;
    std::string expected;  // the stored feed URL, or the error text's beginning
    int page_requests;
    bool ok = true;
  } cases[] = {
      {"channel id in the URL",
       "/youtube.test/channel/UCdirect/videos?x=1#top",
       {},
       200,
       channel_feed("UCdirect"),
       0},
      {"channel id up to ?", "/youtube.test/channel/UCq?x", {}, 200, channel_feed("UCq"), 0},
      {"canonical link before externalId", "/youtube.test/@canon",
       ext + R"(<link rel="canonical" href="https://)" + host + R"(/channel/UCcanon">)", 200,
       channel_feed("UCcanon"), 1},
      {"og:url before externalId", "/youtube.test/c/og",
       ext + R"(<meta  property="og:url"  content="http://)" + host + R"(/channel/UCog">)", 200,
       channel_feed("UCog"), 1},
      {"externalId alone", "/youtube.test/user/ext", R"({"externalId" : "UCext"})", 200,
       channel_feed("UCext"), 1},
      {"canonical link on another host is no match", "/youtube.test/@elsewhere",
       R"(<link rel="canonical" href="https://other.test/channel/UCother">)" + ext, 200,
       channel_feed("UCext"), 1},
      {"error page with a canonical link", "/youtube.test/@gone",
       R"(<link rel="canonical" href="https://)" + host + R"(/channel/UCgone">)", 404, channel_feed("UCgone"),
       1},
      {"lower-case uc is looked up", "/youtube.test/channel/ucLower", ext, 200, channel_feed("UCext"), 1},
      {"one-character id is looked up", "/youtube.test/channel/U", ext, 200, channel_feed("UCext"), 1},
      {"domain in the query string", "/page?from=youtube.test/@q", ext, 200, channel_feed("UCext"), 1},
      {"page without an id", "/youtube.test/@none", "<html>private</html>", 200,
       std::string(kChannelIdNotFound), 1, false},
      {"2 MB page without a closing quote", "/youtube.test/@huge",
       R"("externalId":"UC)" + std::string(2u << 20, 'x'), 200, std::string(kChannelIdNotFound), 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    db = test::fresh_database();
    const std::string route = c.path.substr(0, c.path.find_first_of("?#"));
    const int before = server.hits(route);
    if (c.page) server.serve(route, *c.page, "text/html; charset=utf-8", c.status);

    auto id = add(server.url(c.path));
    EXPECT_EQ(server.hits(route) - before, c.page_requests);
    if (c.ok) {
      ASSERT_TRUE(id.ok()) << id.error();
      EXPECT_EQ(query_text(*db, "SELECT url FROM feeds"), c.expected);
      EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM subscriptions"), 1);
    } else {
      ASSERT_FALSE(id.ok());
      EXPECT_EQ(id.error(), c.expected);
      EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM feeds"), 0);
    }
  }
}

TEST_F(AddFeedTest, ChannelFeedAddressesAndPageFailures) {
  // A channel page URL that already names the feed is fetched as it is.
  serve_feed("/youtube.test/feeds/videos.xml", test::rss_document("Kept", "https://youtube.test/", {}));
  const std::string kept = server.url("/youtube.test/feeds/videos.xml?via=youtube.test/@x");
  ASSERT_TRUE(add(kept).ok());
  EXPECT_EQ(query_text(*db, "SELECT url FROM feeds"), kept);

  auto unreachable = add("https://127.0.0.1:1/youtube.test/@x");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error().rfind("Failed to fetch YouTube page: ", 0), 0u) << unreachable.error();
}

TEST_F(AddFeedTest, NewFeedRowWithFaviconSubscriptionAndEntries) {
  struct Case {
    std::optional<std::string> site;
    std::string site_url, image_url;
  } cases[] = {
      {"https://site.test/blog?x=1&y=a b", "https://site.test/blog?x=1&y=a b",
       "https://icons.test/s2/favicons?domain=https%3A%2F%2Fsite.test%2Fblog%3Fx%3D1%26y%3Da%20b&sz=32"},
      {"", "", "https://icons.test/s2/favicons?domain=&sz=32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site_url);
    db = test::fresh_database();
    serve_feed("/feed", test::rss_document("Blog", c.site,
                                           {{.title = "one", .link = "https://site.test/1"},
                                            {.title = "two", .link = "https://site.test/2"}},
                                           "About"));
    auto id = add(server.url("/feed"));
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(id->size(), 36u);
    EXPECT_EQ(
        query_text(*db,
                   "SELECT id || '|' || url || '|' || title || '|' || description || '|' || site_url || '|' "
                   "|| image_url || '|' || fetch_interval || '|' || (last_fetched_at IS NULL) || "
                   "(fetch_error IS NULL) FROM feeds"),
        *id + "|" + server.url("/feed") + "|Blog|About|" + c.site_url + "|" + c.image_url + "|30|11");
    EXPECT_EQ(query_text(*db, "SELECT feed_id FROM subscriptions"), *id);
    EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM entries"), 2);
  }
}

TEST_F(AddFeedTest, StoredFeedUrlIsUpdatedAndSubscribedOnceMore) {
  test::seed_sql(*db,
                 "INSERT INTO feeds (id, url, title, last_fetched_at, fetch_error, fetch_interval) VALUES "
                 "('old', '" +
                     server.url("/feed") +
                     "', 'Old', 77, 'broken', 5);"
                     "INSERT INTO subscriptions (id, feed_id) VALUES ('s1', 'old')");
  serve_feed("/feed", test::rss_document("New", "https://site.test/", {}));
  auto id = add(server.url("/feed"));
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(*id, "old");
  EXPECT_EQ(
      query_text(*db,
                 "SELECT title || site_url || last_fetched_at || fetch_error || fetch_interval FROM feeds"),
      "Newhttps://site.test/77broken5");
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM subscriptions WHERE feed_id = 'old'"), 2);
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM entries"), 0);
}

TEST_F(AddFeedTest, EntriesOlderThanTheRetentionAreNotStored) {
  const auto now = test::unix_now();
  test::seed_sql(*db, "INSERT INTO settings (key, value) VALUES ('cleanup_older_than_days', '7')");
  serve_feed("/feed", test::rss_document("Old news", "https://site.test/",
                                         {{.title = "old", .published = now - 8 * 86400}}));
  auto id = add(server.url("/feed"));
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM feeds"), 1);
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM entries"), 0);
}

// Runs a query on a second connection to the same file after every commit of the watched one:
// what a process started after a kill -9 at that moment would find. Keeps the largest answer.
class CommitWatch {
 public:
  CommitWatch(store::DbState& db, std::string query) : query_(std::move(query)) {
    auto guard = db.lock();
    watched_ = guard.db();
    EXPECT_EQ(sqlite3_open_v2(sqlite3_db_filename(watched_, "main"), &reader_, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_wal_hook(watched_, &CommitWatch::on_commit, this);
  }
  ~CommitWatch() {
    sqlite3_wal_hook(watched_, nullptr, nullptr);
    sqlite3_close(reader_);
  }
  int commits() const { return commits_; }
  std::int64_t largest() const { return largest_; }

 private:
  static int on_commit(void* self, sqlite3*, const char*, int) {
    auto* w = static_cast<CommitWatch*>(self);
    ++w->commits_;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(w->reader_, w->query_.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      w->largest_ = std::max<std::int64_t>(w->largest_, sqlite3_column_int64(stmt, 0));
    else
      ADD_FAILURE() << sqlite3_errmsg(w->reader_);
    sqlite3_finalize(stmt);
    return SQLITE_OK;
  }
  std::string query_;
  sqlite3* watched_ = nullptr;
  sqlite3* reader_ = nullptr;
  int commits_ = 0;
  std::int64_t largest_ = 0;
};

TEST_F(AddFeedTest, NoCommitShowsAFeedWithoutItsSubscription) {
  serve_feed("/feed", test::rss_document("Blog", "https://site.test/", {{.title = "one"}}));
  CommitWatch watch(*db, "SELECT COUNT(*) FROM feeds WHERE id NOT IN (SELECT feed_id FROM subscriptions)");
  ASSERT_TRUE(add(server.url("/feed")).ok());  // a new feeds row
  ASSERT_TRUE(add(server.url("/feed")).ok());  // the stored row again
  EXPECT_GE(watch.commits(), 3);
  EXPECT_EQ(watch.largest(), 0);
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM subscriptions"), 2);
}

TEST_F(AddFeedTest, FailuresAnswerTheirOwnErrorAndLeaveNoOrphanRow) {
  serve_feed("/feed", test::rss_document("Blog", "https://site.test/", {{.title = "one"}}));
  server.serve("/html", "<html>nope</html>", "text/html", 404);

  auto not_a_feed = add(server.url("/html"));
  ASSERT_FALSE(not_a_feed.ok());
  EXPECT_EQ(not_a_feed.error().rfind("Failed to parse feed: ", 0), 0u) << not_a_feed.error();

  auto no_category = add(server.url("/feed"), "no-such-category");
  ASSERT_FALSE(no_category.ok());
  EXPECT_EQ(no_category.error(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM feeds"), 0);
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM entries"), 0);

  // A feeds row whose id cannot be read: the lookup's own error, not a later UNIQUE failure.
  test::seed_sql(*db, "INSERT INTO feeds (id, url) VALUES (X'3432', '" + server.url("/feed") + "')");
  auto unreadable = add(server.url("/feed"));
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().find("UNIQUE"), std::string::npos) << unreadable.error();
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM feeds"), 1);
}

// A URL with a control character anywhere is refused whole: no request (not for a channel page
// either), no row. The system would fetch something else than what stood in the row: the text
// before a NUL, or the address with its tabs and line breaks dropped.
TEST_F(AddFeedTest, AUrlWithAControlCharacterIsRefusedAndNothingIsFetched) {
  serve_feed("/feed/n", test::rss_document("Blog", "https://site.test/", {{.title = "one"}}));
  serve_feed("/feed/nul/1", test::rss_document("Blog", "https://site.test/", {{.title = "one"}}));
  const std::string feed = server.url("/feed/n");
  const struct {
    std::string url;
    const char* code;
    std::size_t at;
  } cases[] = {
      {feed + std::string("\0ul/1", 5), "U+0000", feed.size()},
      {feed + "\x01", "U+0001", feed.size()},
      {server.url("/fe\ted/n"), "U+0009", server.url("/fe").size()},
      {feed + "\n", "U+000A", feed.size()},
      {"\r" + feed, "U+000D", 0},
      {feed + "\x1f", "U+001F", feed.size()},
      {feed + "\x7f", "U+007F", feed.size()},
      {server.url("/youtube.test/@chan") + std::string("\0", 1), "U+0000",
       server.url("/youtube.test/@chan").size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.url));
    auto added = add(c.url);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), std::string("Failed to fetch feed: invalid URL: control character ") + c.code +
                                 " at byte " + std::to_string(c.at));
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM feeds"), 0);
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM subscriptions"), 0);
  // A space and the characters past ASCII are no control characters.
  EXPECT_TRUE(check_feed_url("https://site.test/a b/\xC3\xA9/\xC2\x85").ok());
}

}  // namespace
}  // namespace quillpost::services
