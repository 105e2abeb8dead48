// Finding, opening and preparing the one database file: connection settings, schema, migration.
#include "store/database.h"

#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/fatal.h"
#include "store/like.h"
#include "store/sqlite.h"

namespace quillpost::store {

namespace {

// Every statement carries IF NOT EXISTS, so an interrupted first start is completed by the next.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS feeds (
    id TEXT PRIMARY KEY,
    url TEXT UNIQUE NOT NULL,
    title TEXT,
    description TEXT,
    site_url TEXT,
    image_url TEXT,
    last_fetched_at INTEGER,
    fetch_error TEXT,
    fetch_interval INTEGER DEFAULT 30
);
CREATE TABLE IF NOT EXISTS categories (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    sort_order INTEGER DEFAULT 0
);
CREATE TABLE IF NOT EXISTS subscriptions (
    id TEXT PRIMARY KEY,
    feed_id TEXT NOT NULL REFERENCES feeds(id) ON DELETE CASCADE,
    category_id TEXT REFERENCES categories(id) ON DELETE SET NULL,
    custom_title TEXT,
    sort_order INTEGER DEFAULT 0,
    created_at INTEGER NOT NULL DEFAULT (unixepoch())
);
CREATE TABLE IF NOT EXISTS entries (
    id TEXT PRIMARY KEY,
    feed_id TEXT NOT NULL REFERENCES feeds(id) ON DELETE CASCADE,
    title TEXT,
    url TEXT,
    content TEXT,
    readable_content TEXT,
    author TEXT,
    published_at INTEGER,
    fetched_at INTEGER NOT NULL DEFAULT (unixepoch()),
    has_read INTEGER DEFAULT 0,
    starred INTEGER DEFAULT 0,
    thumbnail TEXT
);
CREATE INDEX IF NOT EXISTS idx_entries_feed ON entries(feed_id);
CREATE INDEX IF NOT EXISTS idx_entries_published ON entries(published_at DESC);
CREATE INDEX IF NOT EXISTS idx_entries_read ON entries(has_read);
CREATE INDEX IF NOT EXISTS idx_entries_starred ON entries(starred);
CREATE INDEX IF NOT EXISTS idx_entries_published_at ON entries(published_at);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT
);
)sql";

// The listings and counts scan whole tables on the GUI thread. Mapping the file spares a read
// call and a copy per page, the larger cache keeps the pages that are still in the WAL file, and
// sorts and IN lists stay off temporary files (figures in bench/commands_bench.cpp).
constexpr const char* kSpeedSettings =
    "PRAGMA mmap_size=268435456; PRAGMA cache_size=-16384; PRAGMA temp_store=MEMORY;";

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string account_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
    return "";
  return found->pw_dir;
}

std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Adds subscriptions.sort_order to files made before the column existed.
Status migrate_sort_order(const DbGuard& guard) {
  bool has_column = false;
  {
    Statement info(guard, "PRAGMA table_info(subscriptions)");
    if (!info.ok()) return make_error(info.error());
    while (!has_column && info.step()) {
      auto name = info.text(1);
      if (name.ok() && *name == "sort_order") has_column = true;
    }
  }
  if (has_column) return {};
  return exec(guard, "ALTER TABLE subscriptions ADD COLUMN sort_order INTEGER DEFAULT 0");
}

constexpr int kBusyTimeoutMs = 5000;

// Opens the connection (multi-thread mode: the DbState lock is the only serialisation) with
// extended result codes and the busy timeout.
Result<sqlite3*> open_connection(const std::string& name, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  std::string error;
  if (rc != SQLITE_OK) {
    error = db ? sqlite_error(db) : sqlite3_errstr(rc);
  } else if (sqlite3_extended_result_codes(db, 1) != SQLITE_OK ||
             sqlite3_busy_timeout(db, kBusyTimeoutMs) != SQLITE_OK) {
    error = sqlite_error(db);
  }
  if (error.empty()) return db;
  sqlite3_close(db);
  return make_error(error);
}

// The settings of every connection of the program, whether it may write or not.
Status set_connection_pragmas(const DbGuard& guard) {
  if (auto st = exec(guard, "PRAGMA foreign_keys=ON;"); !st) return st;
  if (auto st = exec(guard, kSpeedSettings); !st) return st;
  if (install_like(guard.db()) != SQLITE_OK) return make_error(sqlite_error(guard.db()));
  return {};
}

Status prepare(sqlite3* db) {
  // A guard of its own: nothing else can reach the connection before it is handed out.
  DbState opening(db);
  DbGuard guard = opening.lock();
  if (auto st = exec(guard, "PRAGMA journal_mode=WAL;"); !st) return st;
  if (auto st = set_connection_pragmas(guard); !st) return st;
  if (auto st = exec(guard, kSchema); !st) return st;
  return migrate_sort_order(guard);
}

// The names of the columns of a table, in their order (none when there is no such table).
Result<std::vector<std::string>> column_names(const DbGuard& db, const std::string& table) {
  Statement info(db, "SELECT name FROM pragma_table_info(?1)");
  if (!info.ok()) return make_error(info.error());
  info.bind(1, std::string_view(table));
  std::vector<std::string> names;
  while (info.step()) {
    auto name = info.text(0);
    if (!name) return std::move(name).take_error();
    names.push_back(std::move(*name));
  }
  if (info.failed()) return make_error(info.error());
  return names;
}

// What the file lacks of the schema the program creates: the first missing table, index or
// column, or an empty text when it has them all. The schema batch itself, run on a database in
// memory, says what is expected, so the two cannot drift apart.
Result<std::string> missing_schema(const DbGuard& db) {
  auto opened = open_connection(":memory:", SQLITE_OPEN_READWRITE);
  if (!opened) return std::move(opened).take_error();
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> memory(*opened, &sqlite3_close);
  DbState expected_state(memory.get());
  DbGuard expected = expected_state.lock();
  if (auto st = exec(expected, kSchema); !st) return std::move(st).take_error();
  Statement objects(expected,
                    "SELECT type, name FROM sqlite_schema WHERE name NOT LIKE 'sqlite!_%' ESCAPE '!'");
  while (objects.step()) {
    auto type = objects.text(0);
    auto name = objects.text(1);
    if (!type || !name) return make_error("unreadable schema row");
    Statement found(db, "SELECT COUNT(*) FROM sqlite_schema WHERE type = ?1 AND name = ?2");
    found.bind(1, std::string_view(*type)).bind(2, std::string_view(*name));
    if (!found.step()) return make_error(found.error());
    if (sqlite3_column_int64(found.raw(), 0) == 0) return *type + " " + *name;
    if (*type != "table") continue;
    auto want = column_names(expected, *name);
    if (!want) return std::move(want).take_error();
    auto have = column_names(db, *name);
    if (!have) return std::move(have).take_error();
    for (const std::string& column : *want) {
      if (std::find(have->begin(), have->end(), column) == have->end())
        return "column " + *name + "." + column;
    }
  }
  if (objects.failed()) return make_error(objects.error());
  return std::string();
}

// A file URI for SQLite: the characters its URI reading gives a meaning to are escaped.
std::string file_uri(const std::string& path) {
  std::string uri = path.starts_with('/') ? "file://" : "file:";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[static_cast<unsigned char>(c) >> 4];
      uri += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      uri += c;
    }
  }
  return uri;
}

bool nonempty_file(const std::string& path) {
  std::error_code missing;
  const auto size = std::filesystem::file_size(path, missing);
  return !missing && size > 0;
}

// Opens the file for reading only and checks that it holds the whole schema.
Result<sqlite3*> open_for_reading(const std::string& uri) {
  auto db = open_connection(uri, SQLITE_OPEN_READONLY);
  if (!db) return db;
  Status st;
  {
    DbState opening(*db);
    DbGuard guard = opening.lock();
    auto missing = missing_schema(guard);
    if (!missing) {
      st = std::move(missing).take_error();
    } else if (!missing->empty()) {
      st = make_error("the file cannot be written and lacks its " + *missing);
    } else {
      st = set_connection_pragmas(guard);
    }
  }
  if (st) return db;
  sqlite3_close(*db);
  return std::move(st).take_error();
}

bool on_read_only_mount(const std::string& path) {
  struct statvfs fs {};
  return ::statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

// A file that cannot be written (a read-only medium, say): it is read as it is, provided it
// already holds every table, index and column, and every write answers SQLite's own error. A
// WAL-mode file needs its -shm beside it even for reading; where none can be made and the
// write-ahead log is gone (the program merges and removes it at every end), the file alone holds
// everything and is read as immutable.
Result<sqlite3*> open_read_only(const std::string& path) {
  const std::string uri = file_uri(path);
  auto db = open_for_reading(uri);
  if (db || nonempty_file(path + "-wal")) return db;
  // Immutable reading takes no lock: never where another process may be writing, which a -shm
  // (a WAL writer) or a -journal (a rollback writer) beside the file may mean. Through a
  // read-only mount no connection writes, so a -shm there is one that an earlier run left; a
  // -journal still means a write that was cut short, whose file is only half changed.
  const bool read_only_mount = on_read_only_mount(path);
  for (const char* beside : {"-shm", "-journal"}) {
    if (read_only_mount && std::string_view(beside) == "-shm") continue;
    std::error_code ignored;
    if (std::filesystem::exists(path + beside, ignored))
      return make_error(db.error() + " (it cannot be written, and its " + beside +
                        " file says another program may be writing it)");
  }
  return open_for_reading(uri + "?immutable=1");
}

// A full disk: a WAL-mode file cannot be read through a -shm that cannot be made or grown. In
// exclusive locking mode SQLite keeps the log's index in the program's own memory instead, so the
// file is read whole, a log that a crash left included, while every write answers SQLite's own
// error for as long as there is no room. The lock keeps other programs out of the file meanwhile;
// the next start with room again is an ordinary one.
Result<sqlite3*> open_without_shared_memory(const std::string& path) {
  auto db = open_connection(path, SQLITE_OPEN_READWRITE);
  if (!db) return db;
  Status st = [&] {
    DbState opening(*db);
    return exec(opening.lock(), "PRAGMA locking_mode=EXCLUSIVE;");
  }();
  if (st) st = prepare(*db);
  if (st) return db;
  sqlite3_close(*db);
  return std::move(st).take_error();
}

// The failures that mean the file or its folder cannot be written.
bool is_unwritable(sqlite3* db) {
  const int primary = sqlite3_extended_errcode(db) & 0xFF;
  return primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN;
}

// The failures of a disk without room (or with failing writes): the -shm, the log or the file
// cannot be written.
bool is_out_of_room(sqlite3* db) {
  const int primary = sqlite3_extended_errcode(db) & 0xFF;
  return primary == SQLITE_FULL || primary == SQLITE_IOERR;
}

}  // namespace

std::optional<std::string> data_home() {
  std::string xdg = env_or_empty("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  std::string home = env_or_empty("HOME");
  if (home.empty()) home = account_home();
  if (home.empty()) return std::nullopt;
  return join(home, ".local/share");
}

std::string database_path(const std::string& data_home, const std::string& app_identifier) {
  return join(join(data_home, app_identifier), "quillpost.db");
}

Result<sqlite3*> open_database(const std::string& path) {
  if (path.find('\0') != std::string::npos) return make_error("the path contains a NUL byte");
  // A failure here (say a regular file in the way) shows up as the open failure below.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);

  const bool existed = std::filesystem::exists(path, ignored);
  auto db = open_connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) return db;
  // SQLite falls back to reading when the file cannot be opened for writing.
  if (sqlite3_db_readonly(*db, "main") == 1) {
    sqlite3_close(*db);
    return open_read_only(path);
  }
  if (auto st = prepare(*db); !st) {
    const bool unwritable = existed && is_unwritable(*db);
    const bool out_of_room = existed && is_out_of_room(*db);
    sqlite3_close(*db);
    if (unwritable) return open_read_only(path);
    if (out_of_room) return open_without_shared_memory(path);
    return std::move(st).take_error();
  }
  return db;
}

Status checkpoint(const DbGuard& db) {
  if (!db.db()) return make_error(std::string(kDatabaseClosed));
  // Without a busy handler a reader in another process turns the wait into a partial copy, so
  // the lock is not held for the busy timeout.
  sqlite3_busy_timeout(db.db(), 0);
  const int rc = sqlite3_wal_checkpoint_v2(db.db(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  std::string error = rc == SQLITE_OK ? "" : sqlite_error(db.db());
  sqlite3_busy_timeout(db.db(), kBusyTimeoutMs);
  if (rc != SQLITE_OK) return make_error(error);
  return {};
}

sqlite3* open_database_or_exit(const std::string& app_identifier) {
  auto home = data_home();
  if (!home) exit_with_error("Failed to get app data dir");
  const std::string path = database_path(*home, app_identifier);
  auto db = open_database(path);
  if (!db) exit_with_error("Failed to initialize database: " + path + ": " + db.error());
  return *db;
}

}  // namespace quillpost::store
