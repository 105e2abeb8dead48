// The database operations that several services and commands share. Each takes the already
// locked connection (a DbGuard), so callers decide the lock scope and nothing here locks twice.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "store/db_state.h"
#include "store/sqlite.h"

namespace quillpost::store {

// One row of `subscriptions`.
struct Subscription {
  std::string id;
  std::string feed_id;
  std::optional<std::string> category_id;
  std::optional<std::string> custom_title;
  std::int32_t sort_order = 0;
  std::int64_t created_at = 0;
};

// The stored fields of one feed item (what the feed mapping produces for an entry).
struct EntryFields {
  std::optional<std::string> title{};
  std::optional<std::string> url{};
  std::optional<std::string> content{};
  std::optional<std::string> author{};
  std::optional<std::int64_t> published_at{};
  std::optional<std::string> thumbnail{};
  // The entry's id when it was worked out before the fields were cut; else entry_id of these.
  std::optional<std::string> id{};
};

// One row of `feeds`.
struct Feed {
  std::string id;
  std::string url;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> site_url;
  std::optional<std::string> image_url;
  std::optional<std::int64_t> last_fetched_at;
  std::optional<std::string> fetch_error;
  std::optional<std::int32_t> fetch_interval;
};

// The columns feed_from_row expects, in its order.
inline constexpr const char* kFeedColumns =
    "id, url, title, description, site_url, image_url, last_fetched_at, fetch_error, fetch_interval";

inline constexpr std::string_view kRetentionSetting = "cleanup_older_than_days";

// Strict 32-bit read: the column must hold an integer that fits.
Result<std::int32_t> column_int32(const Statement& stmt, int col);

// Strict text read that also refuses bytes that are not valid UTF-8.
Result<std::string> column_utf8(const Statement& stmt, int col);
Result<std::optional<std::string>> column_optional_utf8(const Statement& stmt, int col);

// Maps one row with strict reads; the first failing read is kept and later reads give defaults,
// so a row is mapped in one go and checked once.
class RowReader {
 public:
  explicit RowReader(const Statement& stmt) : stmt_(stmt) {}
  std::string text(int col) { return take(stmt_.text(col)); }
  std::string utf8(int col) { return take(column_utf8(stmt_, col)); }
  std::optional<std::string> optional_text(int col) { return take(stmt_.optional_text(col)); }
  std::optional<std::string> optional_utf8(int col) { return take(column_optional_utf8(stmt_, col)); }
  std::int64_t int64(int col) { return take(stmt_.int64(col)); }
  std::optional<std::int64_t> optional_int64(int col) { return take(stmt_.optional_int64(col)); }
  std::int32_t int32(int col) { return take(column_int32(stmt_, col)); }
  std::optional<std::int32_t> optional_int32(int col) {
    if (stmt_.is_null(col)) return std::nullopt;
    return int32(col);
  }

  bool ok() const { return error_.empty(); }
  Error error() const { return make_error(error_); }

 private:
  template <class T>
  T take(Result<T> r) {
    if (!error_.empty()) return T{};
    if (!r) {
      error_ = r.error();
      return T{};
    }
    return std::move(r).value();
  }
  const Statement& stmt_;
  std::string error_;
};

// Strict mapping: texts must be valid UTF-8 text, integers integers, fetch_interval 32-bit.
Result<Feed> feed_from_row(const Statement& row);

// The feeds row with this id, mapped as feed_from_row does; nullopt when there is none.
Result<std::optional<Feed>> read_feed(const DbGuard& db, std::string_view feed_id);

// BEGIN IMMEDIATE, the body, COMMIT; on any failure ROLLBACK (its own failure ignored) and the
// first error. Begun as a writer, so that it waits out another connection's write under the busy
// timeout. The body must have finished its statements when it returns.
Status in_transaction(const DbGuard& db, const std::function<Status()>& body);

// Every subscription, by category_id (uncategorised last), then sort_order. All or an error.
Result<std::vector<Subscription>> list_subscriptions(const DbGuard& db);

// The value of a setting; nullopt when no row has the key. A non-text value is an error.
Result<std::optional<std::string>> read_setting(const DbGuard& db, std::string_view key);

// A positive number of days when the text is [+-]?[0-9]+ as a whole, fits in 64 bits and is > 0.
std::optional<std::int64_t> parse_retention_days(std::string_view text);

// The retention setting in days; nullopt when absent, unreadable or not a positive integer.
std::optional<std::int64_t> retention_days(const DbGuard& db);

// Records one refresh attempt: nullopt for success (clears fetch_error), else the error text.
Status update_fetch_status(const DbGuard& db, std::string_view feed_id,
                           const std::optional<std::string>& error);

// 40 hex digits of SHA-1("<feed id>:<key>"); the key is the first non-empty of url, title, the
// published time in decimal, else the content (absent counts as empty), so an item keeps its id
// across refreshes.
std::string entry_id(std::string_view feed_id, const EntryFields& entry);

// Inserts or updates the entries in one transaction (all or none); keeps read/starred flags and
// saved articles. Answers the number of entries stored.
Result<std::uint64_t> upsert_entries(const DbGuard& db, std::string_view feed_id,
                                     std::span<const EntryFields> entries);

// The sort_order that puts a subscription after every other one of its category (NULL = the
// uncategorised group); 32-bit wrapping like the column's readers expect.
Result<std::int32_t> next_subscription_order(const DbGuard& db,
                                             const std::optional<std::string>& category_id);

// Adds a subscription at the end of its category and answers its new id.
Result<std::string> insert_subscription(const DbGuard& db, std::string_view feed_id,
                                        const std::optional<std::string>& category_id);

// Adds a category after every other one (32-bit wrapping sort_order) and answers its id.
Result<std::string> insert_category(const DbGuard& db, std::string_view name);

// The id of the first category (by sort_order, then id) called exactly `name`, else of a new one.
Result<std::string> category_named(const DbGuard& db, std::string_view name);

}  // namespace quillpost::store
