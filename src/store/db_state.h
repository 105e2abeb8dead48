// DbState: the one SQLite connection of the process behind the one mutex. All SQL goes through
// a DbGuard, which holds the lock; shared queries take the guard, so a lock is never taken twice.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <mutex>

namespace quillpost::store {

class DbGuard;

class DbState {
 public:
  // Takes ownership of an open connection; it lives until the process ends.
  explicit DbState(sqlite3* db) : db_(db) {}
  DbState(const DbState&) = delete;
  DbState& operator=(const DbState&) = delete;

  // Blocks until the connection is free. Keep the guard for one short stretch of statements
  // and never across a network wait.
  DbGuard lock();

 private:
  friend class DbGuard;
  std::mutex mu_;
  sqlite3* db_;
};

using DbHandle = std::shared_ptr<DbState>;

class DbGuard {
 public:
  sqlite3* db() const { return db_; }

 private:
  friend class DbState;
  DbGuard(std::mutex& mu, sqlite3* db) : lock_(mu), db_(db) {}
  std::unique_lock<std::mutex> lock_;
  sqlite3* db_;
};

inline DbGuard DbState::lock() { return DbGuard(mu_, db_); }

}  // namespace quillpost::store
