// Forked children with captured standard error.
#include "support/child_process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace quillpost::test {

// These decode the raw waitpid status with the standard wait macros; exit_code is only meaningful
// when exited_normally holds.
bool ChildResult::exited_normally() const { return WIFEXITED(status); }
int ChildResult::exit_code() const { return WEXITSTATUS(status); }
bool ChildResult::killed_by_signal(int signal) const {
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

ChildResult run_in_child(const std::function<void()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    std::abort();
  }
  // Flushing every stdio stream before fork keeps output still buffered in the parent from being
  // written a second time by the child.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::abort();
  }
  if (pid == 0) {
    close(fds[0]);
    // The child's fd 2 becomes the pipe's write end. Both original pipe descriptors are then
    // closed in the child, so the parent sees EOF once the child exits.
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);
    // A core size limit of zero means a child killed by abort or a signal leaves no core file
    // behind.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    fn();
    std::fflush(nullptr);
    // _exit skips the atexit handlers and static destructors copied from the test program. Stdio
    // was flushed just above, so nothing buffered is lost.
    _exit(0);
  }
  // The parent must close its copy of the write end, or read would never return 0 and the loop
  // below would block forever.
  close(fds[1]);
  ChildResult result;
  char buffer[4096];
  // The pipe is drained to EOF before waitpid, so a child that writes more than the pipe can hold
  // cannot block on a full pipe. EINTR retries the read; any other error ends it like EOF.
  while (true) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      result.stderr_text.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fds[0]);
  // This retries only on EINTR; result.status then holds the raw status that ChildResult decodes.
  while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

}  // namespace quillpost::test
