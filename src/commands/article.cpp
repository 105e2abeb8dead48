// Article fetching command.
#include "commands/article.h"

namespace quillpost::commands {

// NOT IMPLEMENTED YET: the body comes with the article extraction work.
Result<std::string> fetch_article_content_cmd(const std::string&) { return make_error("not implemented"); }

}  // namespace quillpost::commands
