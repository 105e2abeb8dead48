// The real program where it cannot start: an ordinary error the user can mend, so one line on
// standard error and exit status 1, never an abort (which the desktop records as a crash).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "config/app_identity.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace quillpost::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = QUILLPOST_BINARY_DIR "/src/app/quillpost";

// A user id the password database does not know, for a process with no home of any kind.
uid_t unknown_uid() {
  for (uid_t uid = 61000; uid < 62000; ++uid) {
    if (getpwuid(uid) == nullptr) return uid;
  }
  return 0;
}

// The whole tree under `dir` handed to `uid`, so that a process of that user may write there.
void give_to(const std::string& dir, uid_t uid) {
  (void)chown(dir.c_str(), uid, uid);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    (void)chown(entry.path().c_str(), uid, uid);
  }
}

struct Start {
  const char* name;
  // Runs in the test, before the program starts: what the start will meet.
  std::function<void(const TempDir&)> prepare;
  // Runs in the child, just before the program replaces it.
  std::function<void(const TempDir&)> environment;
  // The whole of standard error, given the temporary directory.
  std::function<std::string(const TempDir&)> line;
};

// Standard error without what GLib and GTK write about the environment itself ("(quillpost:PID):
// GLib-WARNING **: ..." and the blank line before each), which a user without a home meets in
// every GTK program.
std::string own_lines(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size() - 1;
    const std::string line = text.substr(at, end + 1 - at);
    if (line != "\n" && !line.starts_with("(quillpost:")) out += line;
    at = end + 1;
  }
  return out;
}

std::string database_of(const std::string& home) {
  return home + "/" + std::string(config::kAppIdentifier) + "/quillpost.db";
}

TEST(StartupFailure, EachEndsWithItsOneLineAndStatusOne) {
  const uid_t nobody = geteuid() == 0 ? unknown_uid() : 0;
  const Start starts[] = {
      {"no display", [](const TempDir&) {},
       [](const TempDir& dir) {
         unsetenv("DISPLAY");
         unsetenv("WAYLAND_DISPLAY");
         unsetenv("GDK_BACKEND");
         setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
         setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
       },
       [](const TempDir&) {
         return std::string("error while running the application: cannot open the display");
       }},
      {"a file that is no database",
       [](const TempDir& dir) {
         fs::create_directories(fs::path(database_of(dir.path())).parent_path());
         std::ofstream(database_of(dir.path())) << std::string(4096, 'x');
       },
       [](const TempDir& dir) { setenv("XDG_DATA_HOME", dir.path().c_str(), 1); },
       [](const TempDir& dir) {
         return "Failed to initialize database: " + database_of(dir.path()) + ": file is not a database";
       }},
      {"a data home that is a file",
       [](const TempDir& dir) { std::ofstream(dir.file("home")) << "not a folder"; },
       [](const TempDir& dir) { setenv("XDG_DATA_HOME", dir.file("home").c_str(), 1); },
       [](const TempDir& dir) {
         return "Failed to initialize database: " + database_of(dir.file("home")) +
                ": unable to open database file";
       }},
      {"no data home",
       [nobody](const TempDir& dir) {
         // The display's cookie, readable by the user without a home.
         if (const char* auth = std::getenv("XAUTHORITY"); auth && *auth)
           fs::copy_file(auth, dir.file("Xauthority"));
         fs::create_directories(dir.file("runtime"));
         chmod(dir.file("runtime").c_str(), 0700);
         give_to(dir.path(), nobody);
       },
       [nobody](const TempDir& dir) {
         if (fs::exists(dir.file("Xauthority"))) setenv("XAUTHORITY", dir.file("Xauthority").c_str(), 1);
         unsetenv("HOME");
         unsetenv("XDG_DATA_HOME");
         for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
           setenv(name, dir.path().c_str(), 1);
         setenv("XDG_RUNTIME_DIR", dir.file("runtime").c_str(), 1);
         if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(120);
       },
       [](const TempDir&) { return std::string("Failed to get app data dir"); }},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.name);
    if (std::string(start.name) == "no data home" && nobody == 0) {
      // Only the superuser can become a user without a home.
      continue;
    }
    TempDir dir;
    start.prepare(dir);
    ChildResult result = run_in_child([&] {
      start.environment(dir);
      setenv("NO_AT_BRIDGE", "1", 1);
      // A start that neither fails nor shows a window would otherwise wait for ever.
      alarm(60);
      execl(kProgram, kProgram, static_cast<char*>(nullptr));
      _exit(127);
    });
    EXPECT_TRUE(result.exited_normally() && result.exit_code() == 1)
        << "status " << result.status << (result.killed_by_signal(SIGABRT) ? " (aborted)" : "");
    EXPECT_EQ(own_lines(result.stderr_text), start.line(dir) + "\n") << result.stderr_text;
  }
}

}  // namespace
}  // namespace quillpost::test
