// OPML: the exported document (golden texts, escaping, well-formedness), the xmlUrl scan over
// hand-written files and the shapes other readers export, and the import loop's progress.
#include "services/opml.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "store/sqlite.h"
#include "support/seed.h"
#include "support/test_database.h"

namespace quillpost::services {
namespace {

using test::seed_category;
using test::seed_sql;
using test::seed_subscription;

constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<opml version=\"2.0\">\n"
    "<head>\n"
    "  <title>Quillpost Subscriptions</title>\n"
    "</head>\n"
    "<body>\n";
constexpr const char* kTail = "</body>\n</opml>";

void add_feed_row(store::DbState& db, const std::string& id, const std::string& url,
                  const std::optional<std::string>& title) {
  auto guard = db.lock();
  store::Statement stmt(guard, "INSERT INTO feeds (id, url, title) VALUES (?1, ?2, ?3)");
  stmt.bind(1, std::string_view(id)).bind(2, std::string_view(url)).bind(3, title);
  auto st = stmt.run();
  ASSERT_TRUE(st.ok()) << st.error();
}

std::string export_text(store::DbState& db) {
  auto text = export_opml(db);
  EXPECT_TRUE(text.ok()) << text.error();
  return text ? *text : "";
}

TEST(OpmlExport, EmptyDatabaseIsTheBareDocument) {
  auto db = test::fresh_database();
  seed_category(*db, "c1", "Unused", 0);  // a category without subscriptions writes nothing
  EXPECT_EQ(export_text(*db), std::string(kHead) + kTail);
}

TEST(OpmlExport, GroupsByCategoryNameWithUncategorisedAfter) {
  auto db = test::fresh_database();
  // Feeds, categories and subscriptions are inserted in one order, so whichever table the
  // query walks first, rows (and so groups) come out in that order.
  add_feed_row(*db, "f1", "https://a.test/feed?x=1&y=2", "A \"quoted\" 'feed'");
  add_feed_row(*db, "f2", "https://b.test/rss", std::nullopt);
  add_feed_row(*db, "f3", "https://c.test/atom", "");
  add_feed_row(*db, "f4", "https://d.test/", "&lt;b&gt; already escaped");
  seed_category(*db, "c1", "Tech & <Co>", 0);
  seed_category(*db, "c2", "News", 1);
  seed_category(*db, "c3", "Tech & <Co>", 2);
  seed_subscription(*db, "s1", "f1", "c1");
  seed_subscription(*db, "s2", "f2", "c2");
  seed_subscription(*db, "s3", "f3", "c3");
  seed_subscription(*db, "s4", "f1", std::nullopt);  // the same feed once more, without a category
  seed_subscription(*db, "s5", "f4", std::nullopt);
  seed_sql(*db, "UPDATE subscriptions SET custom_title = 'Not exported'");

  EXPECT_EQ(export_text(*db),
            std::string(kHead) +
                "  <outline text=\"Tech &amp; &lt;Co&gt;\">\n"
                "    <outline type=\"rss\" text=\"A &quot;quoted&quot; &apos;feed&apos;\" "
                "xmlUrl=\"https://a.test/feed?x=1&amp;y=2\" />\n"
                "    <outline type=\"rss\" text=\"\" xmlUrl=\"https://c.test/atom\" />\n"
                "  </outline>\n"
                "  <outline text=\"News\">\n"
                "    <outline type=\"rss\" text=\"https://b.test/rss\" xmlUrl=\"https://b.test/rss\" />\n"
                "  </outline>\n"
                "  <outline type=\"rss\" text=\"A &quot;quoted&quot; &apos;feed&apos;\" "
                "xmlUrl=\"https://a.test/feed?x=1&amp;y=2\" />\n"
                "  <outline type=\"rss\" text=\"&amp;lt;b&amp;gt; already escaped\" "
                "xmlUrl=\"https://d.test/\" />\n" +
                kTail);
}

TEST(OpmlExport, EscapeTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a&b", "a&amp;b"},
      {"<>\"'", "&lt;&gt;&quot;&apos;"},
      {"&amp; &#38;", "&amp;amp; &amp;#38;"},  // entities already present are escaped again
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      {std::string("nul\0bell\x07"
                   "esc\x1b"
                   "unit\x1f"
                   "del\x7f",
                   22),
       "nulbellescunitdel\x7f"},
      {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_xml_attr(in), out) << in;
}

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

std::string prop(const xmlNode* n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  std::string s = v ? reinterpret_cast<const char*>(v) : "<none>";
  xmlFree(v);
  return s;
}

const xmlNode* child_element(const xmlNode* parent, const char* name) {
  for (const xmlNode* c = parent->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, reinterpret_cast<const xmlChar*>(name))) return c;
  return nullptr;
}

TEST(OpmlExport, AwkwardValuesGiveWellFormedXmlThatReadsBack) {
  auto db = test::fresh_database();
  const std::string title = "R&D <\"quoted\"> 'it's' \x01\x02\x1f\x0b\x0c end \xe2\x82\xac";
  const std::string url = "https://x.test/?a=1&b=<2>&c=\"3\"&d='4'";
  const std::string category = "\x03Q&A \"group\"";
  add_feed_row(*db, "f1", url, title);
  seed_category(*db, "c1", category, 0);
  seed_subscription(*db, "s1", "f1", "c1");

  const std::string text = export_text(*db);
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET));
  ASSERT_TRUE(doc) << text;
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  ASSERT_TRUE(root && xmlStrEqual(root->name, BAD_CAST "opml"));
  const xmlNode* body = child_element(root, "body");
  ASSERT_TRUE(body);
  const xmlNode* group = child_element(body, "outline");
  ASSERT_TRUE(group);
  EXPECT_EQ(prop(group, "text"), "Q&A \"group\"");
  const xmlNode* feed = child_element(group, "outline");
  ASSERT_TRUE(feed);
  EXPECT_EQ(prop(feed, "type"), "rss");
  EXPECT_EQ(prop(feed, "text"), "R&D <\"quoted\"> 'it's'  end \xe2\x82\xac");
  EXPECT_EQ(prop(feed, "xmlUrl"), url);
  // And the import's own scan reads the URL back as it was stored.
  EXPECT_EQ(find_xml_urls(text), std::vector<std::string>{url});
}

TEST(OpmlExport, UnreadableRowAnswersTheErrorAndNoDocument) {
  auto db = test::fresh_database();
  seed_sql(*db, "INSERT INTO feeds (id, url) VALUES ('f1', X'68747470')");  // url stored as a blob
  seed_subscription(*db, "s1", "f1", std::nullopt);
  auto text = export_opml(*db);
  ASSERT_FALSE(text.ok());
  EXPECT_FALSE(text.error().empty());
}

TEST(OpmlScan, CaseTable) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> urls;
  };
  const Case cases[] = {
      {"none", "<opml><body><outline text=\"x\" htmlUrl=\"http://a/\"/></body></opml>", {}},
      {"in order, duplicates kept",
       R"(<outline xmlUrl="http://a/"/><outline xmlUrl="http://b/"/><outline xmlUrl="http://a/"/>)",
       {"http://a/", "http://b/", "http://a/"}},
      {"empty value", R"(<outline xmlUrl=""/><outline xmlUrl="http://b/"/>)", {"", "http://b/"}},
      {"nothing trimmed", R"(<outline xmlUrl=" http://a/ "/>)", {" http://a/ "}},
      {"single quotes",
       "<outline xmlUrl='http://a/' /><outline xmlUrl=\"http://b/\"/>",
       {"http://a/", "http://b/"}},
      {"the other quote inside a value",
       R"(<o xmlUrl="http://a/?q='x'"/><o xmlUrl='say "hi"'/>)",
       {"http://a/?q='x'", "say \"hi\""}},
      {"wrong case", R"(<o xmlurl="http://a/" XMLURL="http://b/" XmlUrl="http://c/"/>)", {}},
      {"blanks around =", R"(<o xmlUrl ="http://a/"/><o xmlUrl= "http://b/"/><o xmlUrl = 'http://c/'/>)", {}},
      {"unquoted", "<o xmlUrl=http://a/ />", {}},
      {"unterminated last value", R"(<o xmlUrl="http://a/"/><o xmlUrl="http://b/)", {"http://a/"}},
      {"unterminated single-quoted value", "<o xmlUrl='http://a/", {}},
      {"name at the very end", "<o xmlUrl=", {}},
      {"inside a comment",
       R"(<!-- <outline xmlUrl="http://old/"/> --><outline xmlUrl="http://new/"/>)",
       {"http://old/", "http://new/"}},
      {"on a category outline",
       R"(<outline text="Cat" xmlUrl="http://cat/"><outline xmlUrl="http://a/"/></outline>)",
       {"http://cat/", "http://a/"}},
      {"predefined entities",
       R"(<o xmlUrl="http://a/?x=1&amp;y=2&lt;&gt;&quot;&apos;"/>)",
       {"http://a/?x=1&y=2<>\"'"}},
      {"numeric references",
       R"(<o xmlUrl="http://a/?x=1&#38;y=&#x32;&#233;&#x1F600;"/>)",
       {"http://a/?x=1&y=2\xc3\xa9\xf0\x9f\x98\x80"}},
      {"decoded once", R"(<o xmlUrl="&amp;lt;&amp;amp;"/>)", {"&lt;&amp;"}},
      {"unknown or malformed references stay",
       R"(<o xmlUrl="&nbsp; a & b &#xZZ; &#0; &#xD800; &#1114112; &X41; &; &amp"/>)",
       {"&nbsp; a & b &#xZZ; &#0; &#xD800; &#1114112; &X41; &; &amp"}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_xml_urls(c.content), c.urls) << c.name;
}

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(QUILLPOST_FIXTURES_DIR) + "/opml/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(OpmlScan, ShapesOtherReadersExport) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"nested_folders.opml",
       {"https://kernel.example/feed.xml", "https://distro.example/rss?lang=en&format=rss2",
        "https://gadgets.example/atom.xml", "https://bread.example/feed/"}},
      {"mixed_top_level.opml",
       {"http://loose.example/index.rss", "http://folder.example/feed.json?user=a&key=b%20c",
        "http://loose2.example/rss.xml"}},
      {"category_attribute.opml",
       {"http://cafe.example/rss.xml", "http://podcast.example/episodes?format=mp3&page=1"}},
  };
  for (const auto& [file, urls] : cases) EXPECT_EQ(find_xml_urls(read_fixture(file)), urls) << file;
}

TEST(OpmlImportLoop, TriesEveryUrlInTurnAndReportsRunningCounts) {
  std::vector<std::string> tried;
  const FeedAdder add = [&](const std::string& url) -> Result<std::string> {
    tried.push_back(url);
    if (url.empty() || url.find("bad") != std::string::npos)
      return make_error("Failed to fetch feed: refused");
    return "id-" + url;
  };
  std::vector<std::tuple<int, int, int>> events;
  const ProgressSink sink = [&](const ImportProgress& p) {
    events.emplace_back(p.errors, p.imported, p.total);
  };

  const std::vector<std::string> urls = {"http://a/", "http://bad/", "", "http://a/", "http://bad2/"};
  const ImportResult r = import_feed_urls(urls, add, sink);
  EXPECT_EQ(tried, urls);  // duplicates and the empty value are tried too
  EXPECT_EQ(r.imported, 2);
  EXPECT_EQ(r.errors, (std::vector<std::string>{"http://bad/: Failed to fetch feed: refused",
                                                ": Failed to fetch feed: refused",
                                                "http://bad2/: Failed to fetch feed: refused"}));
  EXPECT_EQ(events,
            (std::vector<std::tuple<int, int, int>>{{0, 1, 5}, {1, 1, 5}, {2, 1, 5}, {2, 2, 5}, {3, 2, 5}}));

  events.clear();
  const ImportResult none = import_feed_urls({}, add, sink);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(none.imported, 0);
  EXPECT_TRUE(none.errors.empty());
}

}  // namespace
}  // namespace quillpost::services
