// fetch_article_content_cmd through the headless runner: the command answers the extracted
// article as a JSON string, and a failed fetch as its error text.
#include <gtest/gtest.h>

#include "support/invoke_runner.h"
#include "support/loopback_server.h"

namespace quillpost::test {
namespace {

TEST(ArticleThroughRunner, AnswersArticleOrErrorText) {
  LoopbackServer server;
  const std::string article =
      "<html><head><title>T</title></head><body><nav><a href='/'>Home</a></nav><article>" +
      std::string(40, ' ') +
      "<p>The river rose overnight and the town's volunteers filled sandbags until dawn, working in "
      "shifts along the embankment while the water kept climbing toward the old stone bridge.</p>"
      "<p>By morning the council had opened the school gym as a shelter, and the bakery on Main Street "
      "handed out bread to everyone who had spent the night on the levee.</p></article></body></html>";
  server.serve("/story", article, "text/html; charset=utf-8");
  server.serve("/gone", "<html><body>Not here</body></html>", "text/html", 404);

  InvokeSession session;
  auto ok = session.call("fetch_article_content_cmd", {{"url", server.url("/story")}});
  ASSERT_TRUE(ok["ok"].get<bool>()) << ok.dump();
  const std::string html = ok["value"].get<std::string>();
  EXPECT_NE(html.find("sandbags"), std::string::npos) << html;
  EXPECT_EQ(html.find("Home</a>"), std::string::npos) << html;

  EXPECT_EQ(session.error("fetch_article_content_cmd", {{"url", server.url("/gone")}}), "HTTP status 404");
  EXPECT_EQ(server.hits("/gone"), 1);
}

}  // namespace
}  // namespace quillpost::test
