// Product identity and the development server's URL, compiled in. The build reads these lines too
// (CMakeLists.txt, ui/vite.config.ts, scripts/dev.sh, scripts/check-bundle.sh): keep each a
// one-line string literal.
#pragma once

#include <string_view>

namespace quillpost::config {

inline constexpr std::string_view kProductName = "Quillpost";
// Reverse-domain application identifier; also the data directory's name under the data home.
inline constexpr std::string_view kAppIdentifier = "dev.quillpost.feed-reader";
inline constexpr std::string_view kPackageVersion = "0.36.2";
// Where a development build (make dev) loads the page from, served by Vite with hot reload.
inline constexpr std::string_view kDevServerUrl = "http://localhost:1420";

}  // namespace quillpost::config
