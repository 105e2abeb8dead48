// Rows written straight into a test database, with the columns a test cares about.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/db_state.h"

namespace quillpost::test {

struct SeedEntry {
  std::string id{};
  std::string feed_id{};
  std::optional<std::string> title{};
  std::optional<std::string> content{};
  std::optional<std::int64_t> published_at{};
  std::int64_t fetched_at = 1000;
  int has_read = 0;
  int starred = 0;
  std::optional<std::string> url{};
};

// Each fails the current test when its statement fails.
void seed_sql(store::DbState& db, const std::string& sql);
void seed_feed(store::DbState& db, const std::string& id,
               const std::optional<std::string>& title = std::nullopt);
void seed_category(store::DbState& db, const std::string& id, const std::string& name, int sort_order);
void seed_subscription(store::DbState& db, const std::string& id, const std::string& feed_id,
                       const std::optional<std::string>& category_id, int sort_order = 0);
void seed_entry(store::DbState& db, const SeedEntry& e);

// The first column of the first row as text (NULL as "NULL"); for quick checks.
std::string query_text(store::DbState& db, const std::string& sql);
std::int64_t query_int(store::DbState& db, const std::string& sql);

}  // namespace quillpost::test
