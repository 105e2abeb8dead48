// Opening URLs with the desktop's default handler (the shell plugin, and the window's refusal to
// navigate away from the app).
#pragma once

#include <string>

#include "platform/result.h"

namespace quillpost::framework {

// What "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+" matches, for a URL of any length.
bool url_in_open_scope(const std::string& url);

// Starts the desktop opener on `url` without waiting for it; refuses URLs outside the scope.
Status open_with_desktop(const std::string& url);

}  // namespace quillpost::framework
