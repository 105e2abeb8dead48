// Entry listing, state and content commands through the headless runner on a real database file.
#include <gtest/gtest.h>

#include "commands/entries.h"
#include "support/invoke_runner.h"
#include "support/seed.h"

namespace quillpost::test {
namespace {

using nlohmann::json;

class EntriesThroughRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = session.open_database();
    seed_feed(*db, "f1", "Feed One");
    seed_feed(*db, "f2");
    seed_category(*db, "c1", "News", 1);
    // f1 twice in c1: a category listing must still show each entry once.
    seed_subscription(*db, "s1", "f1", "c1", 1);
    seed_subscription(*db, "s2", "f1", "c1", 2);
    seed_subscription(*db, "s3", "f2", std::nullopt, 1);
    seed_entry(*db,
               {.id = "e1", .feed_id = "f1", .title = "Alpha news", .published_at = 300, .fetched_at = 100});
    seed_entry(*db, {.id = "e2", .feed_id = "f1", .title = "beta", .published_at = 200, .starred = 1});
    seed_entry(*db, {.id = "e3", .feed_id = "f2", .content = "<p>Gamma</p>", .fetched_at = 500});
    seed_entry(*db, {.id = "e4", .feed_id = "f2", .title = "delta", .fetched_at = 600, .has_read = 1});
    seed_entry(*db,
               {.id = "e5", .feed_id = "f2", .title = "épsilon", .published_at = 300, .fetched_at = 900});
    seed_entry(*db, {.id = "e6", .feed_id = "f2", .published_at = 100});  // no title, no content
  }
  InvokeSession session;
};

std::vector<std::string> ids_of(const json& list) {
  std::vector<std::string> ids;
  for (const auto& e : list) ids.push_back(e.at("id").get<std::string>());
  return ids;
}

TEST_F(EntriesThroughRunner, ListFiltersPagingAndOrder) {
  using V = std::vector<std::string>;
  const V all{"e5", "e1", "e2", "e6", "e4", "e3"};  // dated newest first (ties by fetch time), then undated
  struct Case {
    json filter;
    V ids;
  } cases[] = {
      {json::object(), all},
      {{{"starred", false}, {"unread_only", false}}, all},
      {{{"feed_id", "f1"}}, {"e1", "e2"}},
      {{{"category_id", "c1"}}, {"e1", "e2"}},
      {{{"starred", true}}, {"e2"}},
      {{{"unread_only", true}}, {"e5", "e1", "e2", "e6", "e3"}},
      {{{"search", "NEWS"}}, {"e1"}},
      {{{"search", "ÉPSILON"}}, {}},  // only ASCII letters match across case
      {{{"search", "l_ha"}}, {"e1"}},
      {{{"search", "gam%"}}, {"e3"}},
      {{{"search", ""}}, {"e5", "e1", "e2", "e4", "e3"}},
      {{{"limit", 2}}, {"e5", "e1"}},
      {{{"limit", 2}, {"offset", 2}}, {"e2", "e6"}},
      {{{"limit", 0}}, {}},
      {{{"limit", -1}, {"offset", 4}}, {"e4", "e3"}},
      {{{"limit", 1}, {"offset", -3}}, {"e5"}},
      {{{"feed_id", "f1"}, {"category_id", "c1"}, {"search", "a"}, {"unread_only", true}}, {"e1", "e2"}},
      {json::array({"f2", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}), {"e5", "e6", "e4", "e3"}},
      {{{"feed_id", "nope"}}, {}},
  };
  std::vector<json> requests;
  for (const auto& c : cases) requests.push_back(request("list_entries", {{"filter", c.filter}}));
  auto out = session.run(requests);
  ASSERT_EQ(out.lines.size(), std::size(cases)) << out.stderr_text;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(out.lines[i].value("ok", false)) << out.lines[i].dump();
    EXPECT_EQ(ids_of(out.lines[i]["value"]), cases[i].ids) << cases[i].filter.dump();
  }
}

TEST_F(EntriesThroughRunner, GetEntryMatchesTheListedObject) {
  auto out = session.run({request("get_entry", {{"entryId", "e2"}}),
                          request("list_entries", {{"filter", {{"feed_id", "f1"}}}}),
                          request("get_entry", {{"entryId", "missing"}})});
  ASSERT_EQ(out.lines.size(), 3u);
  const json entry = out.lines[0]["value"];
  EXPECT_EQ(entry, out.lines[1]["value"][1]);
  const std::vector<std::string> order{
      "id",           "feed_id",    "title",    "url",     "content",   "readable_content", "author",
      "published_at", "fetched_at", "has_read", "starred", "thumbnail", "feed_title",       "feed_image_url"};
  EXPECT_EQ(keys_in_order(nlohmann::ordered_json::parse(out.raw[0])["value"]), order);
  EXPECT_EQ(entry["starred"], true);
  EXPECT_EQ(entry["has_read"], false);
  EXPECT_EQ(entry["feed_title"], "Feed One");
  EXPECT_EQ(entry["content"], nullptr);
  EXPECT_EQ(out.lines[2], json({{"ok", true}, {"value", nullptr}}));
}

TEST_F(EntriesThroughRunner, MarkAllReadPrecedenceAndUnreadCounts) {
  auto counts = [&](std::vector<json> before) {
    before.push_back(request("get_unread_counts"));
    auto out = session.run(before);
    EXPECT_EQ(out.lines.size(), before.size());
    return out.lines.back()["value"];
  };
  EXPECT_EQ(counts({}), json({{"f1", 2}, {"f2", 3}}));
  // feedId wins over categoryId; an empty feedId marks nothing.
  EXPECT_EQ(counts({request("mark_all_read", {{"feedId", "f2"}, {"categoryId", "c1"}}),
                    request("mark_all_read", {{"feedId", ""}})}),
            json({{"f1", 2}}));
  EXPECT_EQ(counts({request("mark_all_read", {{"categoryId", "c1"}})}), json::object());
  auto db = session.open_database();
  seed_sql(*db, "UPDATE entries SET has_read = 0");
  db.reset();
  EXPECT_EQ(counts({request("mark_all_read", {{"feedId", nullptr}, {"categoryId", nullptr}})}),
            json::object());
}

TEST_F(EntriesThroughRunner, ReadStarAndSavedContent) {
  {
    auto db = session.open_database();
    seed_sql(*db, "UPDATE entries SET starred = NULL WHERE id = 'e3'");
  }
  auto out = session.run({
      request("mark_read", {{"entryId", "e1"}}),
      request("mark_read", {{"entryId", "e1"}}),
      request("mark_read", {{"entryId", "missing"}}),
      request("toggle_star", {{"entryId", "e1"}}),
      request("toggle_star", {{"entryId", "e1"}}),
      request("toggle_star", {{"entryId", "e3"}}),
      request("get_entry_content", {{"entryId", "e1"}}),
      request("save_entry_content", {{"entryId", "e1"}, {"content", ""}}),
      request("get_entry_content", {{"entryId", "e1"}}),
      request("save_entry_content", {{"entryId", "e1"}, {"content", "<article>é</article>"}}),
      request("get_entry_content", {{"entryId", "e1"}}),
      request("get_entry_content", {{"entryId", "missing"}}),
      request("save_entry_content", {{"entryId", "missing"}, {"content", "x"}}),
  });
  ASSERT_EQ(out.lines.size(), 13u) << out.stderr_text;
  for (const auto& line : out.lines) EXPECT_TRUE(line.value("ok", false)) << line.dump();
  EXPECT_EQ(out.lines[6]["value"], nullptr);
  EXPECT_EQ(out.lines[8]["value"], "");
  EXPECT_EQ(out.lines[10]["value"], "<article>é</article>");
  EXPECT_EQ(out.lines[11]["value"], nullptr);
  auto db = session.open_database();
  EXPECT_EQ(query_text(*db,
                       "SELECT group_concat(id || ':' || has_read || starred, ' ') FROM entries "
                       "WHERE id IN ('e1', 'e3') ORDER BY id"),
            "e1:10 e3:01");
}

// Saved article copies build up (one per opened entry, one per entry on "download all"): a list
// page carries none of them, whatever their size, while the reader gets each one whole.
TEST_F(EntriesThroughRunner, AListPageCarriesNoSavedCopyAndTheReaderGetsItWhole) {
  {
    auto db = session.open_database();
    for (int i = 0; i < 50; ++i)
      seed_entry(*db, {.id = "big" + std::to_string(i), .feed_id = "f1", .published_at = 1000 + i});
    seed_sql(*db,
             "UPDATE entries SET readable_content = '<article>' || hex(zeroblob(500000)) || '</article>'");
  }
  auto out = session.run({request("list_entries", {{"filter", {{"limit", 50}}}}),
                          request("get_entry_content", {{"entryId", "big7"}}),
                          request("get_entry", {{"entryId", "big7"}})});
  ASSERT_EQ(out.lines.size(), 3u) << out.stderr_text;
  const json& page = out.lines[0]["value"];
  ASSERT_EQ(page.size(), 50u);
  for (const auto& e : page) EXPECT_TRUE(e["readable_content"].is_null()) << e["id"];
  EXPECT_LT(out.raw[0].size(), 32u * 1024);  // the copies together are 50 MB
  const std::string copy = out.lines[1]["value"];
  EXPECT_EQ(copy, "<article>" + std::string(1'000'000, '0') + "</article>");
  EXPECT_EQ(out.lines[2]["value"]["readable_content"], copy);
}

TEST_F(EntriesThroughRunner, AnOversizedCopyIsRefusedAndTheSavedOneStays) {
  auto db = session.open_database();
  ASSERT_TRUE(commands::save_entry_content(*db, "e1", "<p>kept</p>").ok());
  auto saved = commands::save_entry_content(*db, "e1", std::string(commands::kMaxSavedContentBytes + 1, 'x'));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(),
            "Article too large to save: " + std::to_string(commands::kMaxSavedContentBytes + 1) +
                " bytes (at most " + std::to_string(commands::kMaxSavedContentBytes) + ")");
  EXPECT_EQ(query_text(*db, "SELECT readable_content FROM entries WHERE id = 'e1'"), "<p>kept</p>");
}

}  // namespace
}  // namespace quillpost::test
