// What the readers make of sloppy and hostile documents: titles written as HTML, items whose only
// address is a permalink guid, and documents whose repair would otherwise lose items unseen.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/feed/model.h"
#include "platform/feed/parsed_feed.h"
#include "support/fixture_file.h"

namespace quillpost::feed {
namespace {

using nlohmann::json;

json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// {"title": feed title, "entries": [[title, url], ...]}
json titles_and_urls(const ParsedFeed& f) {
  json entries = json::array();
  for (const auto& e : f.entries) entries.push_back({opt(e.title), opt(e.url)});
  return {{"title", opt(f.title)}, {"entries", entries}};
}

TEST(FeedReading, HtmlTitlesArePlainTextAndPermalinkGuidsAreLinks) {
  struct Case {
    const char* name;
    const char* document;
    const char* expected;
  };
  const Case cases[] = {
      {"Atom text constructs", R"(<feed xmlns="http://www.w3.org/2005/Atom">
        <title type="html">Moss &amp;amp; &lt;i&gt;lichen&lt;/i&gt;</title>
        <entry><title type="html">moss &amp;amp; lichen</title></entry>
        <entry><title type="html">&lt;b&gt;Bold&lt;/b&gt;
           news&lt;br/&gt;today &amp;#8212; &amp;eacute;t&amp;#xE9; &lt;!-- note --&gt;</title></entry>
        <entry><title type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><b>An</b>
           xhtml   <i>title</i> &amp; more</div></title></entry>
        <entry><title>a &lt;b&gt; stays &amp;amp; text</title></entry>
        <entry><title type="text">  spaced   text  </title></entry>
      </feed>)",
       R"({"title": "Moss & lichen", "entries": [
         ["moss & lichen", null],
         ["Bold news today \u2014 \u00e9t\u00e9", null],
         ["An xhtml title & more", null],
         ["a <b> stays &amp; text", null],
         ["spaced   text", null]]})"},
      {"RSS titles and guids", R"(<rss version="2.0"><channel><title>Site &amp;amp; co</title>
        <item><title>&lt;em&gt;Hi&lt;/em&gt;   there &amp;amp; you</title><link>https://r.example/1</link></item>
        <item><title><![CDATA[<b>Caf&eacute;</b> news]]></title><guid>https://r.example/permalink/2</guid></item>
        <item><title>a &lt; b &amp; c</title></item>
        <item><title>guid false</title><guid isPermaLink="false">https://r.example/not-a-link</guid></item>
        <item><title>guid true</title><guid isPermaLink="true"> https://r.example/3 </guid></item>
        <item><title>link wins</title><link>https://r.example/4</link><guid>https://r.example/guid-4</guid></item>
        <item><title>urn guid</title><guid>urn:uuid:0d3b1d5c-1d5a-4d4e-9d7e-3a2f0c6e1b11</guid></item>
        <item><title>ftp guid</title><guid>ftp://r.example/6</guid></item>
      </channel></rss>)",
       R"({"title": "Site & co", "entries": [
         ["Hi there & you", "https://r.example/1"],
         ["Caf\u00e9 news", "https://r.example/permalink/2"],
         ["a < b & c", null],
         ["guid false", null],
         ["guid true", "https://r.example/3"],
         ["link wins", "https://r.example/4"],
         ["urn guid", null],
         ["ftp guid", null]]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_feed(c.document);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(titles_and_urls(map_feed(*parsed, "https://r.example/feed")).dump(2),
              json::parse(c.expected).dump(2));
  }
}

std::string rss_titles(const std::vector<std::string>& titles, const std::string& declaration = "") {
  std::string out = declaration + "<rss version=\"2.0\"><channel><title>T</title>";
  for (const auto& t : titles) out += "<item><title>" + t + "</title></item>";
  return out + "</channel></rss>";
}

TEST(FeedReading, NoItemIsLostWithoutAnError) {
  struct Case {
    const char* name;
    std::string document;
    std::optional<std::vector<std::string>> titles;  // nullopt: the document must be refused
  };
  std::string nest;
  for (int i = 0; i < 100'000; ++i) nest += "<x>";
  const std::string big_number(401, '7');
  std::string nine_megabytes = "<!DOCTYPE rss [<!ENTITY mb \"" + std::string(1'000'000, 'm') + "\">]>";
  nine_megabytes += rss_titles({"one", "&mb;&mb;&mb;&mb;&mb;&mb;&mb;&mb;&mb;"});
  const Case cases[] = {
      {"a NUL byte in item 2 of 3",
       rss_titles({"one", std::string("t\0wo", 4), "three"}),
       {{"one", "t\uFFFDwo", "three"}}},
      {"NUL bytes in a title",
       rss_titles({std::string("a\0\0b", 4), "second"}),
       {{"a\uFFFD\uFFFDb", "second"}}},
      {"a NUL byte in a latin-1 document",
       rss_titles({std::string("caf\xE9\0", 5), "next"}, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"),
       {{"caf\u00e9", "next"}}},
      {"refused entity expansion", test::read_fixture("feeds/rss_billion_laughs.xml"), std::nullopt},
      {"entity expansion beyond the budget", nine_megabytes, std::nullopt},
      {"a nest deeper than the parser's bound", rss_titles({"one", "two" + nest, "three"}), std::nullopt},
      {"JSON: lone surrogate escapes",
       R"({"version": "https://jsonfeed.org/version/1.1", "items": [
          {"id": "1", "title": "a\ud800b\udc00c \ud83d\ude00"}, {"id": "2", "title": "two"}]})",
       {{"a\uFFFDb\uFFFDc \U0001F600", "two"}}},
      {"JSON: a 401-digit number in an extension",
       R"({"version": "https://jsonfeed.org/version/1.1", "_ext": {"n": -)" + big_number +
           R"(e3}, "items": [{"id": "1", "title": "one", "_size": )" + big_number + R"(}]})",
       {{"one"}}},
      {"JSON: a raw NUL byte in a title",
       std::string(R"({"version": "https://jsonfeed.org/version/1.1", "items": [{"title": "a)") +
           std::string("\0", 1) + "b\"}]}",
       {{"a\uFFFDb"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_feed(c.document);
    if (!c.titles) {
      EXPECT_FALSE(parsed.ok()) << parsed->entries.size() << " entries";
      if (!parsed.ok()) {
        EXPECT_FALSE(parsed.error().empty());
      }
      continue;
    }
    if (!parsed.ok()) {
      ADD_FAILURE() << parsed.error();
      continue;
    }
    std::vector<std::string> titles;
    for (const auto& e : parsed->entries) titles.push_back(e.title.value_or("(none)"));
    EXPECT_EQ(titles, *c.titles);
  }
}

}  // namespace
}  // namespace quillpost::feed
