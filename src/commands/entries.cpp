// Entry listing, state and content commands.
#include "commands/entries.h"

#include <string_view>

#include "store/queries.h"

namespace quillpost::commands {

using store::Statement;

namespace {

// The columns of entry_with_feed_from_row; `saved_copy` is e.readable_content or NULL.
std::string entry_head(std::string_view saved_copy) {
  return "SELECT e.id, e.feed_id, e.title, e.url, e.content, " + std::string(saved_copy) +
         " AS readable_content, e.author,\n"
         "                e.published_at, e.fetched_at, e.has_read, e.starred, e.thumbnail,\n"
         "                f.title as feed_title, f.image_url as feed_image_url\n"
         "         FROM entries e\n"
         "         JOIN feeds f ON e.feed_id = f.id";
}

// One statement whose only value is the entry id as ?1.
Status run_on_entry(store::DbState& state, const char* sql, const std::string& entry_id) {
  auto db = state.lock();
  Statement stmt(db, sql);
  stmt.bind(1, std::string_view(entry_id));
  return stmt.run();
}

}  // namespace

Result<EntryWithFeed> entry_with_feed_from_row(const Statement& stmt) {
  store::RowReader row(stmt);
  EntryWithFeed e{row.text(0),           row.text(1),          row.optional_text(2), row.optional_text(3),
                  row.optional_text(4),  row.optional_text(5), row.optional_text(6), row.optional_int64(7),
                  row.int64(8),          row.int32(9) != 0,    row.int32(10) != 0,   row.optional_text(11),
                  row.optional_text(12), row.optional_text(13)};
  if (!row.ok()) return row.error();
  return e;
}

OrderedJson to_json(const EntryWithFeed& e) {
  OrderedJson j = OrderedJson::object();
  j["id"] = e.id;
  j["feed_id"] = e.feed_id;
  j["title"] = optional_json(e.title);
  j["url"] = optional_json(e.url);
  j["content"] = optional_json(e.content);
  j["readable_content"] = optional_json(e.readable_content);
  j["author"] = optional_json(e.author);
  j["published_at"] = optional_json(e.published_at);
  j["fetched_at"] = e.fetched_at;
  j["has_read"] = e.has_read;
  j["starred"] = e.starred;
  j["thumbnail"] = optional_json(e.thumbnail);
  j["feed_title"] = optional_json(e.feed_title);
  j["feed_image_url"] = optional_json(e.feed_image_url);
  return j;
}

OrderedJson to_json(const UnreadCounts& counts) {
  OrderedJson j = OrderedJson::object();
  for (const auto& [feed_id, count] : counts.counts) j[feed_id] = count;
  return j;
}

Result<std::vector<EntryWithFeed>> list_entries(store::DbState& state, const EntryFilter& filter) {
  auto db = state.lock();
  std::vector<std::string> conditions;
  std::vector<std::string> values;
  if (filter.feed_id) {
    conditions.emplace_back("e.feed_id = ?");
    values.push_back(*filter.feed_id);
  }
  if (filter.category_id) {
    // A subquery rather than a join, so that a feed subscribed twice in the category does not
    // list its entries twice.
    conditions.emplace_back("e.feed_id IN (SELECT feed_id FROM subscriptions WHERE category_id = ?)");
    values.push_back(*filter.category_id);
  }
  if (filter.starred.value_or(false)) conditions.emplace_back("e.starred = 1");
  if (filter.unread_only.value_or(false)) conditions.emplace_back("e.has_read = 0");
  if (filter.search) {
    std::string pattern = "%" + *filter.search + "%";
    conditions.emplace_back("(e.title LIKE ? OR e.content LIKE ?)");
    values.push_back(pattern);
    values.push_back(std::move(pattern));
  }
  std::string where;
  for (std::size_t i = 0; i < conditions.size(); ++i) where += (i == 0 ? "WHERE " : " AND ") + conditions[i];

  // A page of 50 with a saved article each would be as large as the articles together (50 MB
  // for copies of 1 MB, seconds to read and to parse on the page's thread); the page reads a copy
  // only when its reader opens the entry, through get_entry_content. The column is not selected.
  std::string sql = entry_head("NULL") + "\n         \n         " + where +
                    "\n         ORDER BY e.published_at DESC NULLS LAST, e.fetched_at DESC"
                    "\n         LIMIT ? OFFSET ?";
  Statement stmt(db, sql);
  int index = 1;
  for (const std::string& v : values) stmt.bind(index++, std::string_view(v));
  stmt.bind(index++, filter.limit.value_or(50));
  stmt.bind(index, filter.offset.value_or(0));
  std::vector<EntryWithFeed> out;
  while (stmt.step()) {
    auto entry = entry_with_feed_from_row(stmt);
    if (!entry) return std::move(entry).take_error();
    out.push_back(std::move(*entry));
  }
  if (stmt.failed()) return make_error(stmt.error());
  return out;
}

Result<std::optional<EntryWithFeed>> get_entry(store::DbState& state, const std::string& entry_id) {
  auto db = state.lock();
  Statement stmt(db, entry_head("e.readable_content") + "\n         WHERE e.id = ?1");
  stmt.bind(1, std::string_view(entry_id));
  if (!stmt.step()) {
    if (stmt.failed()) return make_error(stmt.error());
    return std::optional<EntryWithFeed>{};
  }
  auto entry = entry_with_feed_from_row(stmt);
  if (!entry) return std::move(entry).take_error();
  return std::optional<EntryWithFeed>(std::move(*entry));
}

Status mark_read(store::DbState& state, const std::string& entry_id) {
  return run_on_entry(state, "UPDATE entries SET has_read = 1 WHERE id = ?1", entry_id);
}

Status toggle_star(store::DbState& state, const std::string& entry_id) {
  return run_on_entry(
      state, "UPDATE entries SET starred = CASE WHEN starred = 1 THEN 0 ELSE 1 END WHERE id = ?1", entry_id);
}

Status mark_all_read(store::DbState& state, const std::optional<std::string>& feed_id,
                     const std::optional<std::string>& category_id) {
  auto db = state.lock();
  if (feed_id) {
    Statement stmt(db, "UPDATE entries SET has_read = 1 WHERE feed_id = ?1 AND has_read = 0");
    stmt.bind(1, std::string_view(*feed_id));
    return stmt.run();
  }
  if (category_id) {
    Statement stmt(
        db,
        "UPDATE entries SET has_read = 1\n"
        "             WHERE feed_id IN (SELECT feed_id FROM subscriptions WHERE category_id = ?1)\n"
        "             AND has_read = 0");
    stmt.bind(1, std::string_view(*category_id));
    return stmt.run();
  }
  Statement stmt(db, "UPDATE entries SET has_read = 1 WHERE has_read = 0");
  return stmt.run();
}

Result<UnreadCounts> get_unread_counts(store::DbState& state) {
  auto db = state.lock();
  Statement stmt(db, "SELECT feed_id, COUNT(*) as count FROM entries WHERE has_read = 0 GROUP BY feed_id");
  UnreadCounts out;
  while (stmt.step()) {
    store::RowReader row(stmt);
    std::string feed_id = row.text(0);
    std::int64_t count = row.int64(1);
    if (!row.ok()) return row.error();
    out.counts.emplace_back(std::move(feed_id), count);
  }
  if (stmt.failed()) return make_error(stmt.error());
  return out;
}

Result<std::optional<std::string>> get_entry_content(store::DbState& state, const std::string& entry_id) {
  auto db = state.lock();
  Statement stmt(db, "SELECT readable_content FROM entries WHERE id = ?1");
  stmt.bind(1, std::string_view(entry_id));
  if (!stmt.step()) {
    if (stmt.failed()) return make_error(stmt.error());
    return std::optional<std::string>{};
  }
  return store::column_optional_utf8(stmt, 0);
}

Status save_entry_content(store::DbState& state, const std::string& entry_id, const std::string& content) {
  if (content.size() > kMaxSavedContentBytes) {
    return make_error("Article too large to save: " + std::to_string(content.size()) + " bytes (at most " +
                      std::to_string(kMaxSavedContentBytes) + ")");
  }
  auto db = state.lock();
  Statement stmt(db, "UPDATE entries SET readable_content = ?1 WHERE id = ?2");
  stmt.bind(1, std::string_view(content)).bind(2, std::string_view(entry_id));
  return stmt.run();
}

}  // namespace quillpost::commands
