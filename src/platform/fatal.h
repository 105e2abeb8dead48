// Standard error without buffering, and fatal failures: the text goes to standard error and the
// process ends at once, with nothing unwound.
#pragma once

#include <string_view>

namespace quillpost {

// One write(2) of the bytes to fd 2 (repeated only to finish a partial write); errors are ignored.
void write_stderr(std::string_view bytes);

// Writes text and a line feed, then ends the process with status 1. A fatal failure is something
// the user meets (no display, an unusable data folder, no HTTP client), so it must not read as a
// crash: no abort, no core, no crash report.
[[noreturn]] void fatal(std::string_view text);

// As fatal, with the exit status of the caller's choice.
[[noreturn]] void exit_with_error(std::string_view text, int status = 1);

}  // namespace quillpost
