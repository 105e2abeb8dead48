// SQLite statement helpers.
#include "store/sqlite.h"

namespace quillpost::store {

namespace {
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}
Error type_error(sqlite3_stmt* stmt, int col, const char* wanted) {
  const char* name = sqlite3_column_name(stmt, col);
  return make_error(std::string("Invalid column type ") + type_name(sqlite3_column_type(stmt, col)) +
                    " at index: " + std::to_string(col) + ", name: " + (name ? name : "") + " (expected " +
                    wanted + ")");
}
}  // namespace

std::string sqlite_error(sqlite3* db) {
  if (!db) return std::string(kDatabaseClosed);
  const char* msg = sqlite3_errmsg(db);
  return msg ? msg : "unknown database error";
}

Statement::Statement(const DbGuard& guard, std::string_view sql) : db_(guard.db()) {
  if (!db_) {
    error_ = kDatabaseClosed;
    return;
  }
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    error_ = sqlite_error(db_);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::string_view text) {
  if (stmt_ && error_.empty() &&
      sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
          SQLITE_OK)
    error_ = sqlite_error(db_);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (stmt_ && error_.empty() && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
    error_ = sqlite_error(db_);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  if (stmt_ && error_.empty() && sqlite3_bind_null(stmt_, index) != SQLITE_OK) error_ = sqlite_error(db_);
  return *this;
}

bool Statement::step() {
  if (!stmt_ || !error_.empty()) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) error_ = sqlite_error(db_);
  return false;
}

Status Statement::run() {
  while (step()) {
  }
  if (!error_.empty()) return make_error(error_);
  return {};
}

Status Statement::reset() {
  if (!stmt_) return make_error(error_);
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  error_.clear();
  return {};
}

int Statement::changes() const { return db_ ? sqlite3_changes(db_) : 0; }

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

Result<std::string> Statement::text(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return type_error(stmt_, col, "TEXT");
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

Result<std::optional<std::string>> Statement::optional_text(int col) const {
  if (is_null(col)) return std::optional<std::string>{};
  auto t = text(col);
  if (!t) return std::move(t).take_error();
  return std::optional<std::string>(std::move(t).value());
}

Result<std::int64_t> Statement::int64(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return type_error(stmt_, col, "INTEGER");
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::optional<std::int64_t>> Statement::optional_int64(int col) const {
  if (is_null(col)) return std::optional<std::int64_t>{};
  auto v = int64(col);
  if (!v) return std::move(v).take_error();
  return std::optional<std::int64_t>(*v);
}

Status exec(const DbGuard& guard, const char* sql) {
  if (!guard.db()) return make_error(std::string(kDatabaseClosed));
  char* msg = nullptr;
  if (sqlite3_exec(guard.db(), sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string text = msg ? msg : sqlite_error(guard.db());
    sqlite3_free(msg);
    return make_error(text);
  }
  return {};
}

// A writer from the start, so the busy timeout covers another connection's write (see
// in_transaction).
Transaction::Transaction(const DbGuard& guard) : guard_(guard), begun_(exec(guard, "BEGIN IMMEDIATE")) {}

Transaction::~Transaction() {
  if (begun_.ok() && !done_) (void)exec(guard_, "ROLLBACK");
}

Status Transaction::commit() {
  if (!begun_.ok()) return begun_;
  auto st = exec(guard_, "COMMIT");
  if (st.ok()) done_ = true;
  return st;
}

}  // namespace quillpost::store
