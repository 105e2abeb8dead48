// Which documents count as the program's own page, in the form this build was compiled with. The
// same cases run in both forms: tests/CMakeLists.txt also compiles this file with QUILLPOST_DEV.
// A release build accepts only the embedded page, whatever the configuration names; a development
// build also accepts exactly the development server's origin.
#include "framework/page_origin.h"

#include <gtest/gtest.h>

namespace quillpost::framework {
namespace {

#ifdef QUILLPOST_DEV
constexpr bool kDevBuild = true;
#else
constexpr bool kDevBuild = false;
#endif

AppConfig config_with_dev_url(std::string dev_url) {
  AppConfig config;
  config.dev_url = std::move(dev_url);
  return config;
}

struct OriginCase {
  const char* uri;
  bool release;  // accepted by a release build
  bool dev;      // accepted by a development build
};

TEST(PageOrigin, AcceptsTheEmbeddedPageAlwaysAndTheDevelopmentServerOnlyInADevelopmentBuild) {
  const PageOrigin origin(config_with_dev_url("http://localhost:1420"));
  const OriginCase cases[] = {
      {"quillpost://localhost/index.html", true, true},
      {"quillpost://localhost", true, true},
      {"quillpost://localhost.evil.example/", false, false},
      {"quillpost://localhostx/", false, false},
      {"http://localhost:1420/", false, true},
      {"http://localhost:1420", false, true},
      {"http://localhost:1420/index.html?x=1#top", false, true},
      {"http://LOCALHOST:1420/src/main.tsx", false, true},  // hosts compare case-insensitively
      {"http://localhost:1421/", false, false},
      {"http://localhost:14200/", false, false},
      {"http://localhost/", false, false},
      {"https://localhost:1420/", false, false},
      {"ws://localhost:1420/", false, false},
      {"http://127.0.0.1:1420/", false, false},
      {"http://localhost:1420@evil.example/", false, false},
      {"http://localhost:1420.evil.example/", false, false},
      {"http://evil.example/http://localhost:1420/", false, false},
      {"about:blank", false, false},
      {"", false, false},
  };
  for (const OriginCase& c : cases) {
    EXPECT_EQ(origin.contains(c.uri), kDevBuild ? c.dev : c.release) << c.uri;
  }
  EXPECT_FALSE(origin.contains(nullptr));
}

TEST(PageOrigin, ObjectUrlsOfThePageAreItsOwn) {
  const PageOrigin origin(config_with_dev_url("http://localhost:1420"));
  EXPECT_TRUE(origin.contains_object_url("blob:quillpost://localhost/7f1c"));
  EXPECT_EQ(origin.contains_object_url("blob:http://localhost:1420/7f1c"), kDevBuild);
  EXPECT_FALSE(origin.contains_object_url("blob:http://evil.example/7f1c"));
  EXPECT_FALSE(origin.contains_object_url("quillpost://localhost/7f1c"));
}

TEST(PageOrigin, TheWindowStartsOnTheEmbeddedPageOrOnTheDevelopmentServer) {
  WindowConfig window;
  window.url = "index.html";
  const PageOrigin origin(config_with_dev_url("http://localhost:1420"));
  if (kDevBuild) {
    EXPECT_EQ(origin.start_uri(window), "http://localhost:1420/index.html");
    EXPECT_EQ(origin.script_patterns(),
              (std::vector<std::string>{"quillpost://localhost/*", "http://localhost/*"}));
  } else {
    EXPECT_EQ(origin.start_uri(window), "quillpost://localhost/index.html");
    EXPECT_EQ(origin.script_patterns(), std::vector<std::string>{"quillpost://localhost/*"});
  }
}

// A development server URL that is no http(s) URL with a host leaves even a development build on
// the embedded page.
TEST(PageOrigin, AnUnusableDevelopmentServerUrlMeansTheEmbeddedPage) {
  WindowConfig window;
  window.url = "index.html";
  for (const char* dev_url : {"", "localhost:1420", "file:///tmp/ui/", "ftp://localhost:1420/", "http://"}) {
    const PageOrigin origin(config_with_dev_url(dev_url));
    EXPECT_EQ(origin.start_uri(window), "quillpost://localhost/index.html") << dev_url;
    EXPECT_EQ(origin.script_patterns(), std::vector<std::string>{"quillpost://localhost/*"}) << dev_url;
    EXPECT_TRUE(origin.contains("quillpost://localhost/index.html")) << dev_url;
    EXPECT_FALSE(origin.contains("http://localhost:1420/")) << dev_url;
  }
}

}  // namespace
}  // namespace quillpost::framework
