// Seeding helpers over the statement helpers.
#include "support/seed.h"

#include <gtest/gtest.h>

#include "store/sqlite.h"

namespace quillpost::test {

void seed_sql(store::DbState& db, const std::string& sql) {
  auto guard = db.lock();
  auto st = store::exec(guard, sql.c_str());
  EXPECT_TRUE(st.ok()) << sql << ": " << st.error();
}

void seed_feed(store::DbState& db, const std::string& id, const std::optional<std::string>& title) {
  auto guard = db.lock();
  store::Statement stmt(guard, "INSERT INTO feeds (id, url, title) VALUES (?1, ?2, ?3)");
  stmt.bind(1, std::string_view(id)).bind(2, std::string_view("http://127.0.0.1/" + id)).bind(3, title);
  auto st = stmt.run();
  EXPECT_TRUE(st.ok()) << st.error();
}

void seed_category(store::DbState& db, const std::string& id, const std::string& name, int sort_order) {
  auto guard = db.lock();
  store::Statement stmt(guard, "INSERT INTO categories (id, name, sort_order) VALUES (?1, ?2, ?3)");
  stmt.bind(1, std::string_view(id)).bind(2, std::string_view(name)).bind(3, std::int64_t{sort_order});
  auto st = stmt.run();
  EXPECT_TRUE(st.ok()) << st.error();
}

void seed_subscription(store::DbState& db, const std::string& id, const std::string& feed_id,
                       const std::optional<std::string>& category_id, int sort_order) {
  auto guard = db.lock();
  store::Statement stmt(
      guard, "INSERT INTO subscriptions (id, feed_id, category_id, sort_order) VALUES (?1, ?2, ?3, ?4)");
  stmt.bind(1, std::string_view(id)).bind(2, std::string_view(feed_id)).bind(3, category_id);
  stmt.bind(4, std::int64_t{sort_order});
  auto st = stmt.run();
  EXPECT_TRUE(st.ok()) << st.error();
}

void seed_entry(store::DbState& db, const SeedEntry& e) {
  auto guard = db.lock();
  store::Statement stmt(
      guard,
      "INSERT INTO entries (id, feed_id, title, content, published_at, fetched_at, has_read, "
      "starred, url) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  stmt.bind(1, std::string_view(e.id))
      .bind(2, std::string_view(e.feed_id))
      .bind(3, e.title)
      .bind(4, e.content);
  stmt.bind(5, e.published_at).bind(6, e.fetched_at).bind(7, std::int64_t{e.has_read});
  stmt.bind(8, std::int64_t{e.starred}).bind(9, e.url);
  auto st = stmt.run();
  EXPECT_TRUE(st.ok()) << e.id << ": " << st.error();
}

std::string query_text(store::DbState& db, const std::string& sql) {
  auto guard = db.lock();
  store::Statement stmt(guard, sql);
  if (!stmt.step()) {
    ADD_FAILURE() << sql << ": no row " << stmt.error();
    return "";
  }
  if (stmt.is_null(0)) return "NULL";
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt.raw(), 0));
  return p ? p : "";
}

std::int64_t query_int(store::DbState& db, const std::string& sql) {
  auto guard = db.lock();
  store::Statement stmt(guard, sql);
  if (!stmt.step()) {
    ADD_FAILURE() << sql << ": no row " << stmt.error();
    return -1;
  }
  return sqlite3_column_int64(stmt.raw(), 0);
}

}  // namespace quillpost::test
