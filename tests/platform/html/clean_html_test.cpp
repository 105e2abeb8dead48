// The clean serialiser and the nesting bound in front of the HTML5 parser.
#include "platform/html/clean_html.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/html/markup_bounds.h"

namespace quillpost::html {
namespace {

std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct CleanCase {
  const char* name;
  std::string page;
  std::string body;  // the expected serialisation of the body element's content
};

void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

class CleanHtml : public testing::TestWithParam<CleanCase> {};

TEST_P(CleanHtml, WritesBodyAsPlainMarkup) {
  std::string out = clean_html(GetParam().page);
  std::string prefix = "<body>";
  std::size_t start = out.find(prefix);
  std::size_t stop = out.rfind("</body>");
  ASSERT_NE(start, std::string::npos) << out;
  ASSERT_NE(stop, std::string::npos) << out;
  EXPECT_EQ(out.substr(start + prefix.size(), stop - start - prefix.size()), GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanHtml,
    testing::Values(
        CleanCase{"VoidElementsSelfClosed", "<p>a<br>b<img src=x.png alt=''></p>",
                  "<p>a<br/>b<img src=\"x.png\" alt=\"\"/></p>"},
        CleanCase{"UnclosedElementsClosed", "<ul><li>one<li>two</ul><p>x<p>y",
                  "<ul><li>one</li><li>two</li></ul><p>x</p><p>y</p>"},
        CleanCase{"TextAndAttributesEscaped",
                  "<a title='say \"hi\" &amp; <go>'>1 &lt; 2 &amp;&amp; 3 &gt; 2</a>",
                  "<a title=\"say &quot;hi&quot; &amp; &lt;go&gt;\">1 &lt; 2 &amp;&amp; 3 &gt; 2</a>"},
        CleanCase{"EntitiesDecodedToCharacters", "<p>caf&eacute; &nbsp;&#x263A;</p>",
                  "<p>caf\u00e9 \u00a0\u263a</p>"},
        CleanCase{"CommentsAndDoctypeDropped", "<!DOCTYPE html><!-- a --><p>x<!-- <b>b</b> --></p>",
                  "<p>x</p>"},
        CleanCase{"ScriptAndStyleEmptied",
                  "<body><script>if (a < b) go('</p>')</script><style>p{}</style><p>x</p>",
                  "<script></script><style></style><p>x</p>"},
        CleanCase{"JsonLdKept", "<body><script type=\"application/ld+json\">{\"a\":\"<b>\"}</script>",
                  "<script type=\"application/ld+json\">{\"a\":\"&lt;b&gt;\"}</script>"},
        CleanCase{"UnknownAndForeignElements", "<My-Widget Data-X=1>w</My-Widget><svg><path d='M0'/></svg>",
                  "<my-widget data-x=\"1\">w</my-widget><svg><path d=\"M0\"></path></svg>"},
        CleanCase{"UnreadableAttributeNamesDropped", "<div a\"b=1 c=2 e<f=3>x</div>", "<div c=\"2\">x</div>"},
        CleanCase{"InvalidUtf8Replaced",
                  "<p>a\xff"
                  "b\xc3</p>",
                  "<p>a\ufffdb\ufffd</p>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CleanHtml, DocumentAlwaysHasHtmlHeadAndBody) {
  EXPECT_EQ(clean_html(""), "<html><head></head><body></body></html>");
  EXPECT_EQ(clean_html("<title>T</title>x"), "<html><head><title>T</title></head><body>x</body></html>");
}

TEST(CleanHtml, ElementsBeyondTheDepthCapAreUnwrapped) {
  std::string page = repeat("<div>", 300) + "deep <b>text</b>" + repeat("</div>", 300);
  std::string out = clean_html(page, 20);
  // html and body take two levels, the rest are divs; the innermost text and tags survive
  // only as text of the last div.
  EXPECT_EQ(count(out, "<div>"), 18u);
  EXPECT_EQ(count(out, "</div>"), 18u);
  EXPECT_NE(out.find("<div>deep text</div>"), std::string::npos) << out;
}

// For the extractor the page is written in ASCII, every other character as a reference that
// restore_references turns back; text that only looks like a reference stays as it was.
TEST(CleanHtml, AsciiReferencesRoundTrip) {
  const std::string page =
      "<p title='caf\u00e9 \U0001F600'>\u00fcber &#x41; \u00a0\u65e5\U0001F600 &amp;#xE9; &#38;#xE9;</p>";
  const std::string utf8 = clean_html(page);
  const std::string ascii = clean_html(page, kCleanMaxDepth, Characters::kAsciiReferences);
  EXPECT_NE(ascii.find("<p title=\"caf&#xE9; &#x1F600;\">&#xFC;ber A &#xA0;&#x65E5;&#x1F600; "
                       "&amp;#xE9; &amp;#xE9;</p>"),
            std::string::npos)
      << ascii;
  EXPECT_TRUE(std::all_of(ascii.begin(), ascii.end(), [](char c) { return (c & 0x80) == 0; }));
  EXPECT_EQ(restore_references(ascii), utf8);
}

TEST(CleanHtml, RestoreReferencesTouchesOnlyNonAsciiReferences) {
  const std::pair<const char*, const char*> cases[] = {
      {"&#xE9;&#xe9;", "\u00e9\u00e9"},
      {"&#x10FFFF;&#x1F600;", "\U0010FFFF\U0001F600"},
      {"&#x41; &#x7F; &#xD800; &#x110000; &#xE9 &#x; &#233; &amp;#xE9;",
       "&#x41; &#x7F; &#xD800; &#x110000; &#xE9 &#x; &#233; &amp;#xE9;"},
      {"a&#x&#xE9;", "a&#x\u00e9"},
      {"&#x0000000E9;", "&#x0000000E9;"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(restore_references(in), out) << in;
}

struct BoundCase {
  const char* name;
  std::string page;
  bool changed;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class NestingBound : public testing::TestWithParam<BoundCase> {};

TEST_P(NestingBound, TouchesOnlyNestingDeeperThanTheBound) {
  std::optional<std::string> out = bound_markup(GetParam().page, 100).text;
  EXPECT_EQ(out.has_value(), GetParam().changed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NestingBound,
    testing::Values(BoundCase{"Shallow", "<html><body><div><p>x</p></div></body></html>", false},
                    BoundCase{"ClosedSiblings", repeat("<div>x</div>", 5000), false},
                    BoundCase{"ImpliedEnds", repeat("<p>x<li>y<td>z<br><img src=a>", 5000), false},
                    BoundCase{"SelfClosedSvg", "<svg>" + repeat("<path d='M0'/>", 5000) + "</svg>", false},
                    BoundCase{"TagsInComments", "<!--" + repeat("<div>", 5000) + "-->", false},
                    BoundCase{"TagsInScript", "<script>" + repeat("<div>", 5000) + "</script>", false},
                    BoundCase{"QuotedGreaterThan", repeat("<div title='>'></div>", 5000), false},
                    BoundCase{"DeepDivs", repeat("<div>", 5000), true},
                    BoundCase{"SelfClosedHtmlNests", repeat("<span/>", 5000), true},
                    BoundCase{"SelfClosedAfterLeavingSvg", "<svg><p>" + repeat("<span/>", 5000), true},
                    BoundCase{"RepeatedAttribute", "<div" + repeat(" a", 5000) + "></div>", true},
                    BoundCase{"AttributesWithinTheBound",
                              "<div" + repeat(" a='<b>'", kMaxAttributesPerElement) + "></div>", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NestingBound, DropsDeepTagsAndKeepsText) {
  std::string page = "<body>" + repeat("<div a='>'>t", 150) + repeat("</div>", 150) + "<p>after</p></body>";
  std::optional<std::string> out = bound_markup(page, 100).text;
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(count(*out, "<div a='>'>"), 100u);
  EXPECT_EQ(count(*out, "</div>"), 100u);
  EXPECT_EQ(count(*out, "t"), 150u + 1u);  // every text run, plus the one in "after"
  EXPECT_NE(out->find("<p>after</p></body>"), std::string::npos);
}

TEST(NestingBound, KeepsTheFirstAttributesOfATag) {
  std::string kept, dropped;
  for (std::size_t i = 0; i < 300; ++i)
    (i < kMaxAttributesPerElement ? kept : dropped) += " a" + std::to_string(i);
  BoundedMarkup out =
      bound_markup("<div" + kept + dropped + " title='>'>text</div><br" + kept + dropped + "/>");
  ASSERT_TRUE(out.text.has_value());
  EXPECT_EQ(*out.text, "<div" + kept + " >text</div><br" + kept + " />");
  EXPECT_EQ(out.size.elements, 2u);
  EXPECT_EQ(out.size.attributes, 2 * kMaxAttributesPerElement);
}

TEST(NestingBound, ScriptTextIsNeverExposedAsMarkup) {
  // A script beyond the bound keeps its tags, so its content stays text to the parser.
  std::string page = repeat("<div>", 200) + "<script>" + repeat("<div>", 1000) + "</script>";
  std::optional<std::string> out = bound_markup(page, 100).text;
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find("<script>"), std::string::npos);
  EXPECT_EQ(count(*out, "<div>"), 100u + 1000u);
}

}  // namespace
}  // namespace quillpost::html
