// fetch_and_parse_feed against a loopback server: which failures get which prefix, and that the
// site address falls back to the address asked for, not where redirects led.
#include "services/feed_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/loopback_server.h"

namespace quillpost::services {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUILLPOST_FIXTURES_DIR) + "/feeds/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

http::HttpClient client(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  http::HttpClientOptions options;
  options.timeout = timeout;
  auto c = http::build_http_client(options);
  EXPECT_TRUE(c.ok()) << c.error();
  return std::move(c).value();
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(FetchAndParseFeed, FailuresBeforeAResponseAreFetchErrors) {
  const auto c = client();
  // Port 9 (discard) on loopback is closed here; the others never reach the network.
  for (const char* url :
       {"http://127.0.0.1:9/feed.xml", "example.test/feed.xml", "file:///etc/passwd", "not a url"}) {
    auto result = fetch_and_parse_feed(c, url);
    ASSERT_FALSE(result.ok()) << url;
    EXPECT_TRUE(starts_with(result.error(), "Failed to fetch feed: ")) << url << " -> " << result.error();
  }
}

TEST(FetchAndParseFeed, BodiesOfAnyStatusGoToTheParser) {
  test::LoopbackServer server;
  server.serve("/gone", "<!DOCTYPE html><html><body><h1>Not Found</h1></body></html>", "text/html", 404);
  server.serve("/blank", "\n", "application/rss+xml");
  server.serve("/error", fixture("rss_thumbnails.xml"), "application/rss+xml", 500);
  const auto c = client();
  for (const char* path : {"/gone", "/blank"}) {
    auto result = fetch_and_parse_feed(c, server.url(path));
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_TRUE(starts_with(result.error(), "Failed to parse feed: ")) << path << " -> " << result.error();
  }
  auto served = fetch_and_parse_feed(c, server.url("/error"));
  ASSERT_TRUE(served.ok()) << served.error();
  EXPECT_EQ(served->title, "Thumbnails");
  EXPECT_EQ(served->entries.size(), 14u);
}

TEST(FetchAndParseFeed, SiteAddressComesFromTheRequestedUrl) {
  test::LoopbackServer server;
  server.serve_gzip("/new", test::gzip(fixture("rss_no_link.xml")), "application/rss+xml");
  server.redirect("/old", "http://localhost:" + std::to_string(server.port()) + "/new", 301);
  auto result = fetch_and_parse_feed(client(), server.url("/old"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->site_url, "http://127.0.0.1");
  EXPECT_EQ(result->title, "No channel link");
  EXPECT_EQ(server.hits("/new"), 1);
}

TEST(FetchAndParseFeed, ABodyThatStallsIsAReadError) {
  test::LoopbackServer server;
  server.stall_body("/slow", "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>");
  auto result = fetch_and_parse_feed(client(std::chrono::milliseconds(500)), server.url("/slow"));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(starts_with(result.error(), "Failed to read response: ")) << result.error();
}

}  // namespace
}  // namespace quillpost::services
