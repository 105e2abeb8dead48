// Standard error without buffering, and fatal failures: the text goes to standard error and the
// process is aborted at once, with nothing unwound.
#pragma once

#include <string_view>

namespace quillpost {

// One write(2) of the bytes to fd 2 (repeated only to finish a partial write); errors are ignored.
void write_stderr(std::string_view bytes);

// Writes text and a line feed, then aborts.
[[noreturn]] void fatal(std::string_view text);

// Writes text and a line feed, then ends the process with `status` (1 unless told), without
// unwinding: for a start that cannot go on because of something the user can mend, such as an
// unusable database file, where an abort would read as a crash.
[[noreturn]] void exit_with_error(std::string_view text, int status = 1);

}  // namespace quillpost
