// DbState: the one SQLite connection of the process behind the one mutex. All SQL goes through
// a DbGuard, which holds the lock; shared queries take the guard, so a lock is never taken twice.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "platform/result.h"
#include "platform/runtime/fifo_semaphore.h"

namespace quillpost::store {

class DbGuard;

// A mutex that serves its waiters in the order they came. Long jobs give the lock back between
// short stretches (a long feed is stored in batches); with a plain mutex the job's thread would
// mostly take it straight back, and a command from the page could wait through many stretches.
class FifoMutex {
 public:
  void lock() { turns_.acquire(); }
  void unlock() { turns_.release(); }
  // Threads waiting for their turn now (for tests).
  std::size_t waiting() const { return turns_.waiting(); }

 private:
  runtime::FifoSemaphore turns_{1};
};

// What a statement run after close() answers.
inline constexpr std::string_view kDatabaseClosed = "The database connection is closed";

class DbState {
 public:
  // Takes ownership of an open connection; it stays open until close().
  explicit DbState(sqlite3* db) : db_(db) {}
  DbState(const DbState&) = delete;
  DbState& operator=(const DbState&) = delete;

  // Blocks until the connection is free. Keep the guard for one short stretch of statements
  // and never across a network wait.
  DbGuard lock();

  // Waits for the lock and closes the connection; the last connection to the file merges the
  // write-ahead log into it and removes the log. Background workers may still hold a handle:
  // every guard taken afterwards has no connection, and its statements fail with
  // kDatabaseClosed. Closing twice is harmless.
  Status close();

 private:
  friend class DbGuard;
  FifoMutex mu_;
  sqlite3* db_;  // null once closed; read and written only under mu_
};

using DbHandle = std::shared_ptr<DbState>;

class DbGuard {
 public:
  // Null after DbState::close(); Statement and exec answer kDatabaseClosed then.
  sqlite3* db() const { return db_; }

 private:
  friend class DbState;
  // The connection is read once the lock is held, so a concurrent close() is never half seen.
  explicit DbGuard(DbState& state) : lock_(state.mu_), db_(state.db_) {}
  std::unique_lock<FifoMutex> lock_;
  sqlite3* db_;
};

inline DbGuard DbState::lock() { return DbGuard(*this); }

}  // namespace quillpost::store
