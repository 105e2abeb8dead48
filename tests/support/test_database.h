// A database with the real schema, in a temporary directory of its own, for one test.
#pragma once

#include <cstdint>
#include <string>

#include "store/db_state.h"

namespace quillpost::test {

// Opens (creating when missing) the database file at path with the program's settings and
// schema; a failure fails the test program. The connection is closed when the last handle goes.
store::DbHandle open_test_database(const std::string& path);

// A new empty database; its directory is removed when the last handle goes.
store::DbHandle fresh_database();

// The size of the database's write-ahead log file in bytes; 0 when there is none.
std::uintmax_t wal_bytes(store::DbState& db);

}  // namespace quillpost::test
