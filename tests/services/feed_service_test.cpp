// fetch_and_parse_feed's error texts for failures that need no server.
#include "services/feed_service.h"

#include <gtest/gtest.h>

namespace quillpost::services {
namespace {

TEST(FetchAndParseFeed, FailuresBeforeAResponseAreFetchErrors) {
  http::HttpClientOptions options;
  options.timeout = std::chrono::milliseconds(5000);
  auto client = http::build_http_client(options);
  ASSERT_TRUE(client.ok()) << client.error();
  // Port 9 (discard) on loopback is closed here; the others never reach the network.
  for (const char* url :
       {"http://127.0.0.1:9/feed.xml", "example.test/feed.xml", "file:///etc/passwd", "not a url"}) {
    auto result = fetch_and_parse_feed(*client, url);
    ASSERT_FALSE(result.ok()) << url;
    EXPECT_EQ(result.error().rfind("Failed to fetch feed: ", 0), 0u) << url << " -> " << result.error();
  }
}

}  // namespace
}  // namespace quillpost::services
