// The connection's LIKE operator: SQLite's own meaning, with a fast path for the "%text%"
// patterns of the entry search, which scans every entry's title and content.
#pragma once

#include <sqlite3.h>

namespace quillpost::store {

// Replaces the two-argument like() of the connection (LIKE ... ESCAPE stays SQLite's own).
// Returns SQLite's result code.
int install_like(sqlite3* db);

}  // namespace quillpost::store
