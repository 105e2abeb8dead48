// The real program under the test's display, ended the ways a desktop ends it at logout: it must
// end with status 0 and leave the database file whole (no write-ahead log beside it).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "config/app_identity.h"
#include "support/seed.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace quillpost::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kProgram = QUILLPOST_BINARY_DIR "/src/app/quillpost";

// Waits for the child for up to `limit`; kills it after that. The waitpid status, or -1.
int wait_or_kill(pid_t pid, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < give_up) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(50ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

TEST(ProgramEnd, ASignalFromTheDesktopEndsWithStatusZeroAndAWholeFile) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir home;
    const std::string db = home.file(std::string(config::kAppIdentifier) + "/quillpost.db");
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("XDG_DATA_HOME", home.path().c_str(), 1);
      execl(kProgram, kProgram, static_cast<char*>(nullptr));
      _exit(127);
    }
    // The setup hook has run once the log holds the schema; give the page a moment as well.
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(db + "-wal") && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(db + "-wal"));
    std::this_thread::sleep_for(1s);

    kill(pid, sig);
    const int status = wait_or_kill(pid, 20s);
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(db + "-wal"));

    // The main file alone holds the schema that the start wrote.
    fs::copy_file(db, home.file("copy.db"));
    auto copy = open_test_database(home.file("copy.db"));
    EXPECT_EQ(query_int(*copy, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 5);
  }
}

}  // namespace
}  // namespace quillpost::test
