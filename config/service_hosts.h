// The outside hosts that adding a feed talks to: the video platform (channel pages and their
// feeds) and the favicon service. Tests and the headless runner replace them at run time through
// services::set_service_settings.
#pragma once

#include <string_view>

namespace quillpost::config {

// The platform's registered domain: a URL holding it followed by "/@", "/channel/", "/c/" or
// "/user/" is a channel page.
inline constexpr std::string_view kYoutubeDomain = "youtube.com";
// The host of its web pages: channel feeds live here, and channel pages name it in their links.
inline constexpr std::string_view kYoutubeWebHost = "www.youtube.com";
// Serves a site's icon as an image at /s2/favicons?domain=<site>&sz=32.
inline constexpr std::string_view kFaviconHost = "www.google.com";

}  // namespace quillpost::config
