// Shared store queries: subscriptions, settings, the retention rule, fetch status, entry storage.
#include "store/queries.h"

#include <limits>

#include "platform/ids.h"

namespace quillpost::store {

// Reads the column as 64-bit and rejects anything outside the 32-bit range. For example,
// 2147483648 gives "Integer 2147483648 out of range at index: N, name: ...".
Result<std::int32_t> column_int32(const Statement& stmt, int col) {
  auto v = stmt.int64(col);
  if (!v) return std::move(v).take_error();
  if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max()) {
    const char* name = sqlite3_column_name(stmt.raw(), col);
    return make_error("Integer " + std::to_string(*v) + " out of range at index: " + std::to_string(col) +
                      ", name: " + (name ? name : ""));
  }
  return static_cast<std::int32_t>(*v);
}

namespace {
// Decodes each multi-byte sequence from its lead byte. Leads C0, C1 and F5..FF are refused
// outright, and the decoded value is then checked. For example, E0 80 80 decodes to 0, below
// 0x800, so it is rejected as overlong, and ED A0 80 decodes to 0xD800, a surrogate.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07u;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0u) != 0x80u) return false;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

Error utf8_error(const Statement& stmt, int col) {
  const char* name = sqlite3_column_name(stmt.raw(), col);
  return make_error("Invalid UTF-8 text at index: " + std::to_string(col) + ", name: " + (name ? name : ""));
}
}  // namespace

// A read error passes through unchanged; only text that was read successfully is checked.
Result<std::string> column_utf8(const Statement& stmt, int col) {
  auto t = stmt.text(col);
  if (t && !valid_utf8(*t)) return utf8_error(stmt, col);
  return t;
}

// A NULL column comes back as an empty optional without any check.
Result<std::optional<std::string>> column_optional_utf8(const Statement& stmt, int col) {
  auto t = stmt.optional_text(col);
  if (t && t->has_value() && !valid_utf8(**t)) return utf8_error(stmt, col);
  return t;
}

// The nine columns must follow the order of kFeedColumns. The reader's state is checked once,
// after all nine reads.
Result<Feed> feed_from_row(const Statement& stmt) {
  RowReader row(stmt);
  Feed f{row.utf8(0),           row.utf8(1),          row.optional_utf8(2),
         row.optional_utf8(3),  row.optional_utf8(4), row.optional_utf8(5),
         row.optional_int64(6), row.optional_utf8(7), row.optional_int32(8)};
  if (!row.ok()) return row.error();
  return f;
}

// No matching row is not an error: it yields an empty optional. Only a failed step becomes an
// error.
Result<std::optional<Feed>> read_feed(const DbGuard& db, std::string_view feed_id) {
  Statement stmt(db, std::string("SELECT ") + kFeedColumns + " FROM feeds WHERE id = ?1");
  if (!stmt.ok()) return make_error(stmt.error());
  stmt.bind(1, feed_id);
  if (!stmt.step()) {
    if (stmt.failed()) return make_error(stmt.error());
    return std::optional<Feed>();
  }
  auto feed = feed_from_row(stmt);
  if (!feed) return std::move(feed).take_error();
  return std::optional<Feed>(std::move(feed).value());
}

// Rows are grouped by category, with uncategorized subscriptions last, and ordered by sort_order
// within each group. Text here is read without the UTF-8 check.
Result<std::vector<Subscription>> list_subscriptions(const DbGuard& db) {
  Statement stmt(db,
                 "SELECT id as subscription_id, feed_id, category_id, custom_title, sort_order, created_at\n"
                 "FROM subscriptions ORDER BY category_id NULLS LAST, sort_order");
  if (!stmt.ok()) return make_error(stmt.error());
  std::vector<Subscription> out;
  while (stmt.step()) {
    RowReader row(stmt);
    Subscription s{row.text(0),          row.text(1),  row.optional_text(2),
                   row.optional_text(3), row.int32(4), row.int64(5)};
    if (!row.ok()) return row.error();
    out.push_back(std::move(s));
  }
  if (stmt.failed()) return make_error(stmt.error());
  return out;
}

Result<std::optional<std::string>> read_setting(const DbGuard& db, std::string_view key) {
  Statement stmt(db, "SELECT value FROM settings WHERE key = ?1");
  stmt.bind(1, key);
  if (!stmt.step()) {
    // A statement that failed to prepare also surfaces here, because step then returns false.
    if (stmt.failed() || !stmt.ok()) return make_error(stmt.error());
    return std::optional<std::string>{};
  }
  auto value = stmt.text(0);
  if (!value) return std::move(value).take_error();
  return std::optional<std::string>(std::move(*value));
}

// An optional sign, then decimal digits only. "+30" gives 30, while "-5", "0", "" and "3d" give
// nullopt.
std::optional<std::int64_t> parse_retention_days(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so that the most negative value would fit too; only the
  // positive result is wanted in the end.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t acc = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    if (acc < (kMin + digit) / 10) return std::nullopt;
    acc = acc * 10 - digit;
  }
  if (negative || acc == 0 || acc == kMin) return std::nullopt;
  return -acc;
}

// A missing setting, a read error or an unparsable value all mean no retention.
std::optional<std::int64_t> retention_days(const DbGuard& db) {
  auto value = read_setting(db, kRetentionSetting);
  if (!value || !value->has_value()) return std::nullopt;
  return parse_retention_days(**value);
}

// last_fetched_at is stamped in both branches. A successful fetch clears any earlier fetch_error.
Status update_fetch_status(const DbGuard& db, std::string_view feed_id,
                           const std::optional<std::string>& error) {
  if (error) {
    Statement stmt(db, "UPDATE feeds SET last_fetched_at = unixepoch(), fetch_error = ?1 WHERE id = ?2");
    if (!stmt.ok()) return make_error(stmt.error());
    stmt.bind(1, std::string_view(*error)).bind(2, feed_id);
    return stmt.run();
  }
  Statement stmt(db, "UPDATE feeds SET last_fetched_at = unixepoch(), fetch_error = NULL WHERE id = ?1");
  if (!stmt.ok()) return make_error(stmt.error());
  stmt.bind(1, feed_id);
  return stmt.run();
}

// The hashed key is the feed id, ':' and the first of these that is set: a non-empty url, a
// non-empty title, published_at, or content. With none, it is just "feed:". Entries of one feed
// with the same url therefore share an id and update each other.
std::string entry_id(std::string_view feed_id, const EntryFields& entry) {
  std::string text(feed_id);
  text += ':';
  if (entry.url && !entry.url->empty()) {
    text += *entry.url;
  } else if (entry.title && !entry.title->empty()) {
    text += *entry.title;
  } else if (entry.published_at) {
    text += std::to_string(*entry.published_at);
  } else if (entry.content) {
    text += *entry.content;
  }
  return ids::sha1_hex(text);
}

// If the body returns an error, control returns before commit, and the Transaction rolls back. The
// body must run its statements on this same guard.
Status in_transaction(const DbGuard& db, const std::function<Status()>& body) {
  // A transaction that has read cannot wait for another connection's write lock: SQLite answers
  // "database is locked" at once. Taken first, the lock is waited for under the busy timeout.
  Transaction tx(db);  // BEGIN IMMEDIATE; rolled back unless committed
  if (!tx.begun()) return tx.begun();
  if (Status st = body(); !st) return st;
  return tx.commit();
}

// The statement is prepared once and reset between rows. One failing row aborts the whole batch,
// so nothing is stored and only the error is returned.
Result<std::uint64_t> upsert_entries(const DbGuard& db, std::string_view feed_id,
                                     std::span<const EntryFields> entries) {
  std::uint64_t stored = 0;
  Status st = in_transaction(db, [&]() -> Status {
    Statement stmt(db,
                   "INSERT INTO entries (id, feed_id, title, url, content, author, published_at, thumbnail)\n"
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)\n"
                   "ON CONFLICT(id) DO UPDATE SET\n"
                   "title = excluded.title,\n"
                   "url = excluded.url,\n"
                   "content = excluded.content,\n"
                   "author = excluded.author,\n"
                   "published_at = excluded.published_at,\n"
                   "thumbnail = excluded.thumbnail");
    if (!stmt.ok()) return make_error(stmt.error());
    for (const EntryFields& e : entries) {
      // An id given by the source wins over the derived one.
      const std::string id = e.id ? *e.id : entry_id(feed_id, e);
      stmt.bind(1, std::string_view(id))
          .bind(2, feed_id)
          .bind(3, e.title)
          .bind(4, e.url)
          .bind(5, e.content)
          .bind(6, e.author)
          .bind(7, e.published_at)
          .bind(8, e.thumbnail);
      if (auto run = stmt.run(); !run) return run;
      // An upsert that updated an existing row also reports a change, so stored counts both
      // inserted and updated entries.
      if (stmt.changes() > 0) ++stored;
      (void)stmt.reset();
    }
    return {};
  });
  if (!st) return std::move(st).take_error();
  return stored;
}

namespace {

// One more than the largest sort_order a query answers (0 when there is none), wrapping in two's
// complement as the column's 32-bit readers see it. The query is finished before this returns: a
// statement still open keeps its read transaction, and a connection that has read cannot wait for
// another one's write lock.
Result<std::int32_t> next_order(Statement& max) {
  // COALESCE guarantees one row, so an empty table gives 0 and the next order is 1.
  if (!max.step()) return make_error(max.failed() || !max.ok() ? max.error() : "Query returned no rows");
  auto m = column_int32(max, 0);
  if (!m) return std::move(m).take_error();
  // The addition is unsigned to avoid signed overflow. For example, 2147483647 wraps to
  // -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(*m) + 1u);
}

}  // namespace

Result<std::int32_t> next_subscription_order(const DbGuard& db,
                                             const std::optional<std::string>& category_id) {
  // IS, unlike =, matches NULL, so a missing category_id selects the uncategorized subscriptions.
  Statement stmt(db, "SELECT COALESCE(MAX(sort_order), 0) FROM subscriptions WHERE category_id IS ?1");
  stmt.bind(1, category_id);
  return next_order(stmt);
}

Result<std::string> insert_subscription(const DbGuard& db, std::string_view feed_id,
                                        const std::optional<std::string>& category_id) {
  // The new subscription takes a random id and goes after the last one of its category.
  std::string id = ids::uuid_v4();
  auto order = next_subscription_order(db, category_id);
  if (!order) return std::move(order).take_error();
  Statement stmt(db,
                 "INSERT INTO subscriptions (id, feed_id, category_id, sort_order) VALUES (?1, ?2, ?3, ?4)");
  if (!stmt.ok()) return make_error(stmt.error());
  stmt.bind(1, std::string_view(id)).bind(2, feed_id).bind(3, category_id).bind(4, std::int64_t{*order});
  if (auto st = stmt.run(); !st) return std::move(st).take_error();
  return id;
}

Result<std::string> insert_category(const DbGuard& db, std::string_view name) {
  std::string id = ids::uuid_v4();
  Result<std::int32_t> order = [&] {
    Statement max(db, "SELECT COALESCE(MAX(sort_order), 0) FROM categories");
    return next_order(max);
  }();  // the query's statement is finished here, before the insert
  if (!order) return std::move(order).take_error();
  Statement insert(db, "INSERT INTO categories (id, name, sort_order) VALUES (?1, ?2, ?3)");
  insert.bind(1, std::string_view(id)).bind(2, name).bind(3, std::int64_t{*order});
  if (auto st = insert.run(); !st) return std::move(st).take_error();
  return id;
}

// Returns an existing category with exactly this name; among duplicates, the lowest sort_order,
// then id, wins. Otherwise it creates one at the end.
Result<std::string> category_named(const DbGuard& db, std::string_view name) {
  {
    Statement find(db, "SELECT id FROM categories WHERE name = ?1 ORDER BY sort_order, id LIMIT 1");
    find.bind(1, name);
    // A read error of the id is returned as it is.
    if (find.step()) return find.text(0);
    if (find.failed() || !find.ok()) return make_error(find.error());
  }
  // The block has already ended the query's statement, so the insert runs without an open read.
  return insert_category(db, name);
}

}  // namespace quillpost::store
