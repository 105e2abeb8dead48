// The database file: where it lives, what a first start creates, what later starts keep and
// complete, and how an unusable file ends the process.
#include "store/database.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "store/queries.h"
#include "store/sqlite.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace quillpost::store {
namespace {

constexpr const char* kAppId = "dev.quillpost.test";

// One text column of every row of sql, joined by ",".
std::string column_list(const DbGuard& g, const std::string& sql) {
  Statement s(g, sql);
  EXPECT_TRUE(s.ok()) << s.error();
  std::string out;
  while (s.step()) {
    if (!out.empty()) out += ',';
    auto v = s.text(0);
    out += v.ok() ? *v : "<" + v.error() + ">";
  }
  EXPECT_FALSE(s.failed()) << s.error();
  return out;
}

std::int64_t scalar(const DbGuard& g, const std::string& sql) {
  Statement s(g, sql);
  EXPECT_TRUE(s.step()) << sql << ": " << s.error();
  auto v = s.int64(0);
  EXPECT_TRUE(v.ok()) << v.error();
  return v.ok() ? *v : -1;
}

std::string columns_of(const DbGuard& g, const std::string& table) {
  return column_list(g, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

// The complete schema, as every start must leave it.
void expect_complete_schema(const DbGuard& g) {
  EXPECT_EQ(column_list(g, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            "categories,entries,feeds,settings,subscriptions");
  EXPECT_EQ(
      column_list(g, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
      "idx_entries_feed,idx_entries_published,idx_entries_published_at,idx_entries_read,idx_entries_starred");
  EXPECT_EQ(columns_of(g, "feeds"),
            "id,url,title,description,site_url,image_url,last_fetched_at,fetch_error,fetch_interval");
  EXPECT_EQ(columns_of(g, "categories"), "id,name,sort_order");
  EXPECT_EQ(columns_of(g, "entries"),
            "id,feed_id,title,url,content,readable_content,author,published_at,fetched_at,has_read,starred,"
            "thumbnail");
  EXPECT_EQ(columns_of(g, "settings"), "key,value");
  EXPECT_NE(columns_of(g, "subscriptions").find("sort_order"), std::string::npos);
}

// The feeds table as every program version created it.
constexpr const char* kFeedsTable =
    "CREATE TABLE feeds (id TEXT PRIMARY KEY, url TEXT UNIQUE NOT NULL, title TEXT, description TEXT,"
    " site_url TEXT, image_url TEXT, last_fetched_at INTEGER, fetch_error TEXT,"
    " fetch_interval INTEGER DEFAULT 30);";

// Runs sql on a plain connection, as an older program version would have left the file.
void write_raw(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* msg = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close(db);
}

TEST(Database, FirstStartCreatesDirectoryFileAndSchema) {
  test::TempDir tmp;
  const std::string home = tmp.file("missing/share");
  test::ScopedEnv xdg("XDG_DATA_HOME", home);
  mode_t old_mask = umask(022);
  sqlite3* db = open_database_or_exit(kAppId);
  umask(old_mask);

  struct stat st {};
  ASSERT_EQ(stat((home + "/" + kAppId).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(std::filesystem::is_regular_file(home + "/" + kAppId + "/quillpost.db"));

  DbState state(db);
  {
    auto g = state.lock();
    expect_complete_schema(g);
    EXPECT_EQ(columns_of(g, "subscriptions"), "id,feed_id,category_id,custom_title,sort_order,created_at");
    EXPECT_EQ(column_list(g, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(scalar(g, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(scalar(g, "PRAGMA busy_timeout"), 5000);
    EXPECT_EQ(scalar(g, "PRAGMA mmap_size"), 268435456);
    EXPECT_EQ(scalar(g, "PRAGMA cache_size"), -16384);
    EXPECT_EQ(scalar(g, "PRAGMA temp_store"), 2);  // MEMORY
  }
  sqlite3_close(db);
}

TEST(Database, ForeignKeysCascadeAndDefaultsApply) {
  auto db = test::fresh_database();
  auto g = db->lock();
  ASSERT_TRUE(exec(g,
                   "INSERT INTO feeds (id, url) VALUES ('f', 'https://example.com/feed');"
                   "INSERT INTO categories (id, name) VALUES ('c', 'News');"
                   "INSERT INTO subscriptions (id, feed_id, category_id) VALUES ('s', 'f', 'c');"
                   "INSERT INTO entries (id, feed_id) VALUES ('e', 'f');")
                  .ok());
  EXPECT_EQ(scalar(g, "SELECT fetch_interval FROM feeds"), 30);
  EXPECT_EQ(scalar(g, "SELECT sort_order FROM subscriptions"), 0);
  EXPECT_GT(scalar(g, "SELECT created_at FROM subscriptions"), 1600000000);
  EXPECT_EQ(scalar(g, "SELECT has_read + starred FROM entries"), 0);
  EXPECT_GT(scalar(g, "SELECT fetched_at FROM entries"), 1600000000);
  EXPECT_FALSE(exec(g, "INSERT INTO entries (id, feed_id) VALUES ('x', 'no such feed')").ok());

  ASSERT_TRUE(exec(g, "DELETE FROM categories").ok());
  EXPECT_EQ(scalar(g, "SELECT category_id IS NULL FROM subscriptions"), 1);
  ASSERT_TRUE(exec(g, "DELETE FROM feeds").ok());
  EXPECT_EQ(scalar(g, "SELECT (SELECT count(*) FROM subscriptions) + (SELECT count(*) FROM entries)"), 0);
}

TEST(Database, ReopenKeepsRows) {
  test::TempDir tmp;
  const std::string path = tmp.file("quillpost.db");
  {
    auto db = test::open_test_database(path);
    auto g = db->lock();
    ASSERT_TRUE(exec(g,
                     "INSERT INTO feeds (id, url) VALUES ('f', 'u');"
                     "INSERT INTO subscriptions (id, feed_id, sort_order) VALUES ('s', 'f', 7);"
                     "INSERT INTO settings (key, value) VALUES ('theme', 'dark');")
                    .ok());
  }
  auto db = test::open_test_database(path);
  auto g = db->lock();
  expect_complete_schema(g);
  EXPECT_EQ(column_list(g, "SELECT value FROM settings WHERE key = 'theme'"), "dark");
  EXPECT_EQ(scalar(g, "SELECT sort_order FROM subscriptions WHERE id = 's'"), 7);
}

// Files left by older versions or by an interrupted first start: each gains what it lacks
// and keeps its rows.
TEST(Database, LaterStartCompletesOlderFiles) {
  struct Case {
    const char* name;
    std::string old_sql;
    std::vector<std::pair<std::string, std::string>> checks;  // query -> its rows joined
  };
  const Case cases[] = {
      {"subscriptions without sort_order",
       std::string(kFeedsTable) +
           "CREATE TABLE subscriptions (id TEXT PRIMARY KEY, feed_id TEXT NOT NULL, category_id TEXT,"
           " custom_title TEXT, created_at INTEGER NOT NULL DEFAULT (unixepoch()));"
           "INSERT INTO feeds (id, url) VALUES ('f', 'u');"
           "INSERT INTO subscriptions (id, feed_id) VALUES ('s1', 'f'), ('s2', 'f');",
       {{"SELECT name FROM pragma_table_info('subscriptions') ORDER BY cid",
         "id,feed_id,category_id,custom_title,created_at,sort_order"},
        {"SELECT id || '=' || sort_order FROM subscriptions ORDER BY id", "s1=0,s2=0"}}},
      {"stopped after the first two tables",
       std::string(kFeedsTable) +
           "CREATE TABLE categories (id TEXT PRIMARY KEY, name TEXT NOT NULL, sort_order INTEGER DEFAULT 0);"
           "INSERT INTO categories (id, name) VALUES ('c', 'Kept');",
       {{"SELECT name FROM categories", "Kept"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const std::string path = tmp.file("quillpost.db");
    write_raw(path, c.old_sql);
    auto db = test::open_test_database(path);
    auto g = db->lock();
    expect_complete_schema(g);
    for (const auto& [query, rows] : c.checks) EXPECT_EQ(column_list(g, query), rows) << query;
  }
}

std::string account_home() {
  passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

TEST(Database, DataHomeRules) {
  const std::string account = account_home();
  ASSERT_FALSE(account.empty());
  struct Case {
    std::optional<std::string> xdg, home;
    std::string expected;
  };
  const Case cases[] = {
      {"/srv/data", "/home/u", "/srv/data"},
      {"", "/home/u", "/home/u/.local/share"},
      {"relative/data", "/home/u", "/home/u/.local/share"},
      {std::nullopt, "/home/u/", "/home/u/.local/share"},
      {std::nullopt, "", account + "/.local/share"},
      {std::nullopt, std::nullopt, account + "/.local/share"},
  };
  for (const auto& c : cases) {
    test::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    test::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(data_home(), c.expected) << c.xdg.value_or("<unset>") << " / " << c.home.value_or("<unset>");
  }
  EXPECT_EQ(database_path("/srv/data", kAppId), std::string("/srv/data/") + kAppId + "/quillpost.db");
}

TEST(Database, UnusablePathsFailToOpen) {
  test::TempDir tmp;
  std::ofstream(tmp.file("in-the-way")) << "a regular file";
  std::ofstream(tmp.file("garbage.db")) << std::string(4096, 'x');
  const std::string cases[] = {
      tmp.file("in-the-way/quillpost.db"),
      tmp.file("garbage.db"),
      tmp.file(std::string("nul\0byte", 8)),
  };
  for (const auto& path : cases) {
    auto db = open_database(path);
    if (db.ok()) {
      ADD_FAILURE() << "opened " << path;
      sqlite3_close(*db);
      continue;
    }
    EXPECT_FALSE(db.error().empty());
  }
}

TEST(Database, CloseMergesTheLogAndLaterUsersGetAnError) {
  test::TempDir tmp;
  const std::string path = tmp.file("quillpost.db");
  auto opened = open_database(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  DbState state(*opened);
  ASSERT_TRUE(exec(state.lock(), "INSERT INTO categories (id, name) VALUES ('c1', 'Kept')").ok());
  ASSERT_TRUE(std::filesystem::exists(path + "-wal"));

  ASSERT_TRUE(state.close().ok());
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  EXPECT_TRUE(state.close().ok());  // twice is harmless

  // A worker that still holds a handle gets the closed text from whatever it runs.
  const std::string closed(kDatabaseClosed);
  {
    auto guard = state.lock();
    EXPECT_EQ(guard.db(), nullptr);
    Statement select(guard, "SELECT 1");
    EXPECT_FALSE(select.ok());
    EXPECT_FALSE(select.step());
    EXPECT_EQ(select.error(), closed);
    EXPECT_EQ(exec(guard, "SELECT 1").error(), closed);
    EXPECT_EQ(checkpoint(guard).error(), closed);
    const EntryFields entry{.title = std::string("t")};
    auto upsert = upsert_entries(guard, "f1", std::span(&entry, 1));
    ASSERT_FALSE(upsert.ok());
    EXPECT_EQ(upsert.error(), closed);
    auto subs = list_subscriptions(guard);
    ASSERT_FALSE(subs.ok());
    EXPECT_EQ(subs.error(), closed);
    EXPECT_FALSE(retention_days(guard).has_value());
  }

  // The file alone holds the row.
  auto reopened = test::open_test_database(path);
  EXPECT_EQ(column_list(reopened->lock(), "SELECT name FROM categories"), "Kept");
}

TEST(Database, CheckpointLeavesAnEmptyLog) {
  test::TempDir tmp;
  const std::string path = tmp.file("quillpost.db");
  auto db = test::open_test_database(path);
  ASSERT_TRUE(exec(db->lock(), "INSERT INTO categories (id, name) VALUES ('c1', 'Kept')").ok());
  ASSERT_GT(std::filesystem::file_size(path + "-wal"), 0u);
  ASSERT_TRUE(checkpoint(db->lock()).ok());
  EXPECT_EQ(std::filesystem::file_size(path + "-wal"), 0u);
}

TEST(Database, AnUnusableFileEndsTheStartWithStatusOneAndItsPath) {
  struct Case {
    const char* name;
    std::function<void(const test::TempDir&)> make;
  } cases[] = {
      {"the directory is a regular file",
       [](const test::TempDir& tmp) { std::ofstream(tmp.file(kAppId)) << "not a directory"; }},
      {"the file is no database",
       [](const test::TempDir& tmp) {
         std::filesystem::create_directories(tmp.file(kAppId));
         std::ofstream(tmp.file(std::string(kAppId) + "/quillpost.db")) << std::string(8192, 'x');
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    c.make(tmp);
    test::ScopedEnv xdg("XDG_DATA_HOME", tmp.path());
    auto child = test::run_in_child([] { open_database_or_exit(kAppId); });
    EXPECT_TRUE(child.exited_normally() && child.exit_code() == 1) << child.status;
    const std::string prefix = "Failed to initialize database: ";
    EXPECT_EQ(child.stderr_text.substr(0, prefix.size()), prefix) << child.stderr_text;
    EXPECT_NE(child.stderr_text.find(database_path(tmp.path(), kAppId)), std::string::npos)
        << child.stderr_text;
  }
}

void say(const std::string& text) { (void)!::write(2, text.data(), text.size()); }

// Code 77 of a child that could not set up its mounts: the test is skipped with the reason.
constexpr int kNoMounts = 77;

[[noreturn]] void no_mounts(const std::string& what) {
  say(what + ": " + std::strerror(errno));
  _exit(kNoMounts);
}

// Puts the calling child (single-threaded, as run_in_child makes it) in a mount namespace of its
// own, which ends with it: as root directly, else as the root of a user namespace of its own.
void enter_private_mount_namespace() {
  if (::unshare(CLONE_NEWNS) != 0) {
    const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) no_mounts("no private mount namespace");
    const std::pair<const char*, std::string> maps[] = {{"/proc/self/setgroups", "deny"},
                                                        {"/proc/self/uid_map", "0 " + uid + " 1"},
                                                        {"/proc/self/gid_map", "0 " + gid + " 1"}};
    for (const auto& [file, line] : maps) {
      std::ofstream out(file);
      if (!(out << line << std::flush)) no_mounts(std::string("cannot write ") + file);
    }
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) no_mounts("no private mounts");
}

// What a start can read of the file seeded below, and its answer to one write.
std::string reads_and_one_write(const DbGuard& g) {
  auto theme = read_setting(g, "theme");
  auto write = exec(g, "INSERT INTO settings (key, value) VALUES ('k', 'v')");
  return "feeds=" + std::to_string(scalar(g, "SELECT COUNT(*) FROM feeds")) +
         " setting=" + (theme && *theme ? **theme : "?") + " write=[" + (write ? "ok" : write.error()) + "]";
}

// Starts on the file as the program does: what it reads and what one write answers, or why it
// did not start. With `beside`, also whether another connection reads the file meanwhile.
std::string start_on(const std::string& path, bool beside = false) {
  auto opened = open_database(path);
  if (!opened) return "open=[" + opened.error() + "]";
  DbState state(*opened);
  std::string out = reads_and_one_write(state.lock());
  if (beside) {
    sqlite3* other = nullptr;
    sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READONLY, nullptr);
    const int rc = sqlite3_exec(other, "SELECT COUNT(*) FROM settings", nullptr, nullptr, nullptr);
    out += std::string(" beside=") + (rc == SQLITE_OK ? "ok" : sqlite3_errmsg(other));
    sqlite3_close(other);
  }
  (void)state.close();
  return out;
}

// The names in a folder, sorted, joined by ",".
std::string files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ",") + name;
  return out;
}

// A file on a medium that cannot be written (a backup mounted read-only, ext4 after
// errors=remount-ro): the program ends every run by merging and removing its -wal and -shm, so
// nothing beside the file helps SQLite read it, and none can be made. Tests run as root, for whom
// a read-only folder is no obstacle: the folder is bound read-only onto itself in a mount
// namespace of a child's own, which ends with the child.
TEST(Database, AFileOnAReadOnlyMediumIsReadAndRefusesWrites) {
  const struct {
    const char* name;
    const char* before;  // run on the complete file before it is made read-only
    const char* expected;
    const char* beside = nullptr;  // an empty file left beside it
  } cases[] = {
      {"complete", "",
       "feeds=1 setting=dark write=[attempt to write a readonly database] files=quillpost.db"},
      {"older, without subscriptions.sort_order",
       "DROP TABLE subscriptions; CREATE TABLE subscriptions (id TEXT PRIMARY KEY, feed_id TEXT NOT NULL, "
       "category_id TEXT, custom_title TEXT, created_at INTEGER NOT NULL DEFAULT 0);",
       "open=[the file cannot be written and lacks its column subscriptions.sort_order] files=quillpost.db"},
      {"without an index", "DROP INDEX idx_entries_read;",
       "open=[the file cannot be written and lacks its index idx_entries_read] files=quillpost.db"},
      // Through a read-only mount nothing writes: a -shm there is left from an earlier run.
      {"with a -shm beside it", "",
       "feeds=1 setting=dark write=[attempt to write a readonly database] "
       "files=quillpost.db,quillpost.db-shm",
       "quillpost.db-shm"},
      // A write was cut short: the file may be half changed.
      {"with a -journal beside it", "",
       "open=[unable to open database file (it cannot be written, and its -journal file says another "
       "program may be writing it)] files=quillpost.db,quillpost.db-journal",
       "quillpost.db-journal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const std::string dir = tmp.file("medium");
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/quillpost.db";
    {
      auto db = test::open_test_database(path);
      ASSERT_TRUE(exec(db->lock(),
                       "INSERT INTO feeds (id, url) VALUES ('f', 'https://site.test/feed');"
                       "INSERT INTO settings (key, value) VALUES ('theme', 'dark');")
                      .ok());
      ASSERT_TRUE(exec(db->lock(), c.before).ok());
    }  // closed: the -wal and -shm are gone
    ASSERT_FALSE(std::filesystem::exists(path + "-wal"));
    if (c.beside) std::ofstream(dir + "/" + c.beside).close();

    auto child = test::run_in_child([&] {
      enter_private_mount_namespace();
      if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        no_mounts("no read-only bind mount");
      say(start_on(path) + " files=" + files_in(dir));
    });
    if (child.exited_normally() && child.exit_code() == kNoMounts) GTEST_SKIP() << child.stderr_text;
    EXPECT_TRUE(child.exited_normally() && child.exit_code() == 0) << child.status << child.stderr_text;
    EXPECT_EQ(child.stderr_text, c.expected);
  }
}

// Fills the file system under dir until a write finds no room.
void fill_up(const std::string& dir) {
  std::ofstream filler(dir + "/filler", std::ios::binary);
  const std::string block(64 * 1024, '\0');
  while (filler.write(block.data(), block.size())) {
  }
  filler.close();
  std::ofstream last(dir + "/filler-bytes", std::ios::binary);
  while (last.put('\0') && last.flush()) {
  }
}

// A start on a full disk (0 bytes free): a WAL-mode file cannot be read through a -shm that cannot
// be grown, yet the data is intact and must be read, writes answer SQLite's error, and the next
// start after room is freed writes again. The disk is a small tmpfs in a mount namespace of a
// child's own.
TEST(Database, AFullDiskStartsOverIntactDataAndTheNextStartWritesAgain) {
  const struct {
    const char* name;
    bool crash;     // the last run ended without closing: its log (with the setting) stays
    bool keep_shm;  // ... and its -shm with it
  } cases[] = {
      {"the file alone", false, false},
      {"a crash left its log and -shm", true, true},
      {"a crash left its log, the -shm is gone", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const std::string dir = tmp.file("disk");
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/quillpost.db";
    auto child = test::run_in_child([&] {
      enter_private_mount_namespace();
      if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") != 0) no_mounts("no tmpfs");
      const std::string setting = "INSERT INTO settings (key, value) VALUES ('theme', 'dark')";
      {
        auto db = test::open_test_database(path);
        auto g = db->lock();
        if (!exec(g, "INSERT INTO feeds (id, url) VALUES ('f', 'https://site.test/feed')") ||
            (!c.crash && !exec(g, setting.c_str())))
          _exit(2);
      }  // closed: the file alone holds what was written
      if (c.crash) {
        // A writer that ends without closing, as a crash does: nothing is merged or removed.
        if (const pid_t writer = ::fork(); writer == 0) {
          sqlite3* raw = nullptr;
          sqlite3_open(path.c_str(), &raw);
          sqlite3_exec(raw, "PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
          _exit(sqlite3_exec(raw, setting.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 1);
        } else {
          int status = 0;
          ::waitpid(writer, &status, 0);
        }
        if (!c.keep_shm) std::filesystem::remove(path + "-shm");
      }
      fill_up(dir);
      say(files_in(dir) + ": ");

      say(start_on(path));
      std::filesystem::remove(dir + "/filler");
      std::filesystem::remove(dir + "/filler-bytes");
      // An ordinary start again, beside which another connection reads.
      say(" then " + start_on(path, true));
    });
    if (child.exited_normally() && child.exit_code() == kNoMounts) GTEST_SKIP() << child.stderr_text;
    EXPECT_TRUE(child.exited_normally() && child.exit_code() == 0) << child.status << child.stderr_text;
    const std::string files = c.crash ? (c.keep_shm ? "quillpost.db,quillpost.db-shm,quillpost.db-wal"
                                                    : "quillpost.db,quillpost.db-wal")
                                      : "quillpost.db";
    EXPECT_EQ(child.stderr_text, "filler,filler-bytes," + files +
                                     ": feeds=1 setting=dark write=[database or disk is full]"
                                     " then feeds=1 setting=dark write=[ok] beside=ok");
  }
}

}  // namespace
}  // namespace quillpost::store
