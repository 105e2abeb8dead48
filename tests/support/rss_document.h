// Small RSS 2.0 documents built in code, for tests whose items need dates relative to now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillpost::test {

struct RssItem {
  std::optional<std::string> title{};
  std::optional<std::string> link{};
  std::optional<std::int64_t> published{};  // Unix seconds, written as an RFC 822 pubDate
  std::optional<std::string> description{};
};

// Texts are escaped; an absent site link writes no <link> element, an empty one an empty element.
std::string rss_document(const std::string& title, const std::optional<std::string>& site_link,
                         const std::vector<RssItem>& items,
                         const std::optional<std::string>& description = {});

// The current time in Unix seconds.
std::int64_t unix_now();

}  // namespace quillpost::test
