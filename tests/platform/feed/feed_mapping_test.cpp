// Parse and map small documents written for one rule each: link choice, the site address, times,
// content, author, every thumbnail branch, repaired documents, and refused entities.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/feed/model.h"
#include "platform/feed/parsed_feed.h"
#include "platform/feed/xml_tree.h"

namespace quillpost::feed {
namespace {

using nlohmann::json;

// Reads from the fixtures directory in binary; a missing fixture yields an empty string.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUILLPOST_FIXTURES_DIR) + "/feeds/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Unlike the corpus test, values are kept exactly, with no trimming.
json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// nlohmann::json objects keep their keys sorted, so the dump does not depend on the order the keys
// are inserted in.
json to_json(const ParsedFeed& f) {
  json entries = json::array();
  for (const auto& e : f.entries) {
    entries.push_back({{"title", opt(e.title)},
                       {"url", opt(e.url)},
                       {"content", opt(e.content)},
                       {"author", opt(e.author)},
                       {"published_at", e.published_at ? json(*e.published_at) : json(nullptr)},
                       {"thumbnail", opt(e.thumbnail)}});
  }
  return {{"title", opt(f.title)},
          {"description", opt(f.description)},
          {"site_url", f.site_url},
          {"entries", entries}};
}

// The same fixture may appear with several requested URLs to exercise how site_url is derived from
// that address.
struct MappingCase {
  const char* fixture;
  const char* requested_url;
  const char*
      expected;  // the mapped record; entries as [title, url, content, author, published_at, thumbnail]
};

// Turns each six-element entry array into an object with named keys at positions 0 to 5; other
// top-level keys are copied as written.
json expand(const json& compact) {
  json out = compact;
  out["entries"] = json::array();
  for (const auto& e : compact["entries"]) {
    out["entries"].push_back({{"title", e[0]},
                              {"url", e[1]},
                              {"content", e[2]},
                              {"author", e[3]},
                              {"published_at", e[4]},
                              {"thumbnail", e[5]}});
  }
  return out;
}

const MappingCase kCases[] = {
    {"atom_links.xml", "https://blog.example/atom.xml", R"({
      "title": "Links and times", "description": "<b>bold</b> subtitle", "site_url": "https://blog.example/",
      "entries": [
        ["Exact rel", "https://blog.example/related", "<p>Body</p>", "First Author", 1071340202, null],
        ["Alternate wins", "https://blog.example/2", "", "", 1071336602, null],
        ["Empty href", "", null, null, -14182940, "https://blog.example/from-summary.png"],
        ["Video", null, "Said in the video", null, null, null],
        ["An xhtml title", null, "<p>Para <img src=\"pic.png\"/></p>", null, null,
         "https://blog.example/pic.png"]]})"},
    {"atom_self_only.xml", "https://blog.example/atom.xml",
     R"({"title": "Self only", "description": null, "site_url": "https://blog.example/atom.xml", "entries": []})"},
    {"atom_empty_href.xml", "https://blog.example/atom.xml",
     R"({"title": null, "description": null, "site_url": "", "entries": []})"},
    {"rss_no_link.xml", "https://EXAMPLE.com:8443/path/feed?x=1#top",
     R"({"title": "No channel link", "description": "Only an atom:link, which is no feed link",
         "site_url": "https://example.com", "entries": []})"},
    {"rss_no_link.xml", "http://B\u00fccher.example/feed",
     R"({"title": "No channel link", "description": "Only an atom:link, which is no feed link",
         "site_url": "http://xn--bcher-kva.example", "entries": []})"},
    {"rss_no_link.xml", "http://[2001:DB8::1]:8080/feed",
     R"({"title": "No channel link", "description": "Only an atom:link, which is no feed link",
         "site_url": "http://[2001:db8::1]", "entries": []})"},
    {"rss_no_link.xml", "not a url",
     R"({"title": "No channel link", "description": "Only an atom:link, which is no feed link",
         "site_url": "", "entries": []})"},
    {"rss_thumbnails.xml", "https://blog.example/feed.xml", R"({
      "title": "Thumbnails", "description": null, "site_url": "https://blog.example/",
      "entries": [
        ["media thumbnail", null, null, null, null, "https://media.example/t1.jpg"],
        ["first object has a content item without url", null, null, null, null,
         "https://media.example/second-object.jpg"],
        ["image media content, serialised", null, null, null, null, "http://pics.example.com/"],
        ["audio enclosure is no picture", null, null, null, null, null],
        ["image enclosure", null, null, null, null, "https://media.example/a%20b/cover.png"],
        ["untyped enclosure with an image path", null, null, null, null,
         "https://media.example/photo.JPG?size=large"],
        ["untyped video, then the content image", "https://blog.example/posts/7",
         "<p>Text <img src=\"https://blog.example/in-content.png\"></p>", null, null,
         "https://blog.example/in-content.png"],
        ["first img without src", null, "<IMG alt=\"no source\"><img src=\"https://blog.example/later.png\">",
         null, null, null],
        ["relative img in the summary", "/posts/1", null, null, null, "https://blog.example/posts/pics/a.png"],
        ["relative img without a link", null, "<div><img src=\"/img/b.png\"></div>", null, null,
         "https://blog.example/img/b.png"],
        ["absolute img with an entity", null, null, "Dee Creator", null, "https://cdn.example/a.png?x=1&y=2"],
        ["only the first media item may answer", null, null, null, null, null],
        ["video group first, loose thumbnail after", null, null, null, -14182940,
         "https://media.example/loose.jpg"],
        ["an img in a comment is no img", null,
         "<!-- <img src=\"commented.png\"> --><p><img src=\"https://blog.example/real.png\"></p>", null, null,
         "https://blog.example/real.png"]]})"},
    // An empty src resolved would be the entry's own page, which is no picture.
    {"rss_img_empty_src.xml", "https://blog.example/feed.xml", R"({
      "title": "Empty src", "description": null, "site_url": "https://blog.example/",
      "entries": [
        ["an empty src is an empty thumbnail, not the entry's own address", "https://blog.example/posts/9",
         "<p><img src=\"\"><img src=\"https://blog.example/later.png\"></p>", null, null, ""],
        ["white space only, from the feed address", null, null, null, null, "  "]]})"},
    {"json_feed.json", "https://json.example/feed.json", R"({
      "title": "JSON", "description": "A JSON Feed", "site_url": "https://json.example/",
      "entries": [
        ["Both urls", "https://json.example/1", "<p>html</p>", "Item Author", 1577934245, null],
        [null, "https://elsewhere.example/2", "only text", "Feed Author", -1, "https://json.example/cover.webp"],
        [null, null, null, "Old Style", null, "https://json.example/rel.png"]]})"},
    // Not well-formed, but clearly feeds: repaired and read.
    {"rss_broken.xml", "https://broken.example/feed", R"({
      "title": "Tom & Jerry\u00a0caf\u00e1 &unknown; & \u00e9", "description": null,
      "site_url": "https://broken.example/?a=1&b=2",
      "entries": [["Caf\u00e9 AT&T", null, null, null, null, null]]})"},
    {"atom_blank_line.xml", "https://atom.example/feed", R"({
      "title": "Blank line first", "description": null, "site_url": "https://atom.example",
      "entries": [["One", null, null, null, 1704164645, null]]})"},
    // Text that is not the UTF-8 it claims: legacy bytes read as windows-1252, a stray byte replaced.
    {"rss_latin1_undeclared.xml", "https://latin.example/feed",
     R"({"title": "Caf\u00e9 cr\u00e8me \u201cquoted\u201d", "description": null, "site_url": "https://latin.example/",
         "entries": []})"},
    {"rss_bad_utf8_byte.xml", "https://mixed.example/feed",
     R"({"title": "Caf\u00e9 \ufffd ok", "description": null, "site_url": "https://mixed.example/", "entries": []})"},
    // HTML written as elements into RSS fields is the post's markup; references to C1 controls are
    // the windows-1252 characters, as in HTML.
    {"rss_markup_fields.xml", "https://markup.example/feed", R"({
      "title": "It\u2019s \u20ac5 off", "description": null, "site_url": "https://markup.example/",
      "entries": [
        ["Markup as elements", "https://markup.example/1",
         "<p>Hello <b>bold</b> <a href=\"http://x.test/\">link</a></p>", null, null, null],
        ["A picture in the description", null, null, null, null, "https://markup.example/p.png"],
        ["It\u2019s here, \u20ac5 off", null, "It\u2019s \u20ac5 &#147;quoted&#148;", null, null, null]]})"},
    // An external DTD is not loaded; the HTML entities it would define are still known.
    {"rss_091_dtd.xml", "http://dtd.example/rss",
     R"({"title": "Caf\u00e9 \u2014 &madeup;", "description": "The DTD is never fetched",
         "site_url": "http://dtd.example/", "entries": []})"},
    // External entities are never loaded; internal ones are.
    {"rss_xxe.xml", "https://xxe.example/feed",
     R"({"title": "[][][inside]", "description": null, "site_url": "https://xxe.example/", "entries": []})"},
};

// Comparing pretty-printed text shows a mismatch as a readable diff; a case that fails to parse
// stops the whole table.
TEST(FeedMapping, Table) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.fixture) + " from " + c.requested_url);
    auto parsed = parse_feed(fixture(c.fixture));
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(to_json(map_feed(*parsed, c.requested_url)).dump(2), expand(json::parse(c.expected)).dump(2));
  }
}

// The declared &nbsp; stays as a reference and the undeclared &copy; becomes &#169;. Everything
// inside CDATA, its & included, is left alone, while the bare & after it becomes &amp;.
TEST(FeedParse, RepairKeepsCdataAndDeclaredEntities) {
  const std::string in = "<!DOCTYPE x [<!ENTITY nbsp \"&#160;\">]><x>&nbsp;&copy;<![CDATA[&copy; & ]]>&</x>";
  EXPECT_EQ(xml::repair(in),
            "<!DOCTYPE x [<!ENTITY nbsp \"&#160;\">]><x>&nbsp;&#169;<![CDATA[&copy; & ]]>&amp;</x>");
}

// Either outcome passes: the document is refused, or the title and description together come to at
// most 8 << 20 (8,388,608) bytes, with an absent field counted as zero.
TEST(FeedParse, EntityExpansionIsBounded) {
  auto parsed = parse_feed(fixture("rss_billion_laughs.xml"));
  if (!parsed.ok()) return;  // refusing the document outright is fine too
  const std::size_t produced = parsed->title.value_or("").size() + parsed->description.value_or("").size();
  EXPECT_LE(produced, std::size_t{8} << 20);
}

// Deeply nested markup makes an HTML5 tree quadratic to build and deep to free; the picture must
// still be found, without either.
TEST(FeedMapping, PathologicalNestingBeforeThePicture) {
  // 300,000 nested div openings sit before the only img, so the thumbnail comes from the content
  // alone.
  Entry e;
  std::string html;
  for (int i = 0; i < 300000; ++i) html += "<div>";
  html += "<img src=\"https://deep.example/p.png\">";
  e.content = Content{html};
  EXPECT_EQ(extract_thumbnail(e, nullptr), "https://deep.example/p.png");
}

TEST(FeedParse, DocumentsWithoutAFeedRootFail) {
  // Each pair is a body and a substring its error must contain; an empty reason is found at
  // position 0 of any message, so those rows only require a non-empty error.
  const std::pair<const char*, const char*> cases[] = {
      {"<!DOCTYPE html><html><head><title>Not Found</title></head><body><p>404</p></body></html>",
       "not a feed"},
      {"<html><body>unclosed <b>tags & more", "not a feed"},
      {"<?xml version=\"1.0\"?><opml version=\"2.0\"><body/></opml>", "not a feed"},
      {"{\"hello\": 1}", "not a feed"},
      {"{\"version\": \"https://jsonfeed.org/version/1\", ", "not a feed"},
      {"", ""},
      {"plain text", ""},
  };
  for (const auto& [body, reason] : cases) {
    auto parsed = parse_feed(body);
    ASSERT_FALSE(parsed.ok()) << body;
    // Checked separately because the find on the next line accepts an empty error when the reason
    // is empty.
    EXPECT_FALSE(parsed.error().empty()) << body;
    EXPECT_NE(parsed.error().find(reason), std::string::npos) << body << " -> " << parsed.error();
  }
}

}  // namespace
}  // namespace quillpost::feed
