// Parse and map every document of the shared feed corpus and compare with its reviewed record.
// Titles, descriptions, authors and contents are compared trimmed (the corpus README says how the
// records were made); everything else exactly. Beside it, the floor every repair must keep: never
// fewer items than libxml2's plain recovery reads from the same bytes.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/feed/model.h"
#include "platform/feed/parsed_feed.h"
#include "platform/feed/readers.h"
#include "platform/feed/sloppy_feeds.h"

namespace quillpost::feed {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every corpus document is mapped as if fetched from this one address, so anything the mapping
// derives from the requested address comes out the same for every record.
constexpr const char* kRequestedUrl = "https://example.test/feed.xml";

// Values where our reading legitimately differs from the record, each with its reason.
struct Reviewed {
  // File name with its extension, such as "rss_2.0_spec_1.xml", matched against the name the test
  // builds from the record's stem.
  const char* fixture;
  // Path in the form the compare lambda builds, such as "entries[0].content" or "title".
  const char* field;
  const char* reason;
};
// Each pair listed here may differ from its record without failing, but it must still differ, or
// the staleness check at the end of MatchesReviewedRecords fails.
const Reviewed kReviewed[] = {
    {"atom_example_1.xml", "entries[0].content",
     "xhtml content: the wrapping <div> belongs to the construct, so our body starts inside it"},
    {"atom_example_7.xml", "entries[0].content", "xhtml content without the wrapping <div>, as above"},
    {"rss_2.0_matrix.xml", "entries[0].content",
     "an empty <content:encoded/> is an empty body (\"\"), not an absent one"},
    {"jsonfeed_elastic_1.1.json", "entries[0].author",
     "the item has both: JSON Feed 1.1's \"authors\" replaces the deprecated \"author\""},
    {"rss_2.0_spec_1.xml", "entries[0].url", "no <link>: the permalink guid is the item's address"},
    {"rss_2.0_spec_1.xml", "entries[1].url", "no <link>: the permalink guid is the item's address"},
};

// Read in binary so the parser sees the bytes exactly as stored; a file that cannot be opened
// gives an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Strips only space, tab, CR and LF from both ends, so "  a b\n" becomes "a b"; an empty or
// all-blank string becomes "".
std::string trim(const std::string& s) {
  const char* ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// An absent value becomes JSON null, so absent and empty ("") stay distinct, which the
// rss_2.0_matrix entry in kReviewed depends on.
json text_value(const std::optional<std::string>& v, bool trimmed) {
  if (!v) return nullptr;
  return trimmed ? trim(*v) : *v;
}

// Title, description, and entry title, content and author are trimmed; url, thumbnail and site_url
// are kept byte for byte, and published_at stays a number or null.
json to_json(const ParsedFeed& f) {
  json out{{"title", text_value(f.title, true)},
           {"description", text_value(f.description, true)},
           {"site_url", f.site_url},
           {"entries", json::array()}};
  for (const auto& e : f.entries) {
    out["entries"].push_back({{"title", text_value(e.title, true)},
                              {"url", text_value(e.url, false)},
                              {"content", text_value(e.content, true)},
                              {"author", text_value(e.author, true)},
                              {"published_at", e.published_at ? json(*e.published_at) : json(nullptr)},
                              {"thumbnail", text_value(e.thumbnail, false)}});
  }
  return out;
}

// Trims the same keys as to_json so both sides are compared alike; the record is taken by value
// and the copy is edited, and non-string values such as null are left as they are.
json trimmed_record(json expected) {
  for (const char* k : {"title", "description"}) {
    if (expected[k].is_string()) expected[k] = trim(expected[k].get<std::string>());
  }
  for (auto& e : expected["entries"]) {
    for (const char* k : {"title", "content", "author"}) {
      if (e[k].is_string()) e[k] = trim(e[k].get<std::string>());
    }
  }
  return expected;
}

TEST(FeedCorpus, MatchesReviewedRecords) {
  // Without the corpus directory the test is skipped rather than failed.
  const fs::path dir = fs::path(QUILLPOST_CORPUS_DIR) / "feeds";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::set<std::pair<std::string, std::string>> reviewed;
  for (const auto& r : kReviewed) reviewed.insert({r.fixture, r.field});
  std::set<std::pair<std::string, std::string>> differed;

  int documents = 0;
  // Each record file drives one document; files that do not end in ".expected.json" are passed
  // over.
  for (const auto& item : fs::directory_iterator(dir)) {
    const std::string name = item.path().filename().string();
    // The length check also skips a file named exactly ".expected.json", which has no stem.
    const std::string suffix = ".expected.json";
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string stem = name.substr(0, name.size() - suffix.size());
    fs::path doc = dir / (stem + ".xml");
    // The ".json" path is used without checking that it exists.
    if (!fs::exists(doc)) doc = dir / (stem + ".json");
    const std::string fixture = doc.filename().string();
    SCOPED_TRACE(fixture);
    ++documents;

    const json expected = trimmed_record(json::parse(read_file(item.path())));
    auto parsed = parse_feed(read_file(doc));
    // An ASSERT failure returns from the test body, so the remaining documents go unchecked.
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const json actual = to_json(map_feed(*parsed, kRequestedUrl));

    // A field that is not reviewed must match exactly; a reviewed one never fails here and is only
    // noted when it differs.
    auto compare = [&](const std::string& field, const json& a, const json& e) {
      if (!reviewed.count({fixture, field})) {
        EXPECT_EQ(a, e) << field;
      } else if (a != e) {
        differed.insert({fixture, field});
      }
    };
    for (const char* k : {"title", "description", "site_url"}) compare(k, actual[k], expected[k]);
    // The per-entry loop indexes both arrays with the same i, so the counts must agree first.
    ASSERT_EQ(actual["entries"].size(), expected["entries"].size());
    for (std::size_t i = 0; i < actual["entries"].size(); ++i) {
      for (const char* k : {"title", "url", "content", "author", "published_at", "thumbnail"}) {
        compare("entries[" + std::to_string(i) + "]." + k, actual["entries"][i][k],
                expected["entries"][i][k]);
      }
    }
  }
  // Makes a directory holding no records fail instead of passing silently.
  EXPECT_GT(documents, 0);
  // A reviewed difference that no longer differs is stale: drop it from the list.
  for (const auto& r : reviewed)
    EXPECT_TRUE(differed.count(r)) << r.first << " " << r.second << " now matches";
}

// The items libxml2's recovery reads from the bytes as they are, without any repair of ours.
std::size_t items_of_plain_recovery(const std::string& bytes) {
  // Recover mode with network access off and error and warning output suppressed; the size is
  // narrowed to int for libxml2.
  xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                              XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // Bytes that libxml2 cannot turn into any document set a floor of zero.
  if (!doc) return 0;
  std::size_t items = 0;
  const xmlNode* root = xmlDocGetRootElement(doc);
  // The limit 8u << 20 is 8,388,608, the same figure EntityExpansionIsBounded uses to bound the
  // produced text.
  xml::TextReader text(8u << 20, true);
  if (root && is_rss_root(root)) items = read_rss(root, text).entries.size();
  // If both root checks accept the root, the Atom count is the one kept.
  if (root && is_atom_root(root)) items = read_atom(root, text).entries.size();
  xmlFreeDoc(doc);
  return items;
}

// Collects the .xml files of the corpus and fixture directories, skipping a directory that is
// missing, plus generated sloppy documents.
TEST(FeedCorpus, NeverFewerItemsThanPlainRecovery) {
  std::vector<std::pair<std::string, std::string>> documents;  // name, bytes
  for (const fs::path& dir :
       {fs::path(QUILLPOST_CORPUS_DIR) / "feeds", fs::path(QUILLPOST_FIXTURES_DIR) / "feeds"}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& item : fs::directory_iterator(dir)) {
      if (item.path().extension() == ".xml")
        documents.emplace_back(item.path().string(), read_file(item.path()));
    }
  }
  // Each shape is written in three formats with the sloppiness at item index 0, 2 or 4; the name
  // counts from one, so index 2 reads "item 3".
  for (const auto& shape : test::sloppy_shapes()) {
    for (const auto format : {test::FeedFormat::Rss2, test::FeedFormat::Rdf, test::FeedFormat::Atom}) {
      for (const std::size_t sloppy : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
        documents.emplace_back(std::string(shape.name) + ", " + test::format_name(format) + ", item " +
                                   std::to_string(sloppy + 1),
                               test::sloppy_document(shape, format, sloppy));
      }
    }
  }
  for (const auto& [name, bytes] : documents) {
    SCOPED_TRACE(name);
    const std::size_t floor = items_of_plain_recovery(bytes);
    auto parsed = parse_feed(bytes);
    // A document that plain recovery reads nothing from sets no requirement, and our parser may
    // even refuse it.
    if (floor == 0) continue;
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_GE(parsed->entries.size(), floor);
  }
}

}  // namespace
}  // namespace quillpost::feed
