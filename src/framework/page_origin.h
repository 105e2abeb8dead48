// Which documents are the program's own page. A release build knows one: the embedded assets under
// the app scheme. A development build (QUILLPOST_DEV) also knows the configuration's development
// server, which then serves the page with hot reload instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/app_context.h"

namespace quillpost::framework {

class PageOrigin {
 public:
  explicit PageOrigin(const AppConfig& config);

  // Whether `uri` is a document of our page: the app origin followed by "/" or nothing, or, in a
  // development build only, a URL of exactly the development server's origin. Null is none.
  bool contains(const char* uri) const;
  // An object URL that our page made: "blob:" and a URL of our page.
  bool contains_object_url(std::string_view uri) const;
  // Where `window` starts: its page of the embedded assets, or in a development build the same
  // page on the development server.
  std::string start_uri(const WindowConfig& window) const;
  // Where the page scripts are injected. Patterns carry no port, so the development server's is
  // scheme and host; the navigation rules keep the main frame on `contains` documents anyway.
  std::vector<std::string> script_patterns() const;

 private:
  std::string dev_url_;     // the development server's URL; empty in a release build
  std::string dev_origin_;  // its origin, "http://localhost:1420"
  std::string dev_pattern_;
};

}  // namespace quillpost::framework
