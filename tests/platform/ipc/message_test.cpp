// The nesting bound of page and runner messages, at its edge and far beyond it.
#include "platform/ipc/message.h"

#include <gtest/gtest.h>

namespace quillpost::ipc {
namespace {

// {"id":7,"cmd":"c","args":[[...]]} with `depth` levels in all.
std::string message_of_depth(int depth) {
  const int arrays = depth - 1;
  return R"({"id":7,"cmd":"c","args":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

TEST(ParseMessage, RefusesNestingBeyondTheBoundAndKeepsWhatCameFirst) {
  struct Case {
    int depth;
    bool refused;
  };
  for (const Case& c : {Case{1 + 1, false}, Case{kMaxMessageDepth, false}, Case{kMaxMessageDepth + 1, true},
                        Case{300000, true}}) {
    SCOPED_TRACE(c.depth);
    ParsedMessage parsed = parse_message(message_of_depth(c.depth));
    ASSERT_TRUE(parsed.value.is_object());
    EXPECT_EQ(parsed.value.value("id", 0), 7);
    EXPECT_EQ(parsed.value.value("cmd", ""), "c");
    EXPECT_EQ(parsed.error, c.refused ? "JSON nested deeper than 512 levels" : "");
  }
}

// Every call must be answered, so text that cannot be read is an error, and the call number
// that came before the fault is still found. A lone surrogate is what a page's JSON.stringify
// writes for a broken string.
TEST(ParseMessage, TextThatCannotBeReadIsAnErrorThatKeepsTheCallNumber) {
  struct Case {
    std::string text;
    bool keeps_id;
  };
  const Case cases[] = {
      {R"({"id":7,"cmd":"set_setting","args":{"key":"k","value":"a\ud83d"}})", true},
      {R"({"id":7,"cmd":"c","args":{"value":"\udc00x"}})", true},
      {R"({"id":7,"cmd":"c","args":{)", true},
      {R"({"id":7,"cmd":"c","args":{}} trailing)", true},
      {R"({"id":7,"cmd":"c","args":{"v":")" + std::string(1 << 20, 'a') + R"(\ud83d"}})", true},
      // A number too large for a double is quoted whole in its parser error; so is a huge key kept.
      {R"({"id":7,"args":{"n":1)" + std::string(1 << 20, '0'), true},
      {R"({"id":7,")" + std::string(1 << 20, 'a') + R"(":"v","args":{)", true},
      {R"({"cmd":"c","args":[1,],"id":7})", false},
      {"", false},
      {"not json", false},
      {"[[[[", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    ParsedMessage parsed = parse_message(c.text);
    EXPECT_NE(parsed.error, "");
    // The reason names the fault, never the text the page sent.
    EXPECT_LT(parsed.error.size(), 300u);
    EXPECT_EQ(parsed.error.find("aaaa"), std::string::npos);
    EXPECT_EQ(parsed.error.find("0000"), std::string::npos);
    if (c.keeps_id) {
      ASSERT_TRUE(parsed.value.is_object());
      EXPECT_EQ(parsed.value.value("id", 0), 7);
      EXPECT_LT(parsed.value.dump().size(), 300u);
    } else {
      EXPECT_FALSE(parsed.value.contains("id"));
    }
  }
  EXPECT_NE(parse_message(cases[0].text).error.find("surrogate"), std::string::npos);
}

TEST(ParseMessage, AWholeSurrogatePairIsRead) {
  ParsedMessage parsed = parse_message(R"({"id":1,"cmd":"c","args":{"v":"a\ud83d\ude00"}})");
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.value["args"]["v"], "a\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace quillpost::ipc
