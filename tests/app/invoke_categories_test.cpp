// Category commands through the headless runner on a real database file.
#include <gtest/gtest.h>

#include "support/invoke_runner.h"
#include "support/seed.h"

namespace quillpost::test {
namespace {

using nlohmann::json;

std::vector<std::string> names(const json& categories) {
  std::vector<std::string> out;
  for (const auto& c : categories) out.push_back(c["name"].get<std::string>() + ":" + c["sort_order"].dump());
  return out;
}

TEST(CategoriesThroughRunner, CreateRenameReorder) {
  InvokeSession session;
  auto out = session.run({request("list_categories"), request("create_category", {{"name", "A"}}),
                          request("create_category", {{"name", "B"}})});
  ASSERT_EQ(out.lines.size(), 3u) << out.stderr_text;
  EXPECT_EQ(out.lines[0]["value"], json::array());
  const std::string a = out.lines[1]["value"], b = out.lines[2]["value"];
  EXPECT_EQ(a.size(), 36u);
  out = session.run({request("reorder_category", {{"id", a}, {"sortOrder", 10}}),
                     request("create_category", {{"name", ""}}),
                     request("rename_category", {{"id", b}, {"name", "Bee"}}),
                     request("rename_category", {{"id", "unknown"}, {"name", "x"}}),
                     request("reorder_category", {{"id", "unknown"}, {"sortOrder", 1}}),
                     request("delete_category", {{"id", "unknown"}}), request("list_categories")});
  ASSERT_EQ(out.lines.size(), 7u);
  EXPECT_EQ(names(out.lines[6]["value"]), (std::vector<std::string>{"Bee:2", "A:10", ":11"}));
  EXPECT_EQ(keys_in_order(nlohmann::ordered_json::parse(out.raw[6])["value"][0]),
            (std::vector<std::string>{"id", "name", "sort_order"}));
}

TEST(CategoriesThroughRunner, DeleteKeepsSubscriptionsAndEntries) {
  InvokeSession session;
  {
    auto db = session.open_database();
    seed_category(*db, "c1", "C", 1);
    for (const char* f : {"f1", "f2", "f3"}) {
      seed_feed(*db, f);
      seed_subscription(*db, std::string("s-") + f, f, "c1", 4);
      seed_entry(*db, {.id = std::string("e-") + f, .feed_id = f});
    }
  }
  EXPECT_EQ(session.value("delete_category", {{"id", "c1"}}), nullptr);
  auto db = session.open_database();
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM categories"), 0);
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM subscriptions WHERE category_id IS NULL AND sort_order = 4"),
            3);
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM entries"), 3);
}

TEST(CategoriesThroughRunner, BulkReorderIsAllOrNothing) {
  InvokeSession session;
  {
    auto db = session.open_database();
    seed_category(*db, "A", "A", 1);
    seed_category(*db, "B", "B", 2);
    seed_sql(*db,
             "CREATE TRIGGER no_99 BEFORE UPDATE ON categories WHEN NEW.sort_order = 99 "
             "BEGIN SELECT RAISE(ABORT, 'refused 99'); END");
  }
  auto out = session.run({
      request("bulk_reorder_categories", {{"items", json::array()}}),
      request("bulk_reorder_categories",
              {{"items",
                {{{"id", "A"}, {"sort_order", 2}, {"name", "ignored"}}, {{"id", "B"}, {"sort_order", 1}}}}}),
      request("list_categories"),
      // The second item fails: the first is rolled back with it.
      request("bulk_reorder_categories",
              {{"items", {json::array({"A", 5}), {{"id", "B"}, {"sort_order", 99}}}}}),
      request("bulk_reorder_categories", {{"items", {{{"id", "A"}, {"sort_order", 7}}, {{"id", "B"}}}}}),
      request("list_categories"),
  });
  ASSERT_EQ(out.lines.size(), 6u) << out.stderr_text;
  EXPECT_EQ(out.lines[0]["value"], nullptr);
  EXPECT_EQ(names(out.lines[2]["value"]), (std::vector<std::string>{"B:1", "A:2"}));
  EXPECT_EQ(out.lines[3], json({{"ok", false}, {"error", "refused 99"}}));
  EXPECT_EQ(out.lines[4]["error"],
            "invalid args `items` for command `bulk_reorder_categories`: missing field `sort_order`");
  EXPECT_EQ(names(out.lines[5]["value"]), (std::vector<std::string>{"B:1", "A:2"}));
}

}  // namespace
}  // namespace quillpost::test
