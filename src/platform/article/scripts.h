// The article extractor's JavaScript, compiled into the program by tools/readability.
#pragma once

#include <span>
#include <string_view>

namespace quillpost::article {

struct EmbeddedScript {
  const char* name;       // file name, used as the script's source URL in error reports
  std::string_view text;  // UTF-8
};

// The scripts in the order in which they are evaluated into a fresh context.
std::span<const EmbeddedScript> embedded_scripts();

}  // namespace quillpost::article
