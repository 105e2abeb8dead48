// Desktop and information commands through the headless runner; the openers are stand-in scripts
// on a PATH of the test's own, so nothing is really opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/invoke_runner.h"

namespace quillpost::test {
namespace {

using nlohmann::json;

class DesktopThroughRunner : public ::testing::Test {
 protected:
  // An opener that logs its name, arguments and ignored-signal mask, then exits with `code`.
  void opener(const std::string& name, int code) {
    std::string path = bin.file(name);
    // Shell built-ins only: PATH holds nothing but the stand-ins.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "while read k v; do [ \"$k\" = SigIgn: ] && m=$v; done < /proc/$$/status\n"
                        << "echo \"" << name << " $* $m\" >> " << log_file() << "\nexit " << code << "\n";
    ::chmod(path.c_str(), 0755);
  }
  std::string log_file() const { return bin.file("calls.log"); }
  std::string calls() const {
    std::ifstream in(log_file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  json open(const std::string& url) {
    return session.call("open_external", {{"url", url}}, {{}, {{"PATH", bin.path()}}});
  }
  InvokeSession session;
  TempDir bin;
};

TEST_F(DesktopThroughRunner, FirstOpenerThatStartsDecides) {
  opener("xdg-open", 0);
  opener("gio", 0);
  EXPECT_EQ(open("https://example.org/a?b=1"), json({{"ok", true}, {"value", nullptr}}));
  const std::string log = calls();
  EXPECT_EQ(log.rfind("xdg-open https://example.org/a?b=1 ", 0), 0u) << log;
  EXPECT_EQ(log.find("gio"), std::string::npos) << log;
  // The runner ignores SIGPIPE; the opener must not inherit that (bit 13 of the mask).
  const auto mask = std::stoull(log.substr(log.rfind(' ') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << 12), 0u) << log;
}

TEST_F(DesktopThroughRunner, AFailingOpenerIsTheAnswer) {
  opener("xdg-open", 1);
  opener("gio", 0);
  auto answer = open("mailto:someone@example.org");
  EXPECT_EQ(answer["error"],
            "Launcher \"xdg-open\" \"mailto:someone@example.org\" failed with exit status: 1");
  EXPECT_EQ(calls().find("gio"), std::string::npos);
}

TEST_F(DesktopThroughRunner, LaterOpenersAreTriedWhenEarlierOnesAreMissing) {
  opener("kde-open", 0);
  EXPECT_TRUE(open("tel:123456").value("ok", false));
  EXPECT_EQ(calls().rfind("kde-open -- tel:123456", 0), 0u) << calls();
}

TEST_F(DesktopThroughRunner, NoOpenerAtAll) {
  EXPECT_EQ(open("http://example.org/")["error"], "No such file or directory (os error 2)");
}

TEST_F(DesktopThroughRunner, OnlyTheShellScopeIsOpened) {
  opener("xdg-open", 0);
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "-http://x", "https://", "https://x",
                          "ftp://example.org/", "HTTP://example.org", " https://example.org", "mailto:"}) {
    auto answer = open(url);
    EXPECT_FALSE(answer.value("ok", true)) << url;
  }
  EXPECT_EQ(calls(), "");
}

TEST(InformationThroughRunner, ConstantsAndVersion) {
  InvokeSession session;
  auto out = session.run({request("get_platform"), request("get_version"), request("is_dev", {{"x", 1}}),
                          request("select_folder")});
  ASSERT_EQ(out.lines.size(), 4u);
  EXPECT_EQ(out.lines[0]["value"], "linux");
  EXPECT_EQ(out.lines[1]["value"], "0.36.2");
  EXPECT_EQ(out.lines[2]["value"], false);
  EXPECT_EQ(out.lines[3]["value"], nullptr);
}

TEST(RunnerProtocol, BadLinesUnknownNamesAndTasks) {
  InvokeSession session;
  auto out =
      session.run({json("not an object"), json({{"args", json::object()}}), request("check_for_updates"),
                   request("remove_feed", json::object()), request("get_platform")});
  ASSERT_EQ(out.lines.size(), 5u) << out.stderr_text;
  EXPECT_FALSE(out.lines[0]["ok"]);
  EXPECT_FALSE(out.lines[1]["ok"]);
  EXPECT_EQ(out.lines[2]["error"], "Command check_for_updates not found");
  // An asynchronous command's answer comes from its task, still before the next request.
  EXPECT_EQ(
      out.lines[3]["error"],
      "invalid args `feedId` for command `remove_feed`: command remove_feed missing required key feedId");
  EXPECT_EQ(out.lines[4]["value"], "linux");
  EXPECT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0);

  // With the background tasks the start-up is the program's: the log says so.
  out = session.run({request("get_platform")}, {{"--tasks"}, {{"QUILLPOST_LOG", "info"}}});
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_NE(out.stderr_text.find("Quillpost initialized"), std::string::npos);
}

}  // namespace
}  // namespace quillpost::test
