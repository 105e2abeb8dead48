// The picture of an entry's HTML: the first img element of its HTML5 tree, however long the text
// before it and whatever markup hides a textual "<img" on the way.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/feed/parsed_feed.h"

namespace quillpost::feed {
namespace {

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::optional<std::string> thumbnail_of(const std::string& html) {
  Entry e;
  e.content = Content{html};
  return extract_thumbnail(e, nullptr);
}

struct ThumbnailCase {
  const char* name;
  std::string html;
  std::optional<std::string> expected;
};

// " a0 a1 a2 ...": distinct names, which the HTML5 parser keeps and compares with each other.
std::string attributes(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += " a" + std::to_string(i);
  return out;
}

TEST(Thumbnail, FirstImgElementOfTheTreeAtAnySize) {
  const std::string many_attributes = attributes(100000);
  const ThumbnailCase cases[] = {
      {"ScriptText", "<script>var s=\"<img src='fake.png'>\"</script><img src='real.png'>", "real.png"},
      {"EscapedScript", "<script><!--<script></script><img src=fake.png></script><img src=real.png>",
       "real.png"},
      {"ScriptEndLookalike", "<script>a</scripts><img src=fake.png></script><img src=real.png>", "real.png"},
      {"Comment", "<!-- <img src='fake.png'> --><img src='real.png'>", "real.png"},
      {"ShortComments", "<!--><img src=a.png>--><!---><img src=b.png>", "a.png"},
      {"BogusComments", "<? <img src=fake.png> ?></x <img src=fake.png>><img src=real.png>", "real.png"},
      {"CdataOutsideForeignContent", "<![CDATA[<img src=fake.png>]]><img src=real.png>", "real.png"},
      {"CdataInSvg", "<svg><![CDATA[<img src=fake.png>]]></svg><img src=real.png>", "real.png"},
      {"QuotedAttribute", "<a title=\"<img src='fake.png'>\"><img src='real.png'></a>", "real.png"},
      {"TextOnlyElements",
       "<title><img src=a></title><textarea><img src=b></textarea><style><img src=c></style>"
       "<xmp><img src=d></xmp><iframe><img src=e></iframe><noembed><img src=f></noembed><img src=real.png>",
       "real.png"},
      {"Plaintext", "<plaintext><img src=fake.png>", std::nullopt},
      {"SelectDropsImg", "<select><option><img src=fake.png></select><img src=real.png>", "real.png"},
      {"SvgImageIsNoImg", "<svg><image href=fake.png /></svg><img src=real.png>", "real.png"},
      {"ImgBreaksOutOfSvg", "<svg><g><img src=real.png></g></svg>", "real.png"},
      {"SvgScriptIsMarkup", "<svg><script><img src=real.png></script></svg>", "real.png"},
      {"HtmlScriptInSvgDesc", "<svg><desc><script><img src=fake.png></script><img src=real.png>", "real.png"},
      {"MathTextIntegration", "<math><mi><img src=real.png></mi></math>", "real.png"},
      {"ImageIsImgInHtml", "<image src=real.png>", "real.png"},
      {"AcceptedFramesetInsertsNoImg", "<frameset><img src=a.png></frameset><img src=b.png>", std::nullopt},
      {"FramesetAfterTextIsIgnored", "<p>x</p><frameset><img src=a.png>", "a.png"},
      {"FirstImgWithoutSrc", "<img alt=x><img src=later.png>", std::nullopt},
      {"FirstSrcWinsAndIsDecoded", "<IMG SRC='x&amp;y&copy' src=second.png>", "x&y\u00a9"},
      {"CutOffTag", "<img src='real.png", std::nullopt},
      {"ManyAttributesBeforeTheImg", "<p" + many_attributes + "><img" + attributes(100) + " src=real.png>",
       "real.png"},
      {"ManyAttributesOnTheImg", "<img src=real.png" + many_attributes + ">", "real.png"},
      {"UnmatchedEndTagsInDeepSvg",
       "<svg>" + repeat("<g>", 100000) + repeat("</a>", 100000) + "</svg><img src=real.png>", "real.png"},
  };
  // Tags before the case's text: past the point where a tree parse of the whole text is too
  // dear, and without text, so that a frameset is still accepted after them.
  const std::string padding = repeat("<p></p>", 2100);
  for (const ThumbnailCase& c : cases) {
    EXPECT_EQ(thumbnail_of(c.html), c.expected) << c.name;
    EXPECT_EQ(thumbnail_of(padding + c.html), c.expected) << c.name << " after 2100 tags";
  }
}

}  // namespace
}  // namespace quillpost::feed
