// Feed list and feed editing commands through the headless runner on a real database file.
#include <gtest/gtest.h>

#include "support/invoke_runner.h"
#include "support/seed.h"

namespace quillpost::test {
namespace {

using nlohmann::json;

TEST(FeedsThroughRunner, ListJoinsEachFeedWithItsFirstSubscription) {
  InvokeSession session;
  EXPECT_EQ(session.value("list_feeds"), json::array());
  {
    auto db = session.open_database();
    seed_feed(*db, "f1", "One");
    seed_feed(*db, "f2");
    seed_feed(*db, "orphan");  // no subscription: never listed
    seed_category(*db, "cat-b", "B", 1);
    seed_category(*db, "cat-a", "A", 2);
    seed_subscription(*db, "s-b", "f1", "cat-b", 3);
    seed_subscription(*db, "s-a", "f1", "cat-a", 7);  // "cat-a" sorts first as text
    seed_subscription(*db, "s-none", "f1", std::nullopt, 1);
    seed_subscription(*db, "s2", "f2", std::nullopt, 2);
    seed_sql(*db, "UPDATE feeds SET fetch_error = 'boom', last_fetched_at = 42 WHERE id = 'f2'");
  }
  auto out = session.run({request("list_feeds")});
  ASSERT_EQ(out.lines.size(), 1u);
  json feeds = out.lines[0]["value"];
  ASSERT_EQ(feeds.size(), 2u);
  std::map<std::string, json> by_id;
  for (const auto& f : feeds) by_id[f["id"]] = f;
  EXPECT_EQ(by_id["f1"]["subscription_id"], "s-a");
  EXPECT_EQ(by_id["f1"]["category_id"], "cat-a");
  EXPECT_EQ(by_id["f1"]["sort_order"], 7);
  EXPECT_EQ(by_id["f2"]["subscription_id"], "s2");
  EXPECT_EQ(by_id["f2"]["category_id"], nullptr);
  EXPECT_EQ(by_id["f2"]["fetch_error"], "boom");
  EXPECT_EQ(by_id["f2"]["last_fetched_at"], 42);
  EXPECT_EQ(by_id["f2"]["fetch_interval"], 30);
  const std::vector<std::string> order{"id",
                                       "url",
                                       "title",
                                       "description",
                                       "site_url",
                                       "image_url",
                                       "last_fetched_at",
                                       "fetch_error",
                                       "fetch_interval",
                                       "category_id",
                                       "subscription_id",
                                       "custom_title",
                                       "sort_order"};
  EXPECT_EQ(keys_in_order(nlohmann::ordered_json::parse(out.raw[0])["value"][0]), order);

  auto db = session.open_database();
  seed_sql(*db, "UPDATE feeds SET fetch_interval = 2147483648 WHERE id = 'f1'");
  db.reset();
  EXPECT_NE(session.error("list_feeds").find("out of range"), std::string::npos);
}

TEST(FeedsThroughRunner, EditingCommands) {
  InvokeSession session;
  {
    auto db = session.open_database();
    seed_feed(*db, "f1", "Original");
    seed_category(*db, "c1", "C", 1);
    seed_subscription(*db, "s1", "f1", std::nullopt, 5);
    seed_subscription(*db, "s2", "f1", std::nullopt, 8);
    seed_sql(*db, "UPDATE subscriptions SET custom_title = 'Mine' WHERE id = 's1'");
  }
  auto out = session.run({
      request("update_feed", {{"feedId", "f1"}}),
      request("update_feed",
              {{"feedId", "f1"}, {"description", ""}, {"fetchInterval", 60}, {"title", nullptr}}),
      request("update_feed", {{"feedId", "missing"}, {"title", "x"}}),
      request("rename_feed", {{"subscriptionId", "s1"}, {"customTitle", nullptr}}),
      request("move_feed_to_category", {{"subscriptionId", "s1"}, {"categoryId", "c1"}}),
      request("move_feed_to_category", {{"subscriptionId", "s2"}}),  // to the end of its own group
      request("move_feed_to_category", {{"subscriptionId", "s2"}, {"categoryId", "no-such"}}),
      request("reorder_feed", {{"subscriptionId", "missing"}, {"sortOrder", 3}}),
  });
  ASSERT_EQ(out.lines.size(), 8u) << out.stderr_text;
  for (int i : {0, 1, 2, 3, 4, 5, 7}) EXPECT_EQ(out.lines[i], json({{"ok", true}, {"value", nullptr}})) << i;
  EXPECT_EQ(out.lines[6], json({{"ok", false}, {"error", "FOREIGN KEY constraint failed"}}));
  auto db = session.open_database();
  EXPECT_EQ(query_text(*db, "SELECT title || '|' || description || '|' || fetch_interval FROM feeds"),
            "Original||60");
  EXPECT_EQ(query_text(*db, "SELECT custom_title FROM subscriptions WHERE id = 's1'"), "NULL");
  EXPECT_EQ(query_text(*db, "SELECT category_id || sort_order FROM subscriptions WHERE id = 's1'"), "c11");
  EXPECT_EQ(query_text(*db, "SELECT quote(category_id) || sort_order FROM subscriptions WHERE id = 's2'"),
            "NULL9");
}

}  // namespace
}  // namespace quillpost::test
