// Article fetching command: the page's full-text request, answered by the extraction service.
#include "commands/article.h"

#include "services/article.h"

namespace quillpost::commands {

Result<std::string> fetch_article_content_cmd(const std::string& url) {
  return services::fetch_article_content(url);
}

}  // namespace quillpost::commands
