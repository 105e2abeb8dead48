// Unbuffered standard error and the end of the process on a fatal failure.
#include "platform/fatal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace quillpost {

void write_stderr(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void fatal(std::string_view text) { exit_with_error(text, 1); }

void exit_with_error(std::string_view text, int status) {
  std::string line(text);
  line += '\n';
  write_stderr(line);
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace quillpost
