// The add, remove and refresh commands through the headless runner, on a real database file, with
// a loopback HTTPS server standing in for the feeds and the video platform.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/feed/sloppy_feeds.h"
#include "services/refresh.h"
#include "store/sqlite.h"
#include "support/invoke_runner.h"
#include "support/loopback_server.h"
#include "support/rss_document.h"
#include "support/seed.h"

namespace quillpost {
namespace {

using nlohmann::json;
using test::query_int;
using test::query_text;

// Fixture for the feed commands: a TLS loopback server serves the feeds and pages, each helper
// call starts a runner through session with the environment in options, and seed, count and text
// open the same database file to set up and check rows between calls.
class FeedCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The video platform's host and the favicon host are set by environment. The CA file comes
    // from the loopback server so its certificate is accepted. The proxy variables are emptied so
    // a proxy set in the test's own environment does not carry the loopback requests.
    options.env = {{"QUILLPOST_YOUTUBE_DOMAIN", "youtube.test"},
                   {"QUILLPOST_YOUTUBE_HOST", web_host()},
                   {"QUILLPOST_FAVICON_HOST", "icons.test"},
                   {"QUILLPOST_CA_FILE", server.ca_file()},
                   {"https_proxy", ""},
                   {"HTTPS_PROXY", ""},
                   {"all_proxy", ""},
                   {"ALL_PROXY", ""}};
    // Every FeedCommandsTest starts with /feed serving two items, which is why a fresh add of it
    // stores 2 entries.
    server.serve("/feed",
                 test::rss_document("Blog", "https://site.test/",
                                    {{.title = "one", .link = "https://site.test/1"},
                                     {.title = "two", .link = "https://site.test/2"}}),
                 "application/rss+xml");
  }

  // The same host:port serves as the video platform's host and appears inside channel feed URLs,
  // so the channel page and its feed both resolve to this server.
  std::string web_host() const { return "127.0.0.1:" + std::to_string(server.port()); }

  // The one answer line of a command run in a runner of its own, and every other line it wrote.
  json call(const std::string& cmd, const json& args, std::vector<json>* others = nullptr) {
    // A fresh runner per call means no state but the database file carries from one command to the
    // next; a nonzero or abnormal exit fails with the runner's stderr attached.
    auto out = session.run({test::request(cmd, args)}, options);
    EXPECT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0) << out.stderr_text;
    json answer;
    for (auto& line : out.lines) {
      if (line.contains("ok")) {
        // Only one line may hold "ok"; if two do, the test fails and the later one is kept.
        EXPECT_TRUE(answer.is_null()) << "second answer " << line.dump();
        answer = line;
      } else if (others) {
        others->push_back(line);
      }
    }
    // An empty answer is returned as null after this failure, so callers get a null json rather
    // than a stale one.
    EXPECT_FALSE(answer.is_null()) << cmd << ": no answer\n" << out.stderr_text;
    return answer;
  }
  // Expects a successful answer and gives back its "value", or null when the answer carries none
  // (as remove_feed's does).
  json value(const std::string& cmd, const json& args) {
    auto a = call(cmd, args);
    EXPECT_EQ(a.value("ok", false), true) << cmd << " -> " << a.dump();
    return a.value("value", json());
  }
  // Expects a failed answer and gives back its "error" text, or an empty string when none is
  // given.
  std::string error(const std::string& cmd, const json& args) {
    auto a = call(cmd, args);
    EXPECT_EQ(a.value("ok", true), false) << cmd << " -> " << a.dump();
    return a.value("error", std::string());
  }

  // Each helper opens the database anew through the session, so it sees whatever the last runner
  // committed.
  void seed(const std::string& sql) { test::seed_sql(*session.open_database(), sql); }
  std::int64_t count(const std::string& sql) { return query_int(*session.open_database(), sql); }
  std::string text(const std::string& sql) { return query_text(*session.open_database(), sql); }

  // The server is declared before options, and SetUp reads its port and CA file when filling
  // options.env.
  test::LoopbackServer server{test::Tls::On};
  test::InvokeSession session;
  test::InvokeOptions options;
};

// Covers three cases: a first add, which fetches and stores, an add of an already stored URL,
// which does not fetch, and an add by channel page.
TEST_F(FeedCommandsTest, AddFeedNewStoredAndChannelPage) {
  const std::string url = server.url("/feed");
  auto added = value("add_feed", {{"url", url}});
  ASSERT_TRUE(added.is_object());
  EXPECT_EQ(added["isNew"], true);
  const std::string id = added["id"];
  EXPECT_EQ(count("SELECT COUNT(*) FROM entries WHERE feed_id = '" + id + "'"), 2);
  // The favicon URL is built on the icons host from the feed's site link, percent-encoded, with
  // sz=32.
  EXPECT_EQ(text("SELECT image_url FROM feeds"),
            "https://icons.test/s2/favicons?domain=https%3A%2F%2Fsite.test%2F&sz=32");

  // Stored: one more subscription, categoryId null like absent, and no request.
  auto again = value("add_feed", {{"url", url}, {"categoryId", nullptr}});
  // The second add of the same URL returns the same id with isNew false. The hit count staying at
  // 1 shows the stored feed was not fetched again.
  EXPECT_EQ(again, json({{"id", id}, {"isNew", false}}));
  EXPECT_EQ(server.hits("/feed"), 1);
  // Both subscriptions point at the one feed with no category: an explicit null categoryId behaves
  // like an absent one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM subscriptions WHERE feed_id = '" + id + "' AND category_id IS NULL"),
            2);

  // A channel page whose feed is stored: that feed, subscribed once more, still "new".
  const std::string channel_feed = "https://" + web_host() + "/feeds/videos.xml?channel_id=UCchan";
  // This feeds row already holds exactly the feed URL the channel page will resolve to, but it has
  // no subscription yet.
  seed("INSERT INTO feeds (id, url) VALUES ('chan', '" + channel_feed + "')");
  server.serve("/feeds/videos.xml",
               test::rss_document("Channel", "https://youtube.test/", {{.title = "video"}}),
               "application/atom+xml");
  // The channel page is plain HTML whose canonical link names channel UCchan. add_feed must turn
  // that into the /feeds/videos.xml?channel_id=UCchan URL on the same host.
  server.serve("/youtube.test/@chan",
               R"(<link rel="canonical" href="https://)" + web_host() + R"(/channel/UCchan">)", "text/html");
  auto channel = value("add_feed", {{"url", server.url("/youtube.test/@chan")}});
  EXPECT_EQ(channel, json({{"id", "chan"}, {"isNew", true}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM subscriptions WHERE feed_id = 'chan'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM feeds"), 2);
}

// The SQLite foreign key message is passed through unchanged as the command's error.
TEST_F(FeedCommandsTest, AddFeedIntoAnUnknownCategoryLeavesNoRow) {
  EXPECT_EQ(error("add_feed", {{"url", server.url("/feed")}, {"categoryId", "nope"}}),
            "FOREIGN KEY constraint failed");
  // Neither the feed nor its fetched entries remain, so the insert of feed, entries and
  // subscription fails as a whole.
  EXPECT_EQ(count("SELECT COUNT(*) FROM feeds"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 0);

  seed("INSERT INTO categories (id, name) VALUES ('c', 'News')");
  EXPECT_EQ(value("add_feed", {{"url", server.url("/feed")}, {"categoryId", "c"}})["isNew"], true);
  EXPECT_EQ(text("SELECT category_id FROM subscriptions"), "c");
  // The same bad category for a feed that is now stored also fails, and it leaves the one good
  // subscription as the only row.
  EXPECT_EQ(error("add_feed", {{"url", server.url("/feed")}, {"categoryId", "nope"}}),
            "FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM subscriptions"), 1);
}

// Seeded so that feed a has two subscriptions in different categories and a starred entry; b has a
// starred entry, and c has none.
TEST_F(FeedCommandsTest, RemoveFeedsWithTheirSubscriptionsAndEntries) {
  seed(
      "INSERT INTO categories (id, name) VALUES ('c1', 'A'), ('c2', 'B');"
      "INSERT INTO feeds (id, url) VALUES ('a', 'u-a'), ('b', 'u-b'), ('c', 'u-c');"
      "INSERT INTO subscriptions (id, feed_id, category_id) VALUES ('s1', 'a', 'c1'), ('s2', 'a', 'c2'),"
      " ('s3', 'b', NULL), ('s4', 'c', NULL);"
      "INSERT INTO entries (id, feed_id, starred) VALUES ('e1', 'a', 1), ('e2', 'a', 0), ('e3', 'b', 1)");
  // Removing an id that does not exist is not an error; it answers ok with a null value.
  EXPECT_TRUE(value("remove_feed", {{"feedId", "none"}}).is_null());
  // Removing a also takes both of its subscriptions and both entries, starred e1 included.
  EXPECT_TRUE(value("remove_feed", {{"feedId", "a"}}).is_null());
  EXPECT_EQ(text("SELECT group_concat(id) FROM (SELECT id FROM feeds ORDER BY id)"), "b,c");
  EXPECT_EQ(count("SELECT COUNT(*) FROM subscriptions WHERE feed_id = 'a'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM entries WHERE feed_id = 'a'"), 0);

  // An empty list succeeds, and a list naming b twice succeeds too, so a duplicate id is not an
  // error.
  EXPECT_TRUE(value("remove_multiple_feeds", {{"feedIds", json::array()}}).is_null());
  EXPECT_TRUE(value("remove_multiple_feeds", {{"feedIds", {"b", "b"}}}).is_null());
  EXPECT_EQ(text("SELECT group_concat(id) FROM feeds"), "c");
  // Removing b took its starred entry e3, leaving no entries at all.
  EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 0);
}

// A trigger makes any delete of feed b abort with the message 'b is kept', to see what a failing
// removal leaves behind.
TEST_F(FeedCommandsTest, FailedRemovalLeavesThatFeedAsItWas) {
  seed(
      "INSERT INTO feeds (id, url) VALUES ('a', 'u-a'), ('b', 'u-b'), ('c', 'u-c');"
      "INSERT INTO subscriptions (id, feed_id) VALUES ('s1', 'a'), ('s2', 'b'), ('s3', 'b'), ('s4', 'c');"
      "CREATE TRIGGER keep_b BEFORE DELETE ON feeds WHEN old.id = 'b' BEGIN SELECT RAISE(ABORT, 'b is "
      "kept'); END");
  // The trigger's RAISE message becomes the command's error.
  EXPECT_EQ(error("remove_feed", {{"feedId", "b"}}), "b is kept");
  // b's two subscriptions are still there, so the subscription deletes done before the feed delete
  // were rolled back with it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM subscriptions WHERE feed_id = 'b'"), 2);

  // With a, b and c, a (before b) is gone, b is whole, and c (after b) keeps its feed and
  // subscription. The command stops at the first failure, and removals already done stay.
  EXPECT_EQ(error("remove_multiple_feeds", {{"feedIds", {"a", "b", "c"}}}), "b is kept");
  EXPECT_EQ(text("SELECT group_concat(feed_id) FROM (SELECT feed_id FROM subscriptions ORDER BY id)"),
            "b,b,c");
  EXPECT_EQ(text("SELECT group_concat(id) FROM (SELECT id FROM feeds ORDER BY id)"), "b,c");
}

TEST_F(FeedCommandsTest, RefreshCommandsAnswerWithoutTheEvent) {
  seed("INSERT INTO feeds (id, url) VALUES ('f', '" + server.url("/feed") + "'), ('gone', '" +
       server.url("/missing") +
       "');"
       "INSERT INTO subscriptions (id, feed_id) VALUES ('s1', 'f'), ('s2', 'gone')");
  // An unknown id answers 0 rather than an error. f answers 2, the number of entries stored.
  EXPECT_EQ(value("refresh_feed", {{"feedId", "unknown"}}), 0);
  EXPECT_EQ(value("refresh_feed", {{"feedId", "f"}}), 2);
  // The server has no feed at /missing; the refresh answers 0 and records a fetch_error starting
  // "Failed to parse feed: ".
  EXPECT_EQ(value("refresh_feed", {{"feedId", "gone"}}), 0);
  EXPECT_EQ(text("SELECT substr(fetch_error, 1, 22) FROM feeds WHERE id = 'gone'"), "Failed to parse feed: ");

  std::vector<json> others;
  // refresh_all_feeds takes no arguments and answers with a null value, and the runner writes no
  // other line besides the answer.
  auto all = call("refresh_all_feeds", json::object(), &others);
  EXPECT_EQ(all, json({{"ok", true}, {"value", nullptr}}));
  // The message, with others.front(), is built only when the check fails, that is when others is
  // not empty.
  EXPECT_TRUE(others.empty()) << others.front().dump();
  // Each path was hit once by refresh_feed and once by refresh_all_feeds, so the failing feed is
  // refreshed by the whole run too.
  EXPECT_EQ(server.hits("/feed"), 2);
  EXPECT_EQ(server.hits("/missing"), 2);
}

// A feeds row that the feed list cannot read (a hand-edited file): refresh_feed answers the same
// conversion error and sends no request.
TEST_F(FeedCommandsTest, RefreshOfARowTheListRefusesAnswersItsErrorAndFetchesNothing) {
  // Each case sets one column to a value the feed list cannot convert; error is the exact text
  // both commands must give, naming the column's index and name.
  const struct {
    const char* name;
    std::string set;
    std::string error;
  } cases[] = {
      {"interval past 32 bits", "fetch_interval = 1099511627776",
       "Integer 1099511627776 out of range at index: 8, name: fetch_interval"},
      {"interval as text", "fetch_interval = 'often'",
       "Invalid column type TEXT at index: 8, name: fetch_interval (expected INTEGER)"},
      {"title as a blob", "title = x'41'",
       "Invalid column type BLOB at index: 2, name: title (expected TEXT)"},
  };
  seed("INSERT INTO feeds (id, url) VALUES ('f', '" + server.url("/feed") +
       "'); INSERT INTO subscriptions (id, feed_id) VALUES ('s', 'f')");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // title and fetch_interval are reset first, so a bad value from the case before does not carry
    // into this one.
    seed("UPDATE feeds SET title = NULL, fetch_interval = 30; UPDATE feeds SET " + c.set);
    EXPECT_EQ(error("list_feeds", json::object()), c.error);
    EXPECT_EQ(error("refresh_feed", {{"feedId", "f"}}), c.error);
    // The hit count stays 0 over every case, so the row is read before any request is made.
    EXPECT_EQ(server.hits("/feed"), 0);
    // last_fetched_at stays null: a refused row is not marked as fetched.
    EXPECT_EQ(text("SELECT ifnull(last_fetched_at, 'never') FROM feeds"), "never");
  }
}

// A refresh whose document or compressed stream ends early records the failure and leaves the
// stored entries as they were: no row for a broken link, no content cut to what arrived.
TEST_F(FeedCommandsTest, RefreshOfAFeedCutShortKeepsItsEntries) {
  // Each item's content is "<p>" + 5000 'b' + "</p>", which is 3 + 5000 + 4 = 5007 bytes, the
  // length checked after every cut.
  const std::string body(5000, 'b');
  const std::string whole =
      "<?xml version=\"1.0\"?><rss version=\"2.0\" "
      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">"
      "<channel><title>Cut</title><item><title>first</title><link>https://site.test/posts/first</link>"
      "<content:encoded><![CDATA[<p>" +
      body +
      "</p>]]></content:encoded></item><item><title>second</title><link>https://site.test/posts/second</link>"
      "<content:encoded><![CDATA[<p>" +
      body + "</p>]]></content:encoded></item></channel></rss>";
  // Gives the document up to and including the first occurrence of marker. "bbbb" first occurs in
  // the first item, so that cut ends inside the first content.
  auto cut_after = [&](const std::string& marker) {
    return whole.substr(0, whole.find(marker) + marker.size());
  };
  seed("INSERT INTO feeds (id, url) VALUES ('f', '" + server.url("/cut") +
       "'); INSERT INTO subscriptions (id, feed_id) VALUES ('s', 'f')");
  server.serve("/cut", whole, "application/rss+xml");
  // A full refresh first stores both entries, so each cut case has stored rows to leave alone.
  ASSERT_EQ(value("refresh_feed", {{"feedId", "f"}}), 2);
  const std::string gzipped = test::gzip(whole);

  const struct {
    const char* name;
    std::string body;
    bool gzip;
    const char* error_prefix;
  } cases[] = {
      {"cut inside the second link", cut_after("/posts/sec"), false, "Failed to parse feed: "},
      {"cut inside a content", cut_after("bbbb"), false, "Failed to parse feed: "},
      {"gzip stream cut short", gzipped.substr(0, gzipped.size() * 2 / 3), true, "Failed to read response: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.gzip) {
      server.serve_gzip("/cut", c.body, "application/rss+xml");
    } else {
      server.serve("/cut", c.body, "application/rss+xml");
    }
    // A cut refresh answers 0 new entries rather than an error.
    EXPECT_EQ(value("refresh_feed", {{"feedId", "f"}}), 0);
    // rfind(prefix, 0) == 0 is a starts-with test on the recorded error.
    EXPECT_EQ(text("SELECT fetch_error FROM feeds").rfind(c.error_prefix, 0), 0u)
        << text("SELECT fetch_error FROM feeds");
    // Exactly the two entries from the full refresh remain, each at its full 5007 bytes. There is
    // no entry for the half-written "/posts/sec" link and no content shortened to the bytes that
    // arrived.
    EXPECT_EQ(text("SELECT group_concat(url || ' ' || ifnull(length(content), 'none'), ', ') FROM "
                   "(SELECT url, content FROM entries ORDER BY url)"),
              "https://site.test/posts/first 5007, https://site.test/posts/second 5007");
  }
}

// A control character in a URL: refused before anything is asked for or stored, whether the URL
// is typed, stands in an imported file (written out or as a character reference) or was stored
// by an older version.
TEST_F(FeedCommandsTest, AUrlWithAControlCharacterIsRefusedAndNothingIsStored) {
  // /feed/n is served but must never be hit; its hit count is checked at the end.
  server.serve("/feed/n", test::rss_document("Blog", "https://site.test/", {{.title = "one"}}),
               "application/rss+xml");
  // The length-taking constructor keeps the NUL byte, which a plain literal would end at. The
  // reported byte offset is the length of the URL before it, where the NUL sits.
  const std::string nul_url = server.url("/feed/n") + std::string("\0ul/1", 5);
  EXPECT_EQ(error("add_feed", {{"url", nul_url}}),
            "Failed to fetch feed: invalid URL: control character U+0000 at byte " +
                std::to_string(server.url("/feed/n").size()));

  const std::string feed = server.url("/feed");
  // Three outlines: a tab written as the character reference &#9;, a raw 0x01 byte, and a clean
  // URL. The reference is decoded before the check, so it is refused like the raw byte.
  const std::string opml = "<opml><body><outline xmlUrl=\"" + feed + "&#9;x\"/><outline xmlUrl=\"" + feed +
                           "\x01\"/><outline xmlUrl=\"" + feed + "\"/></body></opml>";
  auto imported = value("import_opml", {{"content", opml}});
  const std::string at = " at byte " + std::to_string(feed.size());
  // Each refused outline is listed with its URL and the same message add_feed gives; only the
  // clean one counts as imported.
  EXPECT_EQ(imported,
            json({{"errors",
                   {feed + "\tx: Failed to fetch feed: invalid URL: control character U+0009" + at,
                    feed + "\x01: Failed to fetch feed: invalid URL: control character U+0001" + at}},
                  {"imported", 1}}));
  EXPECT_EQ(text("SELECT group_concat(url) FROM feeds"), feed);
  EXPECT_EQ(count("SELECT COUNT(*) FROM subscriptions"), 1);

  // The stored URL ends in a newline, made with char(10) in SQL, like a row written before the
  // check existed.
  seed("INSERT INTO feeds (id, url) VALUES ('old', '" + server.url("/feed/n") +
       "' || char(10)); INSERT INTO subscriptions (id, feed_id) VALUES ('s-old', 'old')");
  // Refreshing that row answers 0 and records the error without any request: /feed/n stays at 0
  // hits.
  EXPECT_EQ(value("refresh_feed", {{"feedId", "old"}}), 0);
  EXPECT_EQ(text("SELECT fetch_error FROM feeds WHERE id = 'old'"),
            "Failed to fetch feed: invalid URL: control character U+000A at byte " +
                std::to_string(server.url("/feed/n").size()));
  EXPECT_EQ(server.hits("/feed/n"), 0);
  // The single /feed hit is the import of the clean outline.
  EXPECT_EQ(server.hits("/feed"), 1);
}

// Oversized items in a feed: each is stored, cut to the entry bound, beside the others; a list
// page of such entries stays small. The 10,000,001-byte item passes the parser only where it
// reads text nodes of that size.
TEST_F(FeedCommandsTest, OversizedItemsAreStoredCutBesideTheOthers) {
  // 9u << 20 is 9,437,184 bytes. The second case passes 10,000,000 by one byte.
  const struct {
    const char* name;
    std::size_t content_bytes;
  } cases[] = {
      {"a 9 MiB item", 9u << 20},
      {"a 10,000,001-byte item", 10'000'001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The feed row and its subscription are recreated before each case, so each case starts from
    // one feed.
    seed("DELETE FROM feeds; INSERT INTO feeds (id, url) VALUES ('f', '" + server.url("/big") +
         "'); INSERT INTO subscriptions (id, feed_id) VALUES ('s', 'f')");
    // A 2000-'q' query makes the link long; the stored URL must still equal it in full, so only
    // content is cut.
    const std::string big = "https://site.test/big?" + std::string(2000, 'q');
    const std::string document =
        "<?xml version=\"1.0\"?><rss version=\"2.0\" "
        "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel><title>Big</title>"
        "<item><title>before</title><link>https://site.test/before</link>"
        "<content:encoded>small</content:encoded></item>"
        "<item><title>big</title><link>" +
        big + "</link><content:encoded><![CDATA[" + std::string(c.content_bytes, 'M') +
        "]]></content:encoded></item>"
        "<item><title>after</title><link>https://site.test/after</link>"
        "<content:encoded>small</content:encoded></item>"
        "</channel></rss>";
    server.serve("/big", document, "application/rss+xml");
    auto refreshed = call("refresh_feed", {{"feedId", "f"}});
    // The skip applies only to the 10,000,001-byte case, and only when the refresh answered 0 with
    // a parse error. The 9 MiB case must always store.
    if (refreshed["value"] == 0 &&
        text("SELECT fetch_error FROM feeds").find("Failed to parse feed: ") == 0 &&
        c.content_bytes > 10'000'000)
      GTEST_SKIP() << "the feed parser refuses a text of " << c.content_bytes
                   << " bytes: " << text("SELECT fetch_error FROM feeds");
    EXPECT_EQ(refreshed["value"], 3) << refreshed.dump() << text("SELECT fetch_error FROM feeds");
    // "small" is 5 bytes, so the two small items keep their content whole. The big item is cut to
    // exactly services::kMaxEntryContentBytes.
    EXPECT_EQ(text("SELECT group_concat(title || ' ' || length(content), ', ') FROM (SELECT * FROM entries "
                   "ORDER BY title)"),
              "after 5, before 5, big " + std::to_string(services::kMaxEntryContentBytes));
    EXPECT_EQ(text("SELECT url FROM entries WHERE title = 'big'"), big);
    // Run directly rather than through call, to measure the raw bytes written for one list page of
    // up to 50 entries.
    auto list = session.run({test::request("list_entries", {{"filter", {{"limit", 50}}}})}, options);
    ASSERT_EQ(list.raw.size(), 1u) << list.stderr_text;
    // The page must stay under 200,000 bytes even though one entry holds content of the full
    // bound.
    EXPECT_LT(list.raw[0].size(), 200'000u);
  }
}

// Another process writes to the same file the whole time (a second window, the runner beside the
// window): every add of feeds and categories waits its turn and succeeds.
TEST_F(FeedCommandsTest, AddsSucceedWhileAnotherProcessWrites) {
  // Ten feeds and ten categories go as 20 requests to one runner, alternating add_feed and
  // create_category.
  constexpr int kAdds = 10;
  std::vector<json> requests;
  for (int i = 0; i < kAdds; ++i) {
    const std::string path = "/feed" + std::to_string(i);
    server.serve(path,
                 test::rss_document("Blog " + std::to_string(i), "https://site.test/",
                                    {{.title = "post", .link = "https://site.test/" + std::to_string(i)}}),
                 "application/rss+xml");
    requests.push_back(test::request("add_feed", {{"url", server.url(path)}}));
    requests.push_back(test::request("create_category", {{"name", "C" + std::to_string(i)}}));
  }
  // A second connection to the same file from the test process, which competes with the runner's
  // process.
  auto other = session.open_database();
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread writer([&] {
    for (int n = 0; !stop; ++n) {
      {
        // BEGIN IMMEDIATE takes the write lock at once. If it fails, for instance while the runner
        // holds it, the loop tries again.
        auto guard = other->lock();
        if (!store::exec(guard, "BEGIN IMMEDIATE").ok()) continue;
        (void)store::exec(guard, ("INSERT OR REPLACE INTO settings (key, value) VALUES ('other', '" +
                                  std::to_string(n) + "')")
                                     .c_str());
        // The lock is held 40 ms per write so the runner's writes have to wait for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        if (store::exec(guard, "COMMIT").ok()) ++writes;
      }
      // SQLite's busy handler polls rather than queues: a writer that takes the lock back at
      // once could outlast the timeout of a waiter in another process.
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  });
  // The runner works while the writer thread keeps taking the lock. Stopping and joining the
  // writer only after the run returns keeps the contention up for the whole run.
  auto out = session.run(requests, options);
  stop = true;
  writer.join();
  // At least one commit by the writer shows the file really was written from both sides.
  EXPECT_GT(writes.load(), 0);
  ASSERT_EQ(out.lines.size(), requests.size()) << out.stderr_text;
  // Answers are matched to requests by position, so the runner answers in request order, one line
  // each.
  for (std::size_t i = 0; i < out.lines.size(); ++i)
    EXPECT_EQ(out.lines[i].value("ok", false), true) << requests[i].dump() << " -> " << out.lines[i].dump();
  EXPECT_EQ(count("SELECT COUNT(*) FROM feeds"), kAdds);
  EXPECT_EQ(count("SELECT COUNT(*) FROM categories"), kAdds);
}

// Beside the cut documents above: complete documents whose markup inside one item does not
// balance. Each stores every one of its items; the same bytes cut short after the sloppy markup
// are refused and leave the stored entries as they were.
TEST_F(FeedCommandsTest, RefreshOfACompleteFeedWithUnbalancedMarkupStoresEveryItem) {
  static const char* const kNames[] = {"one", "two", "three", "four", "five"};
  // Builds five items where only the item at index sloppy has markup as raw, unescaped content (no
  // CDATA); the others have "plain".
  auto document = [](std::size_t sloppy, const std::string& markup) {
    std::string out =
        "<?xml version=\"1.0\"?><rss version=\"2.0\" "
        "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel><title>Sloppy</title>";
    for (std::size_t i = 0; i < 5; ++i) {
      const std::string n = kNames[i];
      out += "<item><title>" + n + "</title><link>https://site.test/" + n + "</link><content:encoded>" +
             (i == sloppy ? markup : "plain") + "</content:encoded></item>";
    }
    return out + "</channel></rss>";
  };
  seed("INSERT INTO feeds (id, url) VALUES ('f', '" + server.url("/sloppy") +
       "'); INSERT INTO subscriptions (id, feed_id) VALUES ('s', 'f')");
  // Captures every entry's title, url and content in a fixed order, to compare before and after a
  // cut.
  const auto stored = [&] {
    return text(
        "SELECT group_concat(title || ' ' || url || ' ' || ifnull(content, 'none'), ' | ') FROM "
        "(SELECT title, url, content FROM entries ORDER BY published_at, url)");
  };
  const std::pair<const char*, const char*> shapes[] = {
      {"an unescaped <br>", "line one<br>line two"},
      {"an unclosed <p>", "<p>first<p>second"},
      {"an unescaped <img>", "see <img src=\"https://site.test/a.png\"> here"},
      {"one stray end tag", "x</div>y"},
      {"two stray end tags", "x</div></div>y"},
  };
  for (const auto& [name, markup] : shapes) {
    // Indexes 0, 2 and 4 put the sloppy markup in the first, middle and last item.
    for (std::size_t sloppy : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
      SCOPED_TRACE(std::string(name) + " in item " + std::to_string(sloppy + 1));
      const std::string whole = document(sloppy, markup);
      server.serve("/sloppy", whole, "application/rss+xml");
      EXPECT_EQ(value("refresh_feed", {{"feedId", "f"}}), 5);
      // From the second pass on, the cut refresh before this one left a fetch_error. Seeing none
      // here shows a successful refresh clears it.
      EXPECT_EQ(text("SELECT ifnull(fetch_error, 'none') FROM feeds"), "none");
      EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 5);
      // The sloppy item's content is stored exactly as written, not rebalanced.
      EXPECT_EQ(text("SELECT content FROM entries WHERE url = 'https://site.test/" +
                     std::string(kNames[sloppy]) + "'"),
                markup);
      const std::string before = stored();

      // The cut ends right after the markup, so the document stops inside that item's
      // content:encoded.
      const std::size_t cut = whole.find(markup) + std::string(markup).size();
      server.serve("/sloppy", whole.substr(0, cut), "application/rss+xml");
      EXPECT_EQ(value("refresh_feed", {{"feedId", "f"}}), 0);
      EXPECT_EQ(text("SELECT fetch_error FROM feeds").rfind("Failed to parse feed: ", 0), 0u)
          << text("SELECT fetch_error FROM feeds");
      // A refused cut leaves every entry exactly as the complete document stored it.
      EXPECT_EQ(stored(), before);
    }
  }
}

// The table of complete documents with feed end tags as text, junk after the root, root end tags
// without ">" or in another case, and empty elements without "/>", each in RSS 2.0, RSS 1.0 and
// Atom and in the first, a middle or the last item: each refresh stores every item with its title
// and link and answers ok; the same bytes cut short are refused and leave the entries as they were.
// One runner for all feeds at once keeps the table quick.
// Over plain HTTP: a TLS handshake per refresh would make the table slow for nothing it shows.
class SloppyFeedRefreshTest : public ::testing::Test {
 protected:
  // Only the plain-HTTP proxy variables and all_proxy are emptied, because this server runs
  // without TLS and no CA file is needed.
  void SetUp() override {
    options.env = {{"http_proxy", ""}, {"HTTP_PROXY", ""}, {"all_proxy", ""}, {"ALL_PROXY", ""}};
  }
  void seed(const std::string& sql) { test::seed_sql(*session.open_database(), sql); }
  std::string text(const std::string& sql) { return query_text(*session.open_database(), sql); }

  // TLS off; with it on, every refresh in the table would need a handshake.
  test::LoopbackServer server{test::Tls::Off};
  test::InvokeSession session;
  test::InvokeOptions options;
};

TEST_F(SloppyFeedRefreshTest, CompleteFeedsStoreEveryItemAndCutOnesChangeNothing) {
  // id is only a trace label; the database id of the feed at index k is k itself. cuts holds byte
  // offsets into doc, and the first three are used.
  struct Feed {
    std::string id, path, doc;
    std::vector<std::size_t> cuts;
  };
  std::vector<Feed> feeds;
  std::string sql;
  for (const auto& shape : test::sloppy_shapes()) {
    for (const auto format : {test::FeedFormat::Rss2, test::FeedFormat::Rdf, test::FeedFormat::Atom}) {
      for (const std::size_t sloppy : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
        Feed f;
        f.id = std::string(shape.name) + ", " + test::format_name(format) + ", item " +
               std::to_string(sloppy + 1);
        // A path per feed, so all feeds are served at once and refreshed by one runner.
        f.path = "/sloppy/" + std::to_string(feeds.size());
        f.doc = test::sloppy_document(shape, format, sloppy);
        f.cuts = test::sloppy_cuts(shape, format, sloppy, f.doc);
        // Every format, Atom and RSS 1.0 included, is served as application/rss+xml.
        server.serve(f.path, f.doc, "application/rss+xml");
        // feeds.size() before the push equals this feed's future index, so feed k has id k and
        // subscription sk.
        sql += "INSERT INTO feeds (id, url) VALUES ('" + std::to_string(feeds.size()) + "', '" +
               server.url(f.path) + "'); INSERT INTO subscriptions (id, feed_id) VALUES ('s" +
               std::to_string(feeds.size()) + "', '" + std::to_string(feeds.size()) + "');";
        feeds.push_back(std::move(f));
      }
    }
  }
  seed(sql);
  std::vector<json> refreshes;
  // One request per feed, in index order, so answer k belongs to feed k.
  for (std::size_t k = 0; k < feeds.size(); ++k) {
    refreshes.push_back(test::request("refresh_feed", {{"feedId", std::to_string(k)}}));
  }
  // Titles and URLs only, ordered by URL; an empty string when feed k has no entries.
  const auto stored = [&](std::size_t k) {
    return text(
        "SELECT ifnull(group_concat(title || ' ' || url, ' | '), '') FROM (SELECT title, url FROM "
        "entries WHERE feed_id = '" +
        std::to_string(k) + "' ORDER BY url)");
  };
  // One runner takes every request, and a short answer list is reported with its stderr.
  const auto run_all = [&] {
    auto out = session.run(refreshes, options);
    EXPECT_EQ(out.lines.size(), refreshes.size()) << out.stderr_text;
    return out.lines;
  };
  const auto whole = run_all();
  std::string expected;  // by address: five, four, one, three, two
  for (const char* n : {"five", "four", "one", "three", "two"}) {
    expected += std::string(expected.empty() ? "" : " | ") + n + " https://s.example/" + n;
  }
  std::vector<std::string> before;
  // Bounded by whole.size() as well, so a short answer list fails the checks instead of reading
  // past its end.
  for (std::size_t k = 0; k < feeds.size() && k < whole.size(); ++k) {
    SCOPED_TRACE(feeds[k].id);
    EXPECT_EQ(whole[k].value("value", json()), 5) << whole[k].dump();
    EXPECT_EQ(text("SELECT ifnull(fetch_error, 'none') FROM feeds WHERE id = '" + std::to_string(k) + "'"),
              "none");
    EXPECT_EQ(stored(k), expected);
    before.push_back(stored(k));
  }
  // Three rounds: in each, every feed serves its c-th cut and all feeds are refreshed together.
  for (std::size_t c = 0; c < 3; ++c) {
    for (const auto& f : feeds) server.serve(f.path, f.doc.substr(0, f.cuts[c]), "application/rss+xml");
    const auto cut = run_all();
    for (std::size_t k = 0; k < feeds.size() && k < cut.size() && k < before.size(); ++k) {
      SCOPED_TRACE(feeds[k].id + ", cut at " + std::to_string(feeds[k].cuts[c]));
      EXPECT_EQ(cut[k].value("value", json()), 0) << cut[k].dump();
      EXPECT_EQ(text("SELECT fetch_error FROM feeds WHERE id = '" + std::to_string(k) + "'")
                    .rfind("Failed to parse feed: ", 0),
                0u);
      // The cut refresh leaves feed k's entries equal to what the complete document stored.
      EXPECT_EQ(stored(k), before[k]);
    }
  }
}

}  // namespace
}  // namespace quillpost
