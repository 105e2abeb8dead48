// Which documents are the app's own page: the one place that decides it, for the bridge, the
// navigation rules, the downloads and the injection of the page scripts. A development build
// (compiled with QUILLPOST_DEV_SERVER_URL, see make dev) also owns the development server's
// origin: its window loads the page from there, with hot reload. A release build never does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillpost::framework {

// The scheme and origin the embedded assets are served under.
inline constexpr std::string_view kAppScheme = "quillpost";
inline constexpr std::string_view kAppOrigin = "quillpost://localhost";

// True when `uri` is a document of the app's own origin (the origin alone, or anything under it),
// or, in a development build only, a URL of exactly the development server's origin.
bool is_app_uri(std::string_view uri);

// The URI patterns (WebKit's user-script allow list) that match the URIs of is_app_uri. Patterns
// carry no port, so the development server's is its scheme and host; the navigation rules keep the
// main frame on is_app_uri documents.
std::vector<std::string> app_uri_patterns();

// Where a window that shows `page` of the embedded assets starts: that page under the app origin,
// or in a development build the same page on the development server.
std::string app_start_uri(std::string_view page);

}  // namespace quillpost::framework
