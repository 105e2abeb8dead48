// Standard error without buffering, and fatal failures: the text goes to standard error and the
// process is aborted at once, with nothing unwound.
#pragma once

#include <string_view>

namespace quillpost {

// One write(2) of the bytes to fd 2 (repeated only to finish a partial write); errors are ignored.
void write_stderr(std::string_view bytes);

// Writes text and a line feed, then aborts.
[[noreturn]] void fatal(std::string_view text);

}  // namespace quillpost
