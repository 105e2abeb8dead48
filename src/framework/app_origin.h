// Which documents are the app's own page: the one place that decides it, for the bridge, the
// navigation rules, the downloads and the injection of the page scripts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillpost::framework {

// The scheme and origin the embedded assets are served under.
inline constexpr std::string_view kAppScheme = "quillpost";
inline constexpr std::string_view kAppOrigin = "quillpost://localhost";

// True when `uri` is a document of the app's own origin (the origin alone, or anything under it).
bool is_app_uri(std::string_view uri);

// The URI patterns (WebKit's user-script allow list) that match exactly the URIs of is_app_uri.
std::vector<std::string> app_uri_patterns();

}  // namespace quillpost::framework
