// Child process plumbing for the headless command runner.
#include "support/invoke_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

#include "config/app_identity.h"
#include "support/test_database.h"

// The process environment is used as the base for the runner's environment in run.
extern char** environ;

namespace quillpost::test {

namespace {
// The runner's path is fixed at compile time from the build directory macro.
constexpr const char* kRunner = QUILLPOST_BINARY_DIR "/tools/quillpost-invoke/quillpost-invoke";

// Loops over partial writes and retries on EINTR. On any other failure or a zero-byte write it
// gives up quietly, leaving the rest unwritten.
void write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}
}  // namespace

InvokeSession::InvokeSession() = default;

// The path is <data home>/<kAppIdentifier>/quillpost.db, so the data home run passes in
// XDG_DATA_HOME must be this session's for the two to meet.
std::string InvokeSession::database_file() const {
  return home_.path() + "/" + std::string(config::kAppIdentifier) + "/quillpost.db";
}

// The mkdir result is ignored, so an already existing directory is fine. open_test_database then
// opens or creates the file inside it.
store::DbHandle InvokeSession::open_database() const {
  std::string dir = home_.path() + "/" + std::string(config::kAppIdentifier);
  ::mkdir(dir.c_str(), 0777);
  return open_test_database(database_file());
}

InvokeOutput InvokeSession::run(const std::vector<nlohmann::json>& requests,
                                const InvokeOptions& options) const {
  std::vector<std::string> env_strings;
  // The session's data home, unless the options name one of their own.
  std::vector<std::pair<std::string, std::string>> overrides = options.env;
  bool own_home = false;
  // An XDG_DATA_HOME given in options.env wins; otherwise the session's temporary home is appended
  // as an override.
  for (const auto& [k, v] : overrides) own_home = own_home || k == "XDG_DATA_HOME";
  if (!own_home) overrides.emplace_back("XDG_DATA_HOME", home_.path());
  // Each inherited entry whose name (the text before the first '=') matches an override is
  // dropped, and the overrides are appended afterwards. For example, an inherited XDG_DATA_HOME=/a
  // gives way to XDG_DATA_HOME=<session home>.
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [k, v] : overrides) replaced = replaced || k == name;
    if (!replaced) env_strings.push_back(entry);
  }
  for (const auto& [k, v] : overrides) env_strings.push_back(k + "=" + v);
  // envp and argv point into env_strings and arg_strings, so those vectors must stay alive and
  // unchanged until posix_spawn returns. Both arrays end with the nullptr that exec requires.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  // argv[0] is the runner path, followed by options.args in order.
  std::vector<std::string> arg_strings{kRunner};
  arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int in[2], out[2], err[2];
  // O_CLOEXEC keeps every pipe end out of the runner except the three dup2'd onto fds 0 to 2,
  // since dup2 clears the flag on the new descriptor. A stray inherited write end would keep the
  // output pipes from ever reaching EOF.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The runner reads stdin from in[0] and writes stdout and stderr into out[1] and err[1]. The
  // parent closes those ends right after spawning, so only the runner holds them.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, kRunner, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // posix_spawn returns its error number directly instead of setting errno, so rc is what gets
  // passed to strerror.
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << kRunner << ": " << std::strerror(rc);
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    return {};
  }

  // Each request is serialized as one compact JSON text followed by a newline.
  std::string input;
  for (const auto& r : requests) input += r.dump() + "\n";
  // A separate writer thread feeds stdin while this thread drains the outputs. A runner that fills
  // its stdout pipe before reading all of its input therefore cannot deadlock the test. Closing
  // the fd gives the runner EOF on stdin.
  std::thread writer([fd = in[1], input] {
    write_all(fd, input);
    ::close(fd);
  });

  std::string out_text, err_text;
  // Polling stdout and stderr together keeps either pipe from filling up while the loop waits on
  // the other one.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  while (open_fds > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR also trigger a read, so EOF is noticed. Entries already closed have fd
      // -1 and are skipped here; poll ignores them too.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      // A read of 0 (EOF) or a failure other than EINTR closes that stream. The loop ends once
      // both streams are closed.
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? out_text : err_text).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  // The writer is joined before waitpid. Its closing of stdin may be what lets the runner finish.
  writer.join();
  InvokeOutput result;
  while (::waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
  }
  result.stderr_text = err_text;
  // Lines are parsed without exceptions. A non-JSON line fails the test but is still pushed as the
  // discarded value, so lines and raw stay aligned by index.
  std::istringstream lines(out_text);
  for (std::string line; std::getline(lines, line);) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded()) ADD_FAILURE() << "runner wrote a line that is not JSON: " << line;
    result.lines.push_back(j);
    result.raw.push_back(line);
  }
  return result;
}

// ordered_json keeps object keys in insertion order, so items() yields them in the order they were
// parsed.
std::vector<std::string> keys_in_order(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

nlohmann::json InvokeSession::call(const std::string& cmd, const nlohmann::json& args,
                                   const InvokeOptions& options) const {
  // Every call starts a fresh runner process with a single request.
  auto out = run({request(cmd, args)}, options);
  // A nonzero exit or a signal is reported together with the runner's stderr, but the answer is
  // still examined.
  EXPECT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0) << out.stderr_text;
  if (out.lines.size() != 1) {
    ADD_FAILURE() << cmd << ": expected one answer line, got " << out.lines.size() << "\n" << out.stderr_text;
    return nullptr;
  }
  return out.lines[0];
}

nlohmann::json InvokeSession::value(const std::string& cmd, const nlohmann::json& args) const {
  auto line = call(cmd, args);
  // A missing "ok" counts as false here, so an answer without it fails the expectation. A missing
  // "value" gives a null JSON.
  EXPECT_EQ(line.value("ok", false), true) << cmd << " " << args.dump() << " -> " << line.dump();
  return line.contains("value") ? line["value"] : nlohmann::json();
}

std::string InvokeSession::error(const std::string& cmd, const nlohmann::json& args) const {
  auto line = call(cmd, args);
  // Here a missing "ok" counts as true, so an answer without it fails. An absent or non-string
  // "error" yields an empty string.
  EXPECT_EQ(line.value("ok", true), false) << cmd << " " << args.dump() << " -> " << line.dump();
  return line.contains("error") && line["error"].is_string() ? line["error"].get<std::string>() : "";
}

}  // namespace quillpost::test
