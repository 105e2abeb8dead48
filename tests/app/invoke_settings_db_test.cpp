// Settings and database commands through the headless runner on a real database file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/invoke_runner.h"
#include "support/seed.h"

namespace quillpost::test {
namespace {

using nlohmann::json;

TEST(SettingsThroughRunner, RoundTrip) {
  InvokeSession session;
  auto out = session.run({
      request("get_setting", {{"key", "theme"}}),
      request("set_setting", {{"key", "theme"}, {"value", "dark"}}),
      request("set_setting", {{"key", "theme"}, {"value", "light"}}),
      request("get_setting", {{"key", "theme"}}),
      request("set_setting", {{"key", "cleanup_older_than_days"}, {"value", ""}}),
      request("get_setting", {{"key", "cleanup_older_than_days"}}),
  });
  ASSERT_EQ(out.lines.size(), 6u) << out.stderr_text;
  EXPECT_EQ(out.lines[0]["value"], nullptr);
  EXPECT_EQ(out.lines[3]["value"], "light");
  EXPECT_EQ(out.lines[5]["value"], "");
  auto db = session.open_database();
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM settings WHERE key = 'theme'"), 1);
}

TEST(DatabaseThroughRunner, SizeCountsTheMainFileOnly) {
  InvokeSession session;
  // Enough writes that the write-ahead log beside the file holds pages too.
  std::vector<json> requests;
  for (int i = 0; i < 20; ++i)
    requests.push_back(
        request("set_setting", {{"key", "k" + std::to_string(i)}, {"value", std::string(4000, 'x')}}));
  requests.push_back(request("get_db_size"));
  // A connection of the test's own keeps the log in place when the runner closes its own at the
  // end, so the files can be looked at as get_db_size saw them.
  auto reader = session.open_database();
  auto out = session.run(requests);
  ASSERT_EQ(out.lines.size(), 21u) << out.stderr_text;
  struct stat main_file {
  }, wal{};
  ASSERT_EQ(::stat(session.database_file().c_str(), &main_file), 0);
  ASSERT_EQ(::stat((session.database_file() + "-wal").c_str(), &wal), 0);
  EXPECT_GT(wal.st_size, 0);
  EXPECT_EQ(out.lines[20]["value"], main_file.st_size);
}

TEST(DatabaseThroughRunner, PathsNameTheOpenedFile) {
  InvokeSession session;
  auto out = session.run({request("get_current_db_path"), request("get_default_db_path")});
  ASSERT_EQ(out.lines.size(), 2u);
  EXPECT_EQ(out.lines[0]["value"], session.database_file());
  EXPECT_EQ(out.lines[1]["value"], session.database_file());

  // A relative XDG_DATA_HOME is ignored: the home directory's .local/share is used.
  TempDir home;
  out = session.run({request("get_current_db_path")},
                    {{}, {{"XDG_DATA_HOME", "relative/dir"}, {"HOME", home.path()}}});
  ASSERT_EQ(out.lines.size(), 1u) << out.stderr_text;
  EXPECT_EQ(out.lines[0]["value"], home.path() + "/.local/share/dev.quillpost.feed-reader/quillpost.db");
}

TEST(DatabaseThroughRunner, CheckDbExists) {
  InvokeSession session;
  TempDir dir;
  ::mkdir(dir.file("folder").c_str(), 0700);
  ::mkdir(dir.file("folder/quillpost.db").c_str(), 0700);  // a folder of that name counts
  ::mkdir(dir.file("dangling").c_str(), 0700);
  ASSERT_EQ(::symlink("nowhere", dir.file("dangling/quillpost.db").c_str()), 0);
  struct Case {
    std::string dir, path;
    bool exists;
  } cases[] = {
      {dir.file("folder"), dir.file("folder/quillpost.db"), true},
      {dir.file("folder") + "/", dir.file("folder/quillpost.db"), true},
      {dir.file("dangling"), dir.file("dangling/quillpost.db"), false},
      {dir.file("missing"), dir.file("missing/quillpost.db"), false},
      // Cannot be checked (the system would look at the folder before the NUL): not there.
      {dir.file("folder") + std::string("\0zz", 3), dir.file("folder") + std::string("\0zz/quillpost.db", 16),
       false},
  };
  std::vector<json> requests;
  for (const auto& c : cases) requests.push_back(request("check_db_exists", {{"dir", c.dir}}));
  requests.push_back(request("check_db_exists", {{"dir", ""}}));
  auto out = session.run(requests);
  ASSERT_EQ(out.lines.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(out.lines[i]["value"], json({{"exists", cases[i].exists}, {"path", cases[i].path}}))
        << cases[i].dir;
  EXPECT_EQ(out.lines.back()["value"]["path"], "quillpost.db");
  EXPECT_EQ(keys_in_order(nlohmann::ordered_json::parse(out.raw[0])["value"]),
            (std::vector<std::string>{"exists", "path"}));
}

TEST(CleanupThroughRunner, RunCleanupNowSparesStarredAndUndated) {
  InvokeSession session;
  {
    auto db = session.open_database();
    seed_feed(*db, "f1");
    seed_entry(*db, {.id = "old", .feed_id = "f1", .published_at = 1000});
    seed_entry(*db, {.id = "old-read", .feed_id = "f1", .published_at = 1000, .has_read = 1});
    seed_entry(*db, {.id = "old-starred", .feed_id = "f1", .published_at = 1000, .starred = 1});
    seed_entry(*db, {.id = "undated", .feed_id = "f1"});
    seed_sql(*db, "INSERT INTO entries (id, feed_id, published_at) VALUES ('fresh', 'f1', unixepoch())");
  }
  std::vector<json> requests;
  for (const char* days : {"", "0", "-3", "abc"}) {
    requests.push_back(request("set_setting", {{"key", "cleanup_older_than_days"}, {"value", days}}));
    requests.push_back(request("run_cleanup_now"));
  }
  requests.push_back(request("set_setting", {{"key", "cleanup_older_than_days"}, {"value", "30"}}));
  requests.push_back(request("run_cleanup_now"));
  requests.push_back(request("run_cleanup_now"));
  auto out = session.run(requests, {{}, {{"QUILLPOST_LOG", "info"}}});
  ASSERT_EQ(out.lines.size(), requests.size()) << out.stderr_text;
  for (std::size_t i = 1; i < 8; i += 2) EXPECT_EQ(out.lines[i]["value"], 0) << i;
  EXPECT_EQ(out.lines[9]["value"], 2);
  EXPECT_EQ(out.lines[10]["value"], 0);
  EXPECT_NE(out.stderr_text.find(
                "quillpost_lib::services::cleanup] [Cleanup] Deleted 2 entries older than 30 days"),
            std::string::npos)
      << out.stderr_text;
  auto db = session.open_database();
  EXPECT_EQ(query_text(*db, "SELECT group_concat(id, ' ') FROM (SELECT id FROM entries ORDER BY id)"),
            "fresh old-starred undated");
}

}  // namespace
}  // namespace quillpost::test
