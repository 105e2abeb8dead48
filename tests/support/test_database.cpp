// Temporary databases for tests.
#include "support/test_database.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "store/database.h"
#include "support/temp_dir.h"

namespace quillpost::test {

namespace {
store::DbHandle open_owning(const std::string& path, std::shared_ptr<TempDir> dir) {
  auto db = store::open_database(path);
  if (!db) {
    std::fprintf(stderr, "cannot open test database %s: %s\n", path.c_str(), db.error().c_str());
    std::abort();
  }
  sqlite3* connection = *db;
  return store::DbHandle(new store::DbState(connection), [connection, dir](store::DbState* state) mutable {
    delete state;
    sqlite3_close(connection);
    dir.reset();
  });
}
}  // namespace

store::DbHandle open_test_database(const std::string& path) { return open_owning(path, nullptr); }

store::DbHandle fresh_database() {
  auto dir = std::make_shared<TempDir>();
  return open_owning(dir->file("quillpost.db"), dir);
}

}  // namespace quillpost::test
