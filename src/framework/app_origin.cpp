// The app's own origin, and the development server of a development build.
#include "framework/app_origin.h"

#include <optional>

#include "platform/log/log.h"
#include "platform/url/url.h"

namespace quillpost::framework {

namespace {

// The development server of a development build, parsed once; none in a release build.
const std::optional<url::Url>& dev_server() {
  static const std::optional<url::Url> server = []() -> std::optional<url::Url> {
#ifdef QUILLPOST_DEV_SERVER_URL
    auto parsed = url::parse(QUILLPOST_DEV_SERVER_URL);
    if (parsed && (parsed->scheme == "http" || parsed->scheme == "https") && !parsed->host.empty())
      return parsed;
    QP_LOG_ERROR("quillpost_lib::framework", std::string("The development server URL is no http(s) URL: ") +
                                                 QUILLPOST_DEV_SERVER_URL + "; the embedded page is shown");
#endif
    return std::nullopt;
  }();
  return server;
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  if (uri.starts_with(kAppOrigin) && (uri.size() == kAppOrigin.size() || uri[kAppOrigin.size()] == '/')) {
    return true;
  }
  const auto& dev = dev_server();
  if (!dev) return false;
  auto parsed = url::parse(uri);
  return parsed && parsed->origin() == dev->origin();
}

std::vector<std::string> app_uri_patterns() {
  std::vector<std::string> patterns{std::string(kAppOrigin) + "/*"};
  if (const auto& dev = dev_server()) patterns.push_back(dev->scheme + "://" + dev->host + "/*");
  return patterns;
}

std::string app_start_uri(std::string_view page) {
  if (const auto& dev = dev_server()) {
    if (auto resolved = url::resolve(dev->href(), page)) return *resolved;
  }
  return std::string(kAppOrigin) + "/" + std::string(page);
}

}  // namespace quillpost::framework
