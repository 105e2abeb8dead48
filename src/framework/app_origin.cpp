// The app's own origin.
#include "framework/app_origin.h"

namespace quillpost::framework {

bool is_app_uri(std::string_view uri) {
  return uri.starts_with(kAppOrigin) && (uri.size() == kAppOrigin.size() || uri[kAppOrigin.size()] == '/');
}

std::vector<std::string> app_uri_patterns() { return {std::string(kAppOrigin) + "/*"}; }

}  // namespace quillpost::framework
