// Identifiers: UUID version 4 text and SHA-1 hex.
#include "platform/ids.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace quillpost::ids {
namespace {

TEST(Ids, UuidV4IsLowerCaseVersion4AndRandom) {
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = uuid_v4();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Ids, Sha1HexMatchesKnownDigests) {
  EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // An entry id's text: feed id, colon, key; bytes beyond ASCII are hashed as they are.
  EXPECT_EQ(sha1_hex("feed-1:https://example.com/\xc3\xa9"), "49c2323556d63b0fdcd6634b5f17fc0534f4a244");
  EXPECT_NE(sha1_hex(std::string("a\0b", 3)), sha1_hex("a"));
}

}  // namespace
}  // namespace quillpost::ids
