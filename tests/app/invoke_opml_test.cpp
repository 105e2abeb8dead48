// OPML commands through the headless runner: import against a loopback server (progress events,
// error texts, answer shape) and an export-then-import round trip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/sqlite.h"
#include "support/invoke_runner.h"
#include "support/loopback_server.h"
#include "support/rss_document.h"
#include "support/seed.h"

namespace quillpost::test {
namespace {

using nlohmann::json;

std::string rss(const std::string& title) {
  return rss_document(title, "http://127.0.0.1/",
                      {RssItem{.title = "First", .link = "http://127.0.0.1/first"}});
}

std::string opml_with(const std::vector<std::string>& urls) {
  std::string s = "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><body>\n";
  for (const auto& u : urls) s += "<outline type=\"rss\" text=\"x\" xmlUrl=\"" + u + "\"/>\n";
  return s + "</body></opml>";
}

TEST(OpmlThroughRunner, ImportReportsEachUrlThenAnswers) {
  LoopbackServer server;
  server.serve("/a.xml", rss("Feed A"), "application/rss+xml");
  server.serve("/b.xml", rss("Feed B"), "application/rss+xml");
  server.serve("/bad", "<html><body>no feed here</body></html>", "text/html");
  const std::string bad = server.url("/bad");

  InvokeSession session;
  auto out = session.run(
      {request("import_opml", {{"content", opml_with({server.url("/a.xml"), bad, server.url("/b.xml")})}})});
  ASSERT_EQ(out.lines.size(), 4u) << out.stderr_text;

  const std::vector<json> expected_progress = {
      {{"errors", 0}, {"imported", 1}, {"total", 3}},
      {{"errors", 1}, {"imported", 1}, {"total", 3}},
      {{"errors", 1}, {"imported", 2}, {"total", 3}},
  };
  for (std::size_t i = 0; i < expected_progress.size(); ++i) {
    EXPECT_EQ(out.lines[i]["event"], "opml-import-progress") << i;
    EXPECT_EQ(out.lines[i]["payload"], expected_progress[i]) << i;
  }
  EXPECT_EQ(keys_in_order(nlohmann::ordered_json::parse(out.raw[0])["payload"]),
            (std::vector<std::string>{"errors", "imported", "total"}));

  // The answer comes after the last event.
  const json& answer = out.lines[3];
  ASSERT_EQ(answer["ok"], true) << answer;
  EXPECT_EQ(keys_in_order(nlohmann::ordered_json::parse(out.raw[3])["value"]),
            (std::vector<std::string>{"errors", "imported"}));
  EXPECT_EQ(answer["value"]["imported"], 2);
  ASSERT_EQ(answer["value"]["errors"].size(), 1u);
  const std::string error = answer["value"]["errors"][0];
  EXPECT_EQ(error.rfind(bad + ": Failed to parse feed: ", 0), 0u) << error;

  auto db = session.open_database();
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM feeds"), 2);
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM subscriptions WHERE category_id IS NULL"), 2);
  EXPECT_EQ(query_text(*db, "SELECT group_concat(title, '|') FROM (SELECT title FROM feeds ORDER BY title)"),
            "Feed A|Feed B");
}

TEST(OpmlThroughRunner, ContentWithoutUrlsSendsNoEvent) {
  InvokeSession session;
  auto out = session.run({request("import_opml", {{"content", "<opml><body/></opml>"}})});
  ASSERT_EQ(out.lines.size(), 1u) << out.stderr_text;
  EXPECT_EQ(out.lines[0], (json{{"ok", true}, {"value", {{"errors", json::array()}, {"imported", 0}}}}));
}

TEST(OpmlThroughRunner, ExportThenImportKeepsAUrlWithAmpersandsAndItsCategory) {
  LoopbackServer server;
  server.serve("/feed.xml", rss("Query feed"), "application/rss+xml");
  const std::string url = server.url("/feed.xml") + "?a=1&b=2&c=%26";

  InvokeSession source;
  {
    auto db = source.open_database();
    auto guard = db->lock();
    store::Statement insert(guard, "INSERT INTO feeds (id, url, title) VALUES ('f1', ?1, 'Q & A')");
    ASSERT_TRUE(insert.bind(1, std::string_view(url)).run().ok());
  }
  {
    auto db = source.open_database();
    seed_category(*db, "c1", "Group", 0);
    seed_subscription(*db, "s1", "f1", "c1");
  }
  const json exported = source.value("export_opml");
  ASSERT_TRUE(exported.is_string());

  InvokeSession target;
  auto out = target.run({request("import_opml", {{"content", exported}})});
  ASSERT_EQ(out.lines.size(), 2u) << out.stderr_text;
  EXPECT_EQ(out.lines[1], (json{{"ok", true}, {"value", {{"errors", json::array()}, {"imported", 1}}}}));
  auto db = target.open_database();
  EXPECT_EQ(query_text(*db, "SELECT url FROM feeds"), url);
  EXPECT_EQ(query_text(*db, "SELECT c.name FROM subscriptions s JOIN categories c ON c.id = s.category_id"),
            "Group");
  EXPECT_EQ(server.hits("/feed.xml"), 1);
}

}  // namespace
}  // namespace quillpost::test
