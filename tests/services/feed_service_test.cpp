// fetch_and_parse_feed against a loopback server: which failures get which prefix, and that the
// site address falls back to the address asked for, not where redirects led, and that a document
// or a compressed stream cut short is a failure, never a smaller feed.
#include "services/feed_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/loopback_server.h"

namespace quillpost::services {
namespace {

// Reads the named file under the feeds fixture directory as raw bytes. Nothing checks the open, so
// a file that cannot be read comes back as an empty string.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUILLPOST_FIXTURES_DIR) + "/feeds/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds the HTTP client with the given timeout, 5000 ms unless a test asks for less. EXPECT_TRUE
// is used rather than ASSERT_TRUE because a fatal assertion cannot return from a function that
// yields a value.
http::HttpClient client(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  http::HttpClientOptions options;
  options.timeout = timeout;
  auto c = http::build_http_client(options);
  EXPECT_TRUE(c.ok()) << c.error();
  return std::move(c).value();
}

// rfind starting at position 0 can only match at position 0, so this is true only when prefix
// begins s. An empty prefix is always true.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Every failure that happens before any response arrives must carry the fetch prefix. The cases
// are a refused connection, an address with no scheme, a file scheme and text that is no URL at
// all.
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

// The status code is not consulted. A 404 HTML page and a body of one newline both reach the
// parser and fail there. A 500 that carries a valid RSS document parses like any other feed.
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

// The server sends the opening of a document and then stops. With a 500 ms timeout the stalled
// read must come back as a read error, not as a parse error of the partial text.
TEST(FetchAndParseFeed, ABodyThatStallsIsAReadError) {
  test::LoopbackServer server;
  server.stall_body("/slow", "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>");
  auto result = fetch_and_parse_feed(client(std::chrono::milliseconds(500)), server.url("/slow"));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(starts_with(result.error(), "Failed to read response: ")) << result.error();
}

// Each of the two items carries 3000 characters of content. Cuts can therefore land inside a link,
// inside content or after the last item, and half of the compressed stream still ends
// mid-document.
const std::string kTwoItems =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel>"
    "<title>Cut</title><link>https://cut.example/</link>"
    "<item><title>first</title><link>https://cut.example/posts/first</link>"
    "<content:encoded><![CDATA[<p>" +
    std::string(3000, 'f') +
    "</p>]]></content:encoded></item>"
    "<item><title>second</title><link>https://cut.example/posts/second</link>"
    "<content:encoded><![CDATA[<p>" +
    std::string(3000, 's') + "</p>]]></content:encoded></item></channel></rss>\n";

// The Atom form, so a cut between entries can be tried on a second format.
const std::string kTwoEntries =
    "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Cut</title>"
    "<entry><title>one</title><link href=\"https://cut.example/1\"/></entry>"
    "<entry><title>two</title><link href=\"https://cut.example/2\"/></entry></feed>";

// RSS 1.0: the items are siblings of the channel, so a document missing only its root end tag
// already contains every item.
const std::string kRdf =
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\">"
    "<channel><title>Cut</title></channel><item><title>one</title></item><item><title>two</title></item>"
    "</rdf:RDF>";

// The text of doc up to and including the first occurrence of marker.
std::string through(const std::string& doc, const std::string& marker) {
  // The length is the marker's index plus its length. A marker found at index 10 with 4 characters
  // keeps the first 14 characters, the marker included.
  return doc.substr(0, doc.find(marker) + marker.size());
}

// Each case is a truncated body that must be rejected rather than read as a feed with fewer
// entries. Plain documents must fail in the parser, and broken compressed streams must fail while
// the response is read.
TEST(FetchAndParseFeed, ADocumentOrStreamCutShortFails) {
  struct Case {
    const char* name;
    std::string body;             // sent with a correct Content-Length
    const char* encoding;         // Content-Encoding, or nullptr
    const char* expected_prefix;  // of the error
  };
  // Both streams are compressed once from the whole document, so each cut below removes bytes from
  // a stream that was valid.
  const std::string gzipped = test::gzip(kTwoItems);
  const std::string deflated = test::zlib_deflate(kTwoItems);
  // Dropping the last 8 bytes of the gzip stream removes the gzip trailer (CRC-32 and length) but
  // keeps every compressed byte. Even that must count as a read failure.
  const Case cases[] = {
      {"cut inside the second item's link", through(kTwoItems, "/posts/sec"), nullptr,
       "Failed to parse feed: "},
      {"cut inside an item's content", through(kTwoItems, "ssss"), nullptr, "Failed to parse feed: "},
      {"cut after the last item", through(kTwoItems, "</item></channel>"), nullptr, "Failed to parse feed: "},
      {"Atom cut between entries", through(kTwoEntries, "</entry>"), nullptr, "Failed to parse feed: "},
      {"RSS 1.0 without its end tag", through(kRdf, "two</title></item>"), nullptr, "Failed to parse feed: "},
      {"gzip stream cut in the middle", gzipped.substr(0, gzipped.size() / 2), "gzip",
       "Failed to read response: "},
      {"gzip stream without its trailer", gzipped.substr(0, gzipped.size() - 8), "gzip",
       "Failed to read response: "},
      {"deflate stream cut in the middle", deflated.substr(0, deflated.size() / 2), "deflate",
       "Failed to read response: "},
  };
  // /whole and /whole-gzip serve the uncut document. They show that the same body gives two
  // entries when complete, so the failures below come from the cut alone.
  test::LoopbackServer server;
  server.serve("/whole", kTwoItems, "application/rss+xml");
  server.serve_gzip("/whole-gzip", gzipped, "application/rss+xml");
  // Each case gets its own path, /case0, /case1 and so on, matching its index in cases. Encoded
  // bodies are sent with their Content-Encoding header.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string path = "/case" + std::to_string(i);
    if (c.encoding) {
      server.serve_encoded(path, c.body, c.encoding, "application/rss+xml");
    } else {
      server.serve(path, c.body, "application/rss+xml");
    }
  }
  const auto http = client();
  for (const char* whole : {"/whole", "/whole-gzip"}) {
    auto result = fetch_and_parse_feed(http, server.url(whole));
    ASSERT_TRUE(result.ok()) << whole << ": " << result.error();
    EXPECT_EQ(result->entries.size(), 2u) << whole;
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto result = fetch_and_parse_feed(http, server.url("/case" + std::to_string(i)));
    // A success is recorded as a failure that names the entry count. continue then skips the
    // prefix check, which would read error() of a successful result.
    if (result.ok()) {
      ADD_FAILURE() << "read as a feed of " << result->entries.size() << " entries";
      continue;
    }
    EXPECT_TRUE(starts_with(result.error(), cases[i].expected_prefix)) << result.error();
  }
}

}  // namespace
}  // namespace quillpost::services
