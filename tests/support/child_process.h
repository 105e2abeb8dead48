// Runs a function in a forked child process, for code that ends the process (fatal start-up
// failures) or must own the real standard error.
#pragma once

#include <functional>
#include <string>

namespace quillpost::test {

struct ChildResult {
  int status = 0;           // as waitpid reports it
  std::string stderr_text;  // everything the child wrote to fd 2

  bool exited_normally() const;  // exited (by _exit or return), with any code
  int exit_code() const;         // meaningful when exited_normally()
  bool killed_by_signal(int signal) const;
};

// The child runs fn with fd 2 on a pipe and no core dumps; when fn returns, the child exits
// with code 0. Call it while the test program is single-threaded.
ChildResult run_in_child(const std::function<void()>& fn);

}  // namespace quillpost::test
