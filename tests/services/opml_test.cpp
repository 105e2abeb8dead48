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

#include "services/service_settings.h"
#include "store/sqlite.h"
#include "support/loopback_server.h"
#include "support/rss_document.h"
#include "support/seed.h"
#include "support/test_database.h"

namespace quillpost::services {
namespace {

using test::seed_category;
using test::seed_sql;
using test::seed_subscription;

// The exact prologue of every export. An export with nothing to write is kHead followed directly
// by kTail.
constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<opml version=\"2.0\">\n"
    "<head>\n"
    "  <title>Quillpost Subscriptions</title>\n"
    "</head>\n"
    "<body>\n";
// There is no newline after the closing tag, so golden comparisons must match the final byte too.
constexpr const char* kTail = "</body>\n</opml>";

// Inserts a feed row directly. The title is bound as an optional, so std::nullopt stores SQL NULL,
// which the tests keep apart from an empty string. The ASSERT only leaves this helper; the calling
// test goes on.
void add_feed_row(store::DbState& db, const std::string& id, const std::string& url,
                  const std::optional<std::string>& title) {
  auto guard = db.lock();
  store::Statement stmt(guard, "INSERT INTO feeds (id, url, title) VALUES (?1, ?2, ?3)");
  stmt.bind(1, std::string_view(id)).bind(2, std::string_view(url)).bind(3, title);
  auto st = stmt.run();
  ASSERT_TRUE(st.ok()) << st.error();
}

// A failed export is recorded as a non-fatal failure and gives an empty string, so the caller's
// comparison also fails and shows the difference.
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

// Groups follow category names, not category rows. Feeds of categories that share a name land in
// one outline, and subscriptions without a category come after every group.
TEST(OpmlExport, GroupsByCategoryNameWithUncategorisedAfter) {
  auto db = test::fresh_database();
  // Feeds, categories and subscriptions are inserted in one order, so whichever table the
  // query walks first, rows (and so groups) come out in that order.
  add_feed_row(*db, "f1", "https://a.test/feed?x=1&y=2", "A \"quoted\" 'feed'");
  add_feed_row(*db, "f2", "https://b.test/rss", std::nullopt);
  add_feed_row(*db, "f3", "https://c.test/atom", "");
  add_feed_row(*db, "f4", "https://d.test/", "&lt;b&gt; already escaped");
  // c1 and c3 share a name, so the golden text puts f1 and f3 under a single outline, and News
  // comes second.
  seed_category(*db, "c1", "Tech & <Co>", 0);
  seed_category(*db, "c2", "News", 1);
  seed_category(*db, "c3", "Tech & <Co>", 2);
  seed_subscription(*db, "s1", "f1", "c1");
  seed_subscription(*db, "s2", "f2", "c2");
  seed_subscription(*db, "s3", "f3", "c3");
  seed_subscription(*db, "s4", "f1", std::nullopt);  // the same feed once more, without a category
  seed_subscription(*db, "s5", "f4", std::nullopt);
  // Every subscription gets a custom title, yet none appears in the golden text: the text
  // attribute comes from the feed's title.
  seed_sql(*db, "UPDATE subscriptions SET custom_title = 'Not exported'");

  // f2 has a NULL title, so its URL stands in as text. f3's empty title stays empty, and f1
  // appears twice, once in its group and once loose.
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

// The five markup characters are escaped. Tab, LF and CR are kept. The other C0 control characters
// and the non-characters U+FFFE and U+FFFF are dropped, DEL is kept, and invalid UTF-8 bytes
// become U+FFFD.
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
      // The non-characters U+FFFE and U+FFFF are no XML characters; their neighbours are.
      {"a\xef\xbf\xbe"
       "b\xef\xbf\xbf"
       "c",
       "abc"},
      {"\xef\xbf\xbd\xee\x80\x80\xed\x9f\xbf\xf4\x8f\xbf\xbf",
       "\xef\xbf\xbd\xee\x80\x80\xed\x9f\xbf\xf4\x8f\xbf\xbf"},
      // Bytes that are no UTF-8 at all become U+FFFD rather than a document no reader accepts.
      {"x\xff\xfey", "x\xef\xbf\xbd\xef\xbf\xbdy"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_xml_attr(in), out) << in;
}

// A deleter so that unique_ptr frees the libxml2 document on every exit, including a failed
// ASSERT.
struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

std::string prop(const xmlNode* n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  std::string s = v ? reinterpret_cast<const char*>(v) : "<none>";
  xmlFree(v);
  return s;
}

// Looks only at direct children and skips text nodes, such as the whitespace between elements. It
// returns the first element with that name, or nullptr.
const xmlNode* child_element(const xmlNode* parent, const char* name) {
  for (const xmlNode* c = parent->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, reinterpret_cast<const xmlChar*>(name))) return c;
  return nullptr;
}

// The export is parsed with libxml2 and walked down opml, body, group and feed. Every awkward
// value must be well-formed and read back as stored, apart from the dropped control characters.
TEST(OpmlExport, AwkwardValuesGiveWellFormedXmlThatReadsBack) {
  auto db = test::fresh_database();
  // The five control characters between the two blanks are dropped, which leaves "'it's'  end"
  // with two blanks in a row.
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

// When a row cannot be read as text, here a URL stored as a blob, the export answers with a
// non-empty error and no partial document.
TEST(OpmlExport, UnreadableRowAnswersTheErrorAndNoDocument) {
  auto db = test::fresh_database();
  seed_sql(*db, "INSERT INTO feeds (id, url) VALUES ('f1', X'68747470')");  // url stored as a blob
  seed_subscription(*db, "s1", "f1", std::nullopt);
  auto text = export_opml(*db);
  ASSERT_FALSE(text.ok());
  EXPECT_FALSE(text.error().empty());
}

// The scan works on text, not a parsed tree. It matches xmlUrl only in exact case, with the = and
// a quote immediately after the name, in either quote kind. It reads inside comments and on
// category outlines, keeps duplicates and empty values, decodes references once, and drops a value
// whose quote never closes.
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
  // The case name is printed with any mismatch.
  for (const Case& c : cases) EXPECT_EQ(find_xml_urls(c.content), c.urls) << c.name;
}

// Unlike the feed helper, this one fails the test when the file cannot be opened.
std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(QUILLPOST_FIXTURES_DIR) + "/opml/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whole files in the shapes other readers export. The expected URLs are in document order, with
// their entities already decoded.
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

// find_import_urls pairs each URL with the innermost open outline that has a name. The name is its
// text, or its title when text is empty or absent. "-" marks a URL with no category.
TEST(OpmlScan, CategoryOutlinesAroundEachUrl) {
  using Found = std::vector<std::pair<std::string, std::string>>;  // url, category ("-": none)
  struct Case {
    const char* name;
    std::string content;
    Found found;
  };
  const Case cases[] = {
      {"nested folders: the innermost one",
       read_fixture("nested_folders.opml"),
       {{"https://kernel.example/feed.xml", "Linux"},
        {"https://distro.example/rss?lang=en&format=rss2", "Linux"},
        {"https://gadgets.example/atom.xml", "Tech"},
        {"https://bread.example/feed/", "Cooking"}}},
      {"single quotes, loose feeds around a folder",
       read_fixture("mixed_top_level.opml"),
       {{"http://loose.example/index.rss", "-"},
        {"http://folder.example/feed.json?user=a&key=b%20c", "Folder"},
        {"http://loose2.example/rss.xml", "-"}}},
      {"a category attribute is no outline",
       read_fixture("category_attribute.opml"),
       {{"http://cafe.example/rss.xml", "-"}, {"http://podcast.example/episodes?format=mp3&page=1", "-"}}},
      {"title when there is no text, references decoded",
       R"(<outline title="R&amp;D &#233;"><outline xmlUrl="http://a/"/></outline>)",
       {{"http://a/", "R&D \xc3\xa9"}}},
      {"an empty text gives way to the title",
       R"(<outline text="" title="T"><outline xmlUrl="http://a/"/></outline>)",
       {{"http://a/", "T"}}},
      {"a nameless outline is passed through",
       R"(<outline text="Outer"><outline><outline xmlUrl="http://a/"/></outline></outline>)",
       {{"http://a/", "Outer"}}},
      {"a feed outline with children is no category",
       R"(<outline text="Cat" xmlUrl="http://cat/"><outline xmlUrl="http://a/"/></outline>)",
       {{"http://cat/", "-"}, {"http://a/", "-"}}},
      {"a self-closed folder opens nothing",
       R"(<outline text="Empty"/><outline text="Empty too" /><outline xmlUrl="http://a/"/>)",
       {{"http://a/", "-"}}},
      {"closed folders are left",
       R"(<outline text="A"><outline xmlUrl="http://a/"/></outline ><outline xmlUrl="http://b/"/>)",
       {{"http://a/", "A"}, {"http://b/", "-"}}},
      {"a stray end tag is ignored",
       R"(</outline><outline text="A"><outline xmlUrl="http://a/"/>)",
       {{"http://a/", "A"}}},
      {"markup inside values and comments",
       R"(<outline text="a > b"><!-- <outline text="No"> --><outline xmlUrl="http://a/"/></outline>)",
       {{"http://a/", "a > b"}}},
      {"a URL inside a comment takes the folder it stands in",
       R"(<outline text="A"><!-- <outline xmlUrl="http://old/"/> --></outline>)",
       {{"http://old/", "A"}}},
      {"other elements do not count",
       R"(<outlines text="No"><outline-x text="No"><outline xmlUrl="http://a/"/></outline-x></outlines>)",
       {{"http://a/", "-"}}},
      {"blanks and tabs between attributes",
       "<outline\n\ttext = 'Spaced'\n>\n<outline\txmlUrl=\"http://a/\"/>",
       {{"http://a/", "Spaced"}}},
      {"not well-formed: an unterminated folder tag",
       R"(<outline xmlUrl="http://a/"/><outline text="Cut)",
       {{"http://a/", "-"}}},
  };
  // Many URLs inside one tag that never ends read in one pass (the walk measures that tag once,
  // not once per URL).
  std::string open_tag = "<outline text=\"Big\"><outline";
  // One outline tag that is never closed holds 20,000 xmlUrl attributes. Every one of them belongs
  // to the open "Big" folder before it.
  Found many;
  for (int i = 0; i < 20'000; ++i) {
    open_tag += " xmlUrl=\"u" + std::to_string(i) + "\"";
    many.emplace_back("u" + std::to_string(i), "Big");
  }
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({"many URLs in a tag left open", open_tag, many});
  for (const Case& c : all) {
    Found found;
    for (const ImportUrl& u : find_import_urls(c.content))
      found.emplace_back(u.url, u.category.value_or("-"));
    EXPECT_EQ(found, c.found) << c.name;
    // Both scans must find the same number of URLs on every input, so the category walk neither
    // drops nor adds any.
    EXPECT_EQ(found.size(), find_xml_urls(c.content).size()) << c.name;
  }
}

// Export from one database, check the text with libxml2, import it into a fresh one through the
// real feed addition against a loopback server.
class OpmlRoundTrip : public ::testing::Test {
 protected:
  // Proxies are emptied so that requests to the loopback server go direct. TearDown restores the
  // defaults so that later tests see them.
  void SetUp() override {
    auto settings = default_service_settings();
    settings.client_options.proxies = http::ProxySettings{};
    set_service_settings(settings);
  }
  void TearDown() override { set_service_settings(default_service_settings()); }

  // One feed of a source database: the path it is served at, its stored title and its optional
  // category name.
  struct Feed {
    std::string path;
    std::string title;
    std::optional<std::string> category;  // a category of that name in the source
  };

  // The source database holding the feeds, each category name once per feed that names it.
  store::DbHandle source_with(const std::vector<Feed>& feeds) {
    auto db = test::fresh_database();
    int n = 0;
    for (const Feed& f : feeds) {
      const std::string id = std::to_string(n++);
      server.serve(f.path, test::rss_document("Fetched " + f.path, "http://127.0.0.1/", {{.title = "e"}}),
                   "application/rss+xml");
      add_feed_row(*db, "f" + id, server.url(f.path), f.title);
      if (f.category) seed_category(*db, "c" + id, *f.category, n);
      seed_subscription(*db, "s" + id, "f" + id, f.category ? std::optional("c" + id) : std::nullopt);
    }
    return db;
  }

  // "path|category" for every subscription of the target, sorted.
  std::string subscriptions_of(store::DbState& db) {
    return test::query_text(db,
                            "SELECT group_concat(row, ',') FROM (SELECT substr(f.url, instr(f.url, '/f')) || "
                            "'|' || COALESCE(c.name, '-') AS row FROM subscriptions s JOIN feeds f ON f.id = "
                            "s.feed_id LEFT JOIN categories c ON c.id = s.category_id ORDER BY row)");
  }

  // One server per test, shared by source_with and by the feed additions during import.
  test::LoopbackServer server;
};

TEST_F(OpmlRoundTrip, CategoriesComeBackAndTheTextIsWellFormed) {
  const std::string fffe = "\xef\xbf\xbe", ffff = "\xef\xbf\xbf";
  struct Case {
    const char* name;
    std::vector<Feed> feeds;
    std::vector<std::string> existing;  // category names already in the target
    std::string subscriptions;
    int categories;  // in the target afterwards
  };
  // Names full of markup must survive the round trip unchanged. In the third case the category
  // reads back as "Cafe" and /fb's title, made only of a forbidden character, drops out entirely.
  // In the last case the existing News category is reused, so two categories remain, not three.
  const Case cases[] = {
      {"folders and loose feeds",
       {{"/fa", "A", "News"}, {"/fb", "B", "News"}, {"/fc", "C", "Tech"}, {"/fd", "D", std::nullopt}},
       {},
       "/fa|News,/fb|News,/fc|Tech,/fd|-",
       2},
      {"markup characters in names", {{"/fa", "A & <b>", "Q&A <\"x\"> 'y'"}}, {}, "/fa|Q&A <\"x\"> 'y'", 1},
      {"characters XML forbids are dropped",
       {{"/fa", "Title " + ffff + fffe + "\x01end", "Caf" + fffe + "\x1f" + ffff + "e"},
        {"/fb", ffff, std::nullopt}},
       {},
       "/fa|Cafe,/fb|-",
       1},
      {"a category of the same name is reused",
       {{"/fa", "A", "News"}, {"/fb", "B", "Other"}},
       {"News"},
       "/fa|News,/fb|Other",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = source_with(c.feeds);
    const std::string text = export_text(*source);
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET));
    EXPECT_TRUE(doc) << text;

    auto target = test::fresh_database();
    for (std::size_t i = 0; i < c.existing.size(); ++i)
      seed_category(*target, "existing" + std::to_string(i), c.existing[i], static_cast<int>(i));
    // No progress sink is passed, and the import must still succeed.
    const ImportResult result = import_opml(target, text, nullptr);
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();
    EXPECT_EQ(result.imported, static_cast<std::int32_t>(c.feeds.size()));
    EXPECT_EQ(subscriptions_of(*target), c.subscriptions);
    EXPECT_EQ(test::query_int(*target, "SELECT COUNT(*) FROM categories"), c.categories);
    for (std::size_t i = 0; i < c.existing.size(); ++i)
      EXPECT_EQ(test::query_int(*target, "SELECT COUNT(*) FROM subscriptions WHERE category_id = 'existing" +
                                             std::to_string(i) + "'"),
                1);
    EXPECT_EQ(test::wal_bytes(*target), 0u);  // the import ends with everything in the file
  }
}

// The Dead folder's only feed fails, so that category is never created. Alive keeps its one good
// feed, and the missing URL fails once in each folder, which gives two errors.
TEST_F(OpmlRoundTrip, AFolderWhoseFeedsAllFailIsNotLeftBehind) {
  server.serve("/good", test::rss_document("Good", "http://127.0.0.1/", {}), "application/rss+xml");
  const std::string content =
      "<opml><body><outline text=\"Dead\"><outline xmlUrl=\"" + server.url("/missing") +
      "\"/></outline><outline text=\"Alive\"><outline xmlUrl=\"" + server.url("/good") +
      "\"/><outline xmlUrl=\"" + server.url("/missing") + "\"/></outline></body></opml>";
  auto target = test::fresh_database();
  const ImportResult result = import_opml(target, content, nullptr);
  EXPECT_EQ(result.imported, 1);
  EXPECT_EQ(result.errors.size(), 2u);
  EXPECT_EQ(test::query_text(*target, "SELECT group_concat(name) FROM categories"), "Alive");
}

TEST(OpmlImportLoop, TriesEveryUrlInTurnAndReportsRunningCounts) {
  std::vector<std::string> tried;
  const FeedAdder add = [&](const ImportUrl& found) -> Result<std::string> {
    const std::string& url = found.url;
    tried.push_back(url);
    if (url.empty() || url.find("bad") != std::string::npos)
      return make_error("Failed to fetch feed: refused");
    return "id-" + url;
  };
  std::vector<std::tuple<int, int, int>> events;
  // The sink records the running errors, imported and total counts after each URL.
  const ProgressSink sink = [&](const ImportProgress& p) {
    events.emplace_back(p.errors, p.imported, p.total);
  };

  const std::vector<std::string> urls = {"http://a/", "http://bad/", "", "http://a/", "http://bad2/"};
  std::vector<ImportUrl> found;
  for (const auto& url : urls) found.push_back({url, std::nullopt});
  // The trace is: a succeeds (0,1,5), bad fails (1,1,5), the empty URL fails (2,1,5), a succeeds
  // again as a duplicate (2,2,5), and bad2 fails (3,2,5).
  const ImportResult r = import_feed_urls(found, add, sink);
  EXPECT_EQ(tried, urls);  // duplicates and the empty value are tried too
  EXPECT_EQ(r.imported, 2);
  // Each error is the URL, ": " and the adder's message, so the empty URL gives a line that starts
  // with ": ".
  EXPECT_EQ(r.errors, (std::vector<std::string>{"http://bad/: Failed to fetch feed: refused",
                                                ": Failed to fetch feed: refused",
                                                "http://bad2/: Failed to fetch feed: refused"}));
  EXPECT_EQ(events,
            (std::vector<std::tuple<int, int, int>>{{0, 1, 5}, {1, 1, 5}, {2, 1, 5}, {2, 2, 5}, {3, 2, 5}}));

  events.clear();
  // With no URLs the sink is never called and both counts stay empty.
  const ImportResult none = import_feed_urls({}, add, sink);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(none.imported, 0);
  EXPECT_TRUE(none.errors.empty());
}

}  // namespace
}  // namespace quillpost::services
