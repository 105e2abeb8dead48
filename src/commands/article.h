// fetch_article_content_cmd: the readable article of a web page (a runtime task).
#pragma once

#include <string>

#include "platform/result.h"

namespace quillpost::commands {

Result<std::string> fetch_article_content_cmd(const std::string& url);

}  // namespace quillpost::commands
