// Which documents count as the app's own page. tests/CMakeLists.txt builds this file twice: as a
// release build (no development server) and as a development build whose development server is
// http://localhost:1420. A release build accepts only the embedded page; a development build also
// accepts exactly the development server's origin.
#include "framework/app_origin.h"

#include <gtest/gtest.h>

namespace quillpost::framework {
namespace {

#ifdef QUILLPOST_DEV_SERVER_URL
constexpr bool kDevBuild = true;
#else
constexpr bool kDevBuild = false;
#endif

struct OriginCase {
  const char* uri;
  bool release;  // accepted by a release build
  bool dev;      // accepted by a development build
};

TEST(AppOrigin, TheEmbeddedPageAlwaysAndTheDevelopmentServerOnlyInADevelopmentBuild) {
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
    EXPECT_EQ(is_app_uri(c.uri), kDevBuild ? c.dev : c.release) << c.uri;
  }
}

TEST(AppOrigin, TheWindowStartsOnTheEmbeddedPageOrOnTheDevelopmentServer) {
  if (kDevBuild) {
    EXPECT_EQ(app_start_uri("index.html"), "http://localhost:1420/index.html");
    EXPECT_EQ(app_uri_patterns(),
              (std::vector<std::string>{"quillpost://localhost/*", "http://localhost/*"}));
  } else {
    EXPECT_EQ(app_start_uri("index.html"), "quillpost://localhost/index.html");
    EXPECT_EQ(app_uri_patterns(), std::vector<std::string>{"quillpost://localhost/*"});
  }
  EXPECT_TRUE(is_app_uri(app_start_uri("index.html")));
}

}  // namespace
}  // namespace quillpost::framework
