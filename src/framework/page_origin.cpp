// The page's origins: the compile-time choice between the embedded page and the development server.
#include "framework/page_origin.h"

#include "framework/app.h"
#include "platform/log/log.h"
#include "platform/url/url.h"

namespace quillpost::framework {

PageOrigin::PageOrigin([[maybe_unused]] const AppConfig& config) {
#ifdef QUILLPOST_DEV
  auto dev = url::parse(config.dev_url);
  if (dev && (dev->scheme == "http" || dev->scheme == "https") && !dev->host.empty()) {
    dev_url_ = dev->href();
    dev_origin_ = dev->origin();
    dev_pattern_ = dev->scheme + "://" + dev->host + "/*";
  } else {
    QP_LOG_ERROR("quillpost_lib::framework", "The development server URL is no http(s) URL: " +
                                                 config.dev_url + "; the embedded page is shown instead");
  }
#endif
}

bool PageOrigin::contains(const char* uri) const {
  if (uri == nullptr) return false;
  std::string_view u(uri);
  if (u.starts_with(kAppOrigin) && (u.size() == kAppOrigin.size() || u[kAppOrigin.size()] == '/'))
    return true;
  if (dev_origin_.empty()) return false;
  auto parsed = url::parse(u);
  return parsed && parsed->origin() == dev_origin_;
}

bool PageOrigin::contains_object_url(std::string_view uri) const {
  return uri.starts_with("blob:") && contains(std::string(uri.substr(5)).c_str());
}

std::string PageOrigin::start_uri(const WindowConfig& window) const {
  if (!dev_url_.empty()) {
    if (auto resolved = url::resolve(dev_url_, window.url)) return *resolved;
  }
  return std::string(kAppOrigin) + "/" + window.url;
}

std::vector<std::string> PageOrigin::script_patterns() const {
  std::vector<std::string> patterns{std::string(kAppOrigin) + "/*"};
  if (!dev_pattern_.empty()) patterns.push_back(dev_pattern_);
  return patterns;
}

}  // namespace quillpost::framework
