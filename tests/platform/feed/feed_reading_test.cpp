// What the readers make of sloppy and hostile documents: titles written as HTML, items whose only
// address is a permalink guid, and documents whose repair would otherwise lose items unseen.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/feed/model.h"
#include "platform/feed/parsed_feed.h"
#include "platform/feed/sloppy_feeds.h"
#include "support/fixture_file.h"

namespace quillpost::feed {
namespace {

using nlohmann::json;

// Turns an absent value into JSON null, so a missing title or link still fills its slot in the row
// rather than shifting the others.
json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// {"title": feed title, "entries": [[title, url], ...]}
json titles_and_urls(const ParsedFeed& f) {
  json entries = json::array();
  // Each entry becomes a two-element array, in document order, so a lost, extra or reordered entry
  // changes the dump.
  for (const auto& e : f.entries) entries.push_back({opt(e.title), opt(e.url)});
  return {{"title", opt(f.title)}, {"entries", entries}};
}

TEST(FeedReading, HtmlTitlesArePlainTextAndPermalinkGuidsAreLinks) {
  // name labels the SCOPED_TRACE; expected is JSON text in the shape titles_and_urls builds.
  struct Case {
    const char* name;
    const char* document;
    const char* expected;
  };
  // The third case shows that RSS titles with only angle-bracketed words like <int> or <template>
  // keep them as text, while titles holding formatting tags such as <b>, <br> or <img> lose the
  // tags.
  const Case cases[] = {
      {"Atom text constructs", R"(<feed xmlns="http://www.w3.org/2005/Atom">
        <title type="html">Moss &amp;amp; &lt;i&gt;lichen&lt;/i&gt;</title>
        <entry><title type="html">moss &amp;amp; lichen</title></entry>
        <entry><title type="html">&lt;b&gt;Bold&lt;/b&gt;
           news&lt;br/&gt;today &amp;#8212; &amp;eacute;t&amp;#xE9; &lt;!-- note --&gt;</title></entry>
        <entry><title type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><b>An</b>
           xhtml   <i>title</i> &amp; more</div></title></entry>
        <entry><title type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml">one<br/>two</div></title></entry>
        <entry><title type="xhtml"><x:div xmlns:x="http://www.w3.org/1999/xhtml"><x:b>Bold</x:b> words<x:br/>next</x:div></title></entry>
        <entry><title type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><p>para</p><p>graphs</p>in<li>a</li>list</div></title></entry>
        <entry><title>a &lt;b&gt; stays &amp;amp; text</title></entry>
        <entry><title type="text">  spaced   text  </title></entry>
      </feed>)",
       R"({"title": "Moss & lichen", "entries": [
         ["moss & lichen", null],
         ["Bold news today \u2014 \u00e9t\u00e9", null],
         ["An xhtml title & more", null],
         ["one two", null],
         ["Bold words next", null],
         ["para graphs in a list", null],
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
      {"RSS titles are HTML only when they hold formatting markup", R"(<rss version="2.0"><channel>
        <title>A &amp; B &lt;c&gt;</title>
        <item><title>std::vector&lt;int&gt; explained</title></item>
        <item><title>Java Map&lt;K, V&gt; tips</title></item>
        <item><title>Using the &lt;template&gt; element</title></item>
        <item><title>moss &amp;amp; lichen</title></item>
        <item><title>Example &lt;b&gt;Atom&lt;/b&gt;</title></item>
        <item><title>one&lt;br&gt;two &lt;p&gt;three&lt;/p&gt;four</title></item>
        <item><title>x &lt;img src="a.png"&gt; y</title></item>
        <item><title>&lt;code&gt;Vec&lt;T&gt;&lt;/code&gt; in &lt;i&gt;Rust&lt;/i&gt;</title></item>
        <item><title>if a &lt;b and c&gt; d</title></item>
        <item><title>std::vector<int> written raw</title></item>
        <item><title>Re: &lt;foo@bar.com&gt; &amp;amp; more</title></item>
        <item><title>std::vector&lt;int&gt; &amp;amp; friends</title></item>
        <item><title>Using &lt;template&gt; with &lt;br&gt;</title></item>
        <item><title>one<br/>two</title></item>
        <item><title><p>one</p><p>two</p></title></item>
        <item><title>a <b>bold</b> <int>word</int></title></item>
      </channel></rss>)",
       R"({"title": "A & B <c>", "entries": [
         ["std::vector<int> explained", null],
         ["Java Map<K, V> tips", null],
         ["Using the <template> element", null],
         ["moss & lichen", null],
         ["Example Atom", null],
         ["one two three four", null],
         ["x y", null],
         ["Vec<T> in Rust", null],
         ["if a <b and c> d", null],
         ["std::vector<int> written raw", null],
         ["Re: <foo@bar.com> & more", null],
         ["std::vector<int> & friends", null],
         ["Using <template> with", null],
         ["one two", null],
         ["one two", null],
         ["a bold <int>word</int>", null]]})"},
  };
  for (const auto& c : cases) {
    // Every failure below is tagged with the case name, since all cases share one test body.
    SCOPED_TRACE(c.name);
    auto parsed = parse_feed(c.document);
    // ASSERT ends the whole test at the first document that fails to parse, because mapping a
    // failed result would be meaningless.
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(titles_and_urls(map_feed(*parsed, "https://r.example/feed")).dump(2),
              json::parse(c.expected).dump(2));
  }
}

// Titles are spliced in exactly as written, unescaped, so a case can put raw markup, NUL bytes or
// entity references in them. declaration goes before the root, for an XML declaration or a
// DOCTYPE.
std::string rss_titles(const std::vector<std::string>& titles, const std::string& declaration = "") {
  // Every document built here has the channel title "T" and items that carry only a title.
  std::string out = declaration + "<rss version=\"2.0\"><channel><title>T</title>";
  for (const auto& t : titles) out += "<item><title>" + t + "</title></item>";
  return out + "</channel></rss>";
}

// Each document is either read with exactly the listed titles, and the listed links when given, or
// refused with a non-empty error. A result with fewer items and no error fails the test.
TEST(FeedReading, NoItemIsLostWithoutAnError) {
  struct Case {
    const char* name;
    std::string document;
    std::optional<std::vector<std::string>> titles;  // nullopt: the document must be refused
    // When this is left empty, the links are not checked.
    std::vector<std::string> links = {};             // when given, every item's link
  };
  // The nest is built once, 100,000 levels deep, to go past the parser's depth bound that the case
  // names refer to. nest plus close_nest balances; nest alone is left unclosed.
  std::string nest;
  std::string close_nest;
  for (int i = 0; i < 100'000; ++i) nest += "<x>";
  for (int i = 0; i < 100'000; ++i) close_nest += "</x>";
  std::string deep_items;
  // 100,000 item openings followed by as many closings. Spliced after an early </title>, they
  // become real elements rather than title text, and that case expects refusal.
  for (int i = 0; i < 100'000; ++i) deep_items += "<item>";
  for (int i = 0; i < 100'000; ++i) deep_items += "</item>";
  // 401 digits, used as a JSON number in an extension and in an item field; the case expects the
  // feed to be read all the same.
  const std::string big_number(401, '7');
  // One entity of 1,000,000 bytes referenced nine times in a title expands to 9,000,000 bytes, and
  // the case expects that to be refused as beyond the budget.
  std::string nine_megabytes = "<!DOCTYPE rss [<!ENTITY mb \"" + std::string(1'000'000, 'm') + "\">]>";
  nine_megabytes += rss_titles({"one", "&mb;&mb;&mb;&mb;&mb;&mb;&mb;&mb;&mb;"});
  // The title holds "</rss>" with a later item after it, so the real root end comes later. Cutting
  // before "three" leaves only the copy inside the text, and that case expects refusal.
  const std::string root_end_as_text = rss_titles({"one", "ends with </rss> here", "three"});
  const std::string rdf_head =
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
      "xmlns=\"http://purl.org/rss/1.0/\">";
  // Two items with links; `last` is the second item's end and whatever follows it.
  const auto two_linked = [](bool atom, const std::string& last, const std::string& gap = "") {
    // The Atom head has no channel wrapper, so in Atom `last` alone closes the feed.
    const std::string head = atom ? "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>T</title>"
                                  : "<rss version=\"2.0\"><channel><title>T</title>";
    const auto item = [&](const std::string& n) {
      // gap goes before each item, which lets a case put items on lines of their own.
      return atom ? gap + "<entry><title>" + n + "</title><link href=\"https://r.example/" + n + "\"/>"
                  : gap + "<item><title>" + n + "</title><link>https://r.example/" + n + "</link>";
    };
    // Only the first item gets its end tag here. The second item's ending is whatever `last`
    // supplies, so a case can leave the item, a field or the channel unclosed.
    return head + item("one") + (atom ? "</entry>" : "</item>") + item("two") + last;
  };
  // The links the two_linked cases expect, in item order, as picked by choose_link.
  const std::vector<std::string> two_links = {"https://r.example/one", "https://r.example/two"};
  const Case cases[] = {
      // What plain recovery reads with all its items is read whole, though the bytes are also
      // those of a document cut right after end tags written as a field's text.
      {"the last item's end tag missing", two_linked(false, "</channel></rss>"), {{"one", "two"}}, two_links},
      {"the last item's end tag missing, on lines of their own",
       two_linked(false, "\n</channel>\n</rss>\n", "\n"),
       {{"one", "two"}},
       two_links},
      {"the last Atom entry's end tag missing", two_linked(true, "</feed>"), {{"one", "two"}}, two_links},
      {"the channel's end tag missing", two_linked(false, "</item></rss>"), {{"one", "two"}}, two_links},
      {"a field of the last item left open before the channel's end",
       two_linked(false, "<description>open</channel></rss>"),
       {{"one", "two"}},
       two_links},
      {"a summary of the last Atom entry left open before the root's end",
       two_linked(true, "<summary>open</feed>\n"),
       {{"one", "two"}},
       two_links},

      {"feed end tags as text in the channel's description",
       "<rss version=\"2.0\"><channel><title>T</title><description>x</channel></rss>y</description>"
       "<item><title>one</title></item><item><title>two</title></item></channel></rss>",
       {{"one", "two"}}},
      {"the root's end tag as text in an Atom subtitle",
       "<feed xmlns=\"http://www.w3.org/2005/Atom\"><subtitle>ends </feed> here</subtitle>"
       "<entry><title>one</title></entry><entry><title>two</title></entry></feed>",
       {{"one", "two"}}},
      {"an item's end tag as text beside the items, after a field left open in the channel",
       rdf_head + "<channel><title>T</title><p></channel><item><title>one</title></item>"
                  "<item><title>two</title></item><textinput><description>x</item>y</description>"
                  "</textinput></rdf:RDF>",
       {{"one", "two"}}},
      {"a field left open after the last item",
       rss_titles({"one", "two"}).insert(rss_titles({"one", "two"}).size() - 6, "<p>"),
       {{"one", "two"}}},
      {"the root's end tag as text in the channel's description, cut after it",
       "<rss version=\"2.0\"><channel><title>T</title><description>ends with </rss> here", std::nullopt},
      {"an Atom entry document holding an entry after its fields, and a <br>",
       "<entry xmlns=\"http://www.w3.org/2005/Atom\"><title>one</title><summary>a<br>b</summary>"
       "<entry><title>two</title></entry></entry>",
       {{"one"}}},
      {"an image and an author left open in the channel before the items",
       "<rss version=\"2.0\"><channel><title>T</title><image><url>https://r.example/i.png</url><author>"
       "<item><title>one</title></item><item><title>two</title></item></channel></rss>",
       {{"one", "two"}}},
      {"an author left open before the channel",
       "<rss "
       "version=\"2.0\"><author><channel><title>T</title><item><title>one</title></item></channel></rss>",
       {{"one"}}},
      // The root's end tag inside a field ends no document that goes on after it.
      {"the root's end tag as a title's text", root_end_as_text, {{"one", "ends with </rss> here", "three"}}},
      {"the same, cut in the item after it", root_end_as_text.substr(0, root_end_as_text.find("three")),
       std::nullopt},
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
      {"items nested deeper than the parser's bound",
       rss_titles({"one", "two</title>" + deep_items + "<title>"}), std::nullopt},
      {"a balanced nest deeper than the parser's bound is the title's text",
       rss_titles({"one", "two" + nest + close_nest, "three"}),
       {{"one", "two" + nest + close_nest, "three"}}},
      {"an unclosed nest deeper than the parser's bound is the title's text",
       rss_titles({"one", "two" + nest, "three"}),
       {{"one", "two" + nest, "three"}}},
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
    // A case without titles must be refused.
    if (!c.titles) {
      // The message dereferences the result only when EXPECT_FALSE fails, that is, when the parse
      // succeeded. It then reports how many entries the wrongly accepted document gave.
      EXPECT_FALSE(parsed.ok()) << parsed->entries.size() << " entries";
      if (!parsed.ok()) {
        // A refusal must carry a reason, not just a failed status.
        EXPECT_FALSE(parsed.error().empty());
      }
      continue;
    }
    if (!parsed.ok()) {
      // ADD_FAILURE and continue, rather than ASSERT, so one failing case still lets the remaining
      // cases run.
      ADD_FAILURE() << parsed.error();
      continue;
    }
    std::vector<std::string> titles;
    std::vector<std::string> links;
    for (const auto& e : parsed->entries) {
      // A missing title is recorded as "(none)", so it keeps its position instead of looking like
      // a dropped item.
      titles.push_back(e.title.value_or("(none)"));
      // A null pick from choose_link is recorded as "(none)".
      const Link* link = choose_link(e.links);
      links.push_back(link ? link->href : "(none)");
    }
    EXPECT_EQ(titles, *c.titles);
    // Links are compared only for the cases that list them.
    if (!c.links.empty()) {
      EXPECT_EQ(links, c.links);
    }
  }
}

// Five items, "one" to "five", each with a link and a date; `field` of item `sloppy` holds `markup`
// as written, unescaped.
std::string five_items(std::size_t sloppy, const std::string& field, const std::string& markup) {
  // Five items whose hours run 00 to 04 on the same date. The sloppy item carries the markup
  // unescaped in its field, and every other item reads "plain <name>".
  static const char* const kNames[] = {"one", "two", "three", "four", "five"};
  std::string out =
      "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">"
      "<channel><title>Sloppy</title><link>https://s.example/</link>\n";
  for (std::size_t i = 0; i < 5; ++i) {
    const std::string n = kNames[i];
    out += "<item><title>" + n + "</title><link>https://s.example/" + n + "</link>";
    // i stays below 5, so std::to_string gives one digit and "0" + i forms a two-digit hour.
    out += "<pubDate>Tue, 10 Jun 2003 0" + std::to_string(i) + ":00:00 GMT</pubDate>";
    const std::string text = i == sloppy ? markup : "plain " + n;
    // Any field other than "description" is written as content:encoded, whose prefix the root
    // declares.
    out += field == "description" ? "<description>" + text + "</description>"
                                  : "<content:encoded>" + text + "</content:encoded>";
    out += "</item>\n";
  }
  return out + "</channel></rss>\n";
}

// What a feed reader of the same bytes sees: every item, in order, with its fields.
json items_of(const Feed& f) {
  // Each row holds the title, the first link's href, the published time, the summary and the
  // content body, with null for absent ones, in document order.
  json out = json::array();
  for (const auto& e : f.entries) {
    // This takes the first link as written, not choose_link's pick; each item from five_items has
    // exactly one link.
    out.push_back({opt(e.title), e.links.empty() ? json(nullptr) : json(e.links.front().href),
                   e.published ? json(*e.published) : json(nullptr), opt(e.summary),
                   e.content ? opt(e.content->body) : json(nullptr)});
  }
  return out;
}

// Builds the rows items_of should give for five_items with the same sloppy and field, with kept as
// the sloppy item's text.
json expected_items(std::size_t sloppy, const std::string& field, const std::string& kept) {
  static const char* const kNames[] = {"one", "two", "three", "four", "five"};
  json out = json::array();
  for (std::size_t i = 0; i < 5; ++i) {
    const std::string n = kNames[i];
    const std::string text = i == sloppy ? kept : "plain " + n;
    // 1055203200 is the Unix time of Tue, 10 Jun 2003 00:00:00 GMT, and item i adds i hours,
    // matching the pubDate five_items writes. For i = 2 that is 1055210400.
    out.push_back({n, "https://s.example/" + n, 1055203200 + 3600 * static_cast<std::int64_t>(i),
                   field == "description" ? json(text) : json(nullptr),
                   field == "description" ? json(nullptr) : json(text)});
  }
  return out;
}

// Markup inside an item that does not balance as XML leaves a complete document complete: every
// item is read with its fields, and the field keeps its markup as written up to its own end tag.
// The same bytes cut short anywhere after the sloppy markup are refused, never read as fewer items.
TEST(FeedReading, UnbalancedMarkupInAnItemKeepsEveryItem) {
  const struct {
    const char* name;
    const char* field;
    const char* markup;
    const char* kept = nullptr;  // when not the markup as written
  } shapes[] = {
      {"an unescaped <br>", "description", "line one<br>line two"},
      {"an unclosed <p>", "description", "<p>first paragraph<p>second"},
      {"an unescaped <img>", "content", "see <img src=\"https://s.example/a.png\"> here"},
      {"an <img> with an unquoted src", "content", "<img src=a.png alt=x>after"},
      {"one stray end tag", "description", "x</div>y"},
      {"two stray end tags", "description", "x</div></div>y"},
      // An end tag of a feed element inside a field whose own end tag follows is its text.
      {"an end tag of the item itself", "content", "text</item>more"},
      {"stray tags around CDATA", "content", "<![CDATA[<b>bold</b>]]></p>tail", "<b>bold</b></p>tail"},
      {"a bare < and a stray end tag", "description", "a < b</span>"},
      {"a CDATA opener inside a comment", "content", "x<br><!-- <![CDATA[ -->y"},
      {"a < and a name, with no > before the end tag", "description", "less <than"},
  };
  for (const auto& shape : shapes) {
    // Items 1, 3 and 5 cover sloppy markup with no item before it, with items on both sides, and
    // with no item after it.
    for (std::size_t sloppy : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
      SCOPED_TRACE(std::string(shape.name) + " in item " + std::to_string(sloppy + 1));
      const std::string doc = five_items(sloppy, shape.field, shape.markup);
      auto parsed = parse_feed(doc);
      if (!parsed.ok()) {
        ADD_FAILURE() << parsed.error();
        continue;
      }
      // Falls back to the markup as written when the shape gives no kept text.
      const std::string kept = shape.kept ? shape.kept : shape.markup;
      EXPECT_EQ(items_of(*parsed).dump(1), expected_items(sloppy, shape.field, kept).dump(1));
      // The channel title must survive as well, since it comes before every item.
      EXPECT_EQ(parsed->title, "Sloppy");

      // The markup appears only in the sloppy item, since every other field reads "plain <name>",
      // so find lands there.
      const std::size_t after_markup = doc.find(shape.markup) + std::string(shape.markup).size();
      // Three cuts: just after the markup inside the still-open field; after the sloppy item's
      // "</item>" (7 bytes); and after "</channel>" (10 bytes), where only "</rss>" is missing.
      // Each prefix must be refused.
      for (const std::size_t cut :
           {after_markup, doc.find("</item>", after_markup) + 7, doc.find("</channel>") + 10}) {
        auto refused = parse_feed(doc.substr(0, cut));
        // refused is dereferenced only when the expectation fails, that is, when the prefix
        // parsed.
        EXPECT_FALSE(refused.ok()) << "cut at " << cut << ": " << refused->entries.size() << " items";
      }
    }
  }
}

// Beside the table above, in each format: every complete document stores every item with its
// title and link, and keeps the sloppy field as written; the same bytes cut short are refused.
TEST(FeedReading, CompleteSloppyDocumentsKeepEveryItemAndCutOnesAreRefused) {
  // The same check as the test above, driven by the shapes from sloppy_feeds.h and run across RSS
  // 2.0, RSS 1.0 and Atom.
  for (const auto& shape : test::sloppy_shapes()) {
    for (const auto format : {test::FeedFormat::Rss2, test::FeedFormat::Rdf, test::FeedFormat::Atom}) {
      for (const std::size_t sloppy : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
        SCOPED_TRACE(std::string(shape.name) + ", " + test::format_name(format) + ", item " +
                     std::to_string(sloppy + 1));
        const std::string doc = test::sloppy_document(shape, format, sloppy);
        auto parsed = parse_feed(doc);
        if (!parsed.ok()) {
          ADD_FAILURE() << parsed.error();
          continue;
        }
        json expected = json::array();
        json actual = json::array();
        for (std::size_t i = 0; i < 5; ++i) {
          const std::string n = test::kSloppyItemNames[i];
          // sloppy_field gives each item's field with the format's tokens filled in, which is also
          // the text the reader must return.
          expected.push_back({n, "https://s.example/" + n, test::sloppy_field(shape, format, sloppy, i)});
        }
        for (const auto& e : parsed->entries) {
          const Link* link = choose_link(e.links);
          // Atom carries the field in content. RSS 2.0 and RSS 1.0 carry it in description, which
          // comes back as the entry's summary.
          const auto& field =
              format == test::FeedFormat::Atom ? (e.content ? e.content->body : std::nullopt) : e.summary;
          actual.push_back({opt(e.title), link ? json(link->href) : json(nullptr), opt(field)});
        }
        EXPECT_EQ(actual.dump(1), expected.dump(1));
        EXPECT_EQ(parsed->title, "Sloppy");
        // sloppy_cuts gives three prefix lengths for the shape, and each prefix must be refused.
        for (const std::size_t cut : test::sloppy_cuts(shape, format, sloppy, doc)) {
          auto refused = parse_feed(doc.substr(0, cut));
          EXPECT_FALSE(refused.ok()) << "cut at " << cut << ": " << refused->entries.size() << " items";
        }
      }
    }
  }
}

// Each case puts something hostile in or around the second of several Atom entries, then checks
// every title and the second entry's content body exactly as written.
TEST(FeedReading, UnbalancedAtomContentAndHostileShapesKeepEveryEntry) {
  const std::string atom_head = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title>";
  // Each entry has its title, a link built from the title, and HTML content inserted unescaped.
  auto entry = [](const std::string& title, const std::string& content) {
    return "<entry><title>" + title + "</title><link href=\"https://a.example/" + title +
           "\"/><content type=\"html\">" + content + "</content></entry>";
  };
  // 20,000 "</div>" tags and 20,000 unclosed "<p>x" are built once. Read as elements, the
  // paragraphs would nest far beyond the depth bound, so the case expects them kept as text.
  const std::string stray_tags = [] {
    std::string s;
    for (int i = 0; i < 20'000; ++i) s += "</div>";
    return s;
  }();
  const std::string unclosed = [] {
    std::string s;
    for (int i = 0; i < 20'000; ++i) s += "<p>x";
    return s;
  }();
  const struct {
    const char* name;
    std::string document;
    std::vector<std::string> titles;
    std::string content;  // of the second entry
  } cases[] = {
      {"Atom html content with a raw <br>",
       atom_head + entry("one", "a") + entry("two", "a<br>b") + entry("three", "c") + "</feed>",
       {"one", "two", "three"},
       "a<br>b"},
      // An item never holds an item: the open one ends where the next begins.
      {"a field left open, and its entry with it",
       atom_head + entry("one", "a") + "<entry><title>two</title><content type=\"html\">open <p>x" +
           entry("three", "c") + entry("four", "d") + "</feed>",
       {"one", "two", "three", "four"},
       "open <p>x"},
      {"an entry whose end tag is missing",
       atom_head + entry("one", "a") + "<entry><title>two</title><content type=\"html\">a<br>b</content>" +
           entry("three", "c") + entry("four", "d") + "</feed>",
       {"one", "two", "three", "four"},
       "a<br>b"},
      {"a bare <Br> between fields",
       atom_head + entry("one", "a") +
           "<entry><title>two</title><Br><content type=\"html\">c</content></entry>" + entry("three", "c") +
           "</feed>",
       {"one", "two", "three"},
       "c"},
      {"20,000 stray end tags",
       atom_head + entry("one", "a") + entry("two", stray_tags) + entry("three", "c") + "</feed>",
       {"one", "two", "three"},
       stray_tags},
      {"20,000 unclosed paragraphs, far deeper than the nesting bound",
       atom_head + entry("one", "a") + entry("two", unclosed) + entry("three", "c") + "</feed>",
       {"one", "two", "three"},
       unclosed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_feed(c.document);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    std::vector<std::string> titles;
    for (const auto& e : parsed->entries) titles.push_back(e.title.value_or("(none)"));
    EXPECT_EQ(titles, c.titles);
    // ASSERT comes after the EXPECT, so a title mismatch is shown in full before indexing [1] is
    // guarded.
    ASSERT_EQ(parsed->entries.size(), c.titles.size());
    // Both the content and its body are optional, so both are checked before dereferencing.
    ASSERT_TRUE(parsed->entries[1].content && parsed->entries[1].content->body);
    EXPECT_EQ(*parsed->entries[1].content->body, c.content);
  }
}

// libxml2 refuses one text past 10,000,000 bytes; an item that large must not cost the feed.
TEST(FeedReading, AnItemOfTenMillionBytesIsReadWithTheOthers) {
  // One byte past the 10,000,000-byte limit.
  const std::string big(10'000'001, 'M');
  // Grows two bytes at a time until exactly 1,200,000 bytes, that is, 600,000 two-byte characters.
  const std::string gbk = [] {
    std::string s;
    while (s.size() < 1'200'000) s += "\xD6\xD0";  // U+4E2D
    return s;
  }();
  // Each 26-byte repetition unescapes to 16 bytes. 384,616 repetitions make 10,000,016 bytes
  // written and 6,153,856 read, hence the lower bound of 6,000,000 below.
  const std::string escaped = [] {
    std::string s;
    while (s.size() < 10'000'001) s += "&lt;p&gt;caf\xC3\xA9 &amp; more ";
    return s;
  }();
  // For GBK, expected counts "x<br>" as 5 bytes and each two-byte character as 3 bytes read,
  // 1,800,005 bytes in all.
  const struct {
    const char* name;
    std::string content;   // as written in the document
    // Zero marks the escaped case, which is checked by a lower bound and a prefix instead of an
    // exact size.
    std::size_t expected;  // the size of the content read
    std::string declaration = "";
  } cases[] = {
      {"a CDATA section", "<![CDATA[" + big + "]]>", big.size()},
      {"plain text", big, big.size()},
      {"escaped markup", escaped, 0},
      {"a CDATA section with an unescaped <br> before it", "x<br><![CDATA[" + big + "]]>", big.size() + 5},
      // Every byte of these characters could start one in UTF-8; a section cut between them would
      // split a character.
      {"GBK text of two-byte characters, after an unescaped <br>", "x<br>" + gbk, 5 + 3 * (gbk.size() / 2),
       "<?xml version=\"1.0\" encoding=\"GBK\"?>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The big content sits in the second of three items, so a truncated document would lose item
    // three or shrink the body.
    const std::string doc =
        c.declaration +
        "<rss version=\"2.0\" "
        "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel><title>Big</title>"
        "<item><title>one</title></item><item><title>two</title><content:encoded>" +
        c.content + "</content:encoded></item><item><title>three</title></item></channel></rss>";
    auto parsed = parse_feed(doc);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    std::vector<std::string> titles;
    for (const auto& e : parsed->entries) titles.push_back(e.title.value_or("(none)"));
    EXPECT_EQ(titles, (std::vector<std::string>{"one", "two", "three"}));
    ASSERT_EQ(parsed->entries.size(), 3u);
    ASSERT_TRUE(parsed->entries[1].content && parsed->entries[1].content->body);
    const std::string& body = *parsed->entries[1].content->body;
    if (c.expected) {
      EXPECT_EQ(body.size(), c.expected);
    } else {
      EXPECT_GT(body.size(), 6'000'000u);
      // The first 19 bytes show entities decoded exactly once: "&lt;p&gt;" becomes "<p>" and
      // "&amp;" becomes "&".
      EXPECT_EQ(body.substr(0, 19), "<p>caf\xC3\xA9 & more <p>");
    }
  }
}

}  // namespace
}  // namespace quillpost::feed
