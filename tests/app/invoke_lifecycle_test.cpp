// The runner's start and end on a real data directory: at the end of its input the database file
// alone holds everything (the write-ahead log merged and removed), and a file that is no database
// ends the start with a record naming it and exit status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/invoke_runner.h"
#include "support/seed.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace quillpost::test {
namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RunnerLifecycle, EndOfInputLeavesTheWholeDatabaseInItsFile) {
  InvokeSession session;
  auto out = session.run({request("create_category", {{"name", "Kept"}}),
                          request("set_setting", {{"key", "theme"}, {"value", "dark"}})});
  ASSERT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0) << out.status << out.stderr_text;
  ASSERT_EQ(out.lines.size(), 2u) << out.stderr_text;
  EXPECT_FALSE(fs::exists(session.database_file() + "-wal"));

  // A copy of the main file alone, as a user would back it up, holds the rows.
  TempDir elsewhere;
  fs::copy_file(session.database_file(), elsewhere.file("copy.db"));
  auto copy = open_test_database(elsewhere.file("copy.db"));
  EXPECT_EQ(query_text(*copy, "SELECT name FROM categories"), "Kept");
  EXPECT_EQ(query_text(*copy, "SELECT value FROM settings WHERE key = 'theme'"), "dark");
}

TEST(RunnerLifecycle, AFileThatIsNoDatabaseEndsTheStartWithItsPath) {
  InvokeSession session;
  fs::create_directories(fs::path(session.database_file()).parent_path());
  const std::string garbage(8192, 'x');
  std::ofstream(session.database_file(), std::ios::binary) << garbage;

  auto out = session.run({request("list_categories")});
  EXPECT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 1) << out.status;
  EXPECT_TRUE(out.lines.empty());
  EXPECT_EQ(out.stderr_text.rfind("Failed to initialize database", 0), 0u) << out.stderr_text;
  EXPECT_NE(out.stderr_text.find(session.database_file()), std::string::npos) << out.stderr_text;
  EXPECT_EQ(read_file(session.database_file()), garbage);
}

}  // namespace
}  // namespace quillpost::test
