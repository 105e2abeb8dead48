// Closing the one connection at the end of the program.
#include "store/db_state.h"

#include <string>

namespace quillpost::store {

Status DbState::close() {
  std::lock_guard lock(mu_);
  if (!db_) return {};
  // Every statement is finalized within the lock stretch that prepared it, so nothing can keep
  // the connection busy here; should one, the connection stays usable and the error is told.
  if (sqlite3_close(db_) != SQLITE_OK)
    return make_error(std::string("Failed to close database: ") + sqlite3_errmsg(db_));
  db_ = nullptr;
  return {};
}

}  // namespace quillpost::store
