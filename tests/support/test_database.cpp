// Temporary databases for tests.
#include "support/test_database.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
  return store::DbHandle(new store::DbState(*db), [dir](store::DbState* state) mutable {
    (void)state->close();
    delete state;
    dir.reset();
  });
}
}  // namespace

store::DbHandle open_test_database(const std::string& path) { return open_owning(path, nullptr); }

std::uintmax_t wal_bytes(store::DbState& db) {
  std::string path;
  {
    auto guard = db.lock();
    path = std::string(sqlite3_db_filename(guard.db(), "main")) + "-wal";
  }
  std::error_code missing;
  const auto size = std::filesystem::file_size(path, missing);
  return missing ? 0 : size;
}

store::DbHandle fresh_database() {
  auto dir = std::make_shared<TempDir>();
  return open_owning(dir->file("quillpost.db"), dir);
}

}  // namespace quillpost::test
