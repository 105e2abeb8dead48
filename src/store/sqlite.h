// Thin helpers over the SQLite C API: prepared statements with bound values, strict column
// reads (SQLite converts types silently; a wrong type here is an error), transactions.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "store/db_state.h"

namespace quillpost::store {

// SQLite's message for the connection's last error (read it while the lock is still held).
std::string sqlite_error(sqlite3* db);

class Statement {
 public:
  // Prepares sql on the guarded connection; check ok() / error() before use.
  Statement(const DbGuard& guard, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  const std::string& error() const { return error_; }

  // Binds by 1-based index; nullopt binds NULL. Each returns *this for chaining; a failed bind
  // is reported by the next step().
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, const std::optional<std::int64_t>& value);
  Statement& bind_null(int index);

  // Steps once: true with a row, false when done; an error is kept in error() and returns false.
  bool step();
  // Runs to completion (for statements without rows); returns the error text on failure.
  Status run();
  Status reset();
  bool failed() const { return !error_.empty(); }
  int changes() const;

  bool is_null(int col) const;
  // Strict reads: a column of another storage class is an error (NULL is nullopt for optional).
  Result<std::string> text(int col) const;
  Result<std::optional<std::string>> optional_text(int col) const;
  Result<std::int64_t> int64(int col) const;
  Result<std::optional<std::int64_t>> optional_int64(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string error_;
};

// Runs a batch of statements separated by ";" (no bound values).
Status exec(const DbGuard& guard, const char* sql);

// BEGIN IMMEDIATE ... COMMIT; rolled back in the destructor unless commit() succeeded.
class Transaction {
 public:
  explicit Transaction(const DbGuard& guard);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  const Status& begun() const { return begun_; }
  Status commit();

 private:
  const DbGuard& guard_;
  Status begun_;
  bool done_ = false;
};

}  // namespace quillpost::store
