// Product identity, compiled in.
#pragma once

#include <string_view>

namespace quillpost::config {

inline constexpr std::string_view kProductName = "Quillpost";
// Reverse-domain application identifier; also the data directory's name under the data home.
inline constexpr std::string_view kAppIdentifier = "dev.quillpost.feed-reader";
inline constexpr std::string_view kPackageVersion = "0.36.2";

}  // namespace quillpost::config
