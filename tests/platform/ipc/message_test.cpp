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

TEST(ParseMessage, TextThatIsNotJsonIsDiscardedWithoutADepthError) {
  for (const char* text : {"", "{", "{\"id\":1,", "not json", "[[[["}) {
    SCOPED_TRACE(text);
    ParsedMessage parsed = parse_message(text);
    EXPECT_TRUE(parsed.value.is_discarded());
    EXPECT_EQ(parsed.error, "");
  }
}

}  // namespace
}  // namespace quillpost::ipc
