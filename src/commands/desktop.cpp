// Opening URLs with the desktop's opener programs. Openers are started with an argument list,
// never through a shell, with their standard streams on /dev/null.
#include "commands/desktop.h"

// The 8-bit code unit width must be defined before pcre2.h is included, so the plain pcre2_* names
// select the byte API.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <fcntl.h>
#include <pcre2.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

extern char** environ;

namespace quillpost::commands {

namespace {

// The environment variable that carries the WSL opener's target.
constexpr const char* kWslTargetVar = "QUILLPOST_OPEN_TARGET";

struct Opener {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> env;  // NAME=value, for this child only
};

// The file is lowercased so the caller's substring searches ignore case. A file that cannot be
// opened gives empty text, which matches nothing.
std::string lower_file(const char* path, bool& readable) {
  std::ifstream in(path, std::ios::binary);
  readable = static_cast<bool>(in);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// WSL is detected by "microsoft" in the kernel release or version text. A Docker container is
// excluded, either by /.dockerenv existing or by "docker" in this process's cgroup file.
bool detect_wsl() {
  bool readable = false;
  bool microsoft = lower_file("/proc/sys/kernel/osrelease", readable).find("microsoft") != std::string::npos;
  if (!microsoft) microsoft = lower_file("/proc/version", readable).find("microsoft") != std::string::npos;
  if (!microsoft) return false;
  struct stat st {};
  if (::stat("/.dockerenv", &st) == 0) return false;
  return lower_file("/proc/self/cgroup", readable).find("docker") == std::string::npos;
}

// The detection runs once. Later calls reuse the result from the function-local static.
bool under_wsl() {
  static const bool wsl = detect_wsl();
  return wsl;
}

// Used only to build error texts; the openers themselves get their arguments unquoted.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string command_line(const Opener& o) {
  std::string out;
  if (o.env) {
    auto eq = o.env->find('=');
    out += o.env->substr(0, eq) + "=" + quoted(o.env->substr(eq + 1)) + " ";
  }
  out += quoted(o.program);
  for (const auto& a : o.args) out += " " + quoted(a);
  return out;
}

// For example, an opener that exited with 4 gives "exit status: 4", and one killed by signal 9
// gives "signal: 9".
std::string wait_status_text(int status) {
  if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal: " + std::to_string(WTERMSIG(status));
  return "wait status: " + std::to_string(status);
}

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// Starts the opener and waits for it. nullopt: it could not be started (errno kept in `err`);
// otherwise its raw wait status.
std::optional<int> run_opener(const Opener& o, int& err) {
  // argv and envp point into the Opener's strings and the live environment. They only need to live
  // until posix_spawnp returns.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(o.program.c_str()));
  for (const auto& a : o.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp;
  // The child gets this process's whole environment, with the opener's extra variable appended.
  for (char** e = environ; e && *e; ++e) envp.push_back(*e);
  if (o.env) envp.push_back(const_cast<char*>(o.env->c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // All three of the child's standard streams are replaced by /dev/null, so an opener can neither
  // read the program's input nor write to its output.
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The program ignores SIGPIPE; the opener gets the default back, and a clear signal mask.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  // posix_spawnp searches PATH for the program. A nonzero rc is itself the error number; errno is
  // not used here.
  int rc = posix_spawnp(&pid, o.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    err = rc;
    return std::nullopt;
  }
  int status = 0;
  // An interrupted wait is retried. Any other wait error is reported like a failure to start.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      err = errno;
      return std::nullopt;
    }
  }
  return status;
}

// Openers are listed in the order they are tried, with the WSL one first when running under WSL. A
// url starting with '-' gets "./" in front so it is not read as an option. kde-open gets "--" and
// the url unchanged instead.
std::vector<Opener> openers_for(const std::string& url) {
  std::vector<Opener> list;
  if (under_wsl()) {
    const char* distro = std::getenv("WSL_DISTRO_NAME");
    list.push_back(Opener{"powershell.exe",
                          {"-NoProfile", "-NonInteractive", "-Command",
                           std::string("Start-Process -FilePath $env:") + kWslTargetVar},
                          std::string(kWslTargetVar) + "=" + wsl_windows_path(url, distro ? distro : "")});
  }
  const std::string target = !url.empty() && url.front() == '-' ? "./" + url : url;
  list.push_back(Opener{"xdg-open", {target}, std::nullopt});
  list.push_back(Opener{"gio", {"open", target}, std::nullopt});
  list.push_back(Opener{"gnome-open", {target}, std::nullopt});
  list.push_back(Opener{"kde-open", {"--", url}, std::nullopt});
  return list;
}

}  // namespace

bool opener_allows(const std::string& url) {
  static pcre2_code* const re = [] {
    int code = 0;
    PCRE2_SIZE offset = 0;
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)"),
                         PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &code,
                         &offset, nullptr);
  }();
  if (!re) return false;
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);
  int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(url.data()), url.size(), 0, 0, md, nullptr);
  pcre2_match_data_free(md);
  // A non-negative rc is a match. Every negative code, whether no match or a matching error,
  // refuses the url.
  return rc >= 0;
}

std::string wsl_windows_path(const std::string& url, const std::string& distro) {
  auto backslashed = [](std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
  };
  if (url.rfind("/mnt/", 0) == 0 && url.size() >= 6 && std::isalpha(static_cast<unsigned char>(url[5])) &&
      (url.size() == 6 || url[6] == '/')) {
    std::string rest = url.size() > 7 ? url.substr(7) : "";
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(url[5])))) + ":\\" +
           backslashed(rest);
  }
  if (!url.empty() && url.front() == '/' && !distro.empty()) return "\\\\wsl$\\" + distro + backslashed(url);
  return url;
}

Status open_with_system_opener(const std::string& url) {
  // Only an opener that cannot be started moves the search on. The first one that starts decides
  // the outcome: exit 0 is success, and anything else ends the search with its status.
  std::string last_error = os_error_text(ENOENT);
  for (const Opener& o : openers_for(url)) {
    int err = 0;
    auto status = run_opener(o, err);
    if (!status) {
      last_error = os_error_text(err);
      continue;
    }
    if (*status == 0) return {};
    return make_error("Launcher " + command_line(o) + " failed with " + wait_status_text(*status));
  }
  return make_error(last_error);
}

// The url is checked before any process is started, so a refused url runs no opener at all.
Status open_external(const std::string& url) {
  if (!opener_allows(url))
    return make_error("Not allowed to open " + url + ": only http, https, mailto and tel URLs");
  return open_with_system_opener(url);
}

}  // namespace quillpost::commands
