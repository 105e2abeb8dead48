// Article extraction over pages given directly: the document URL test, pages that push the
// bounds, and calls on several threads.
#include "platform/article/extract.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/html/clean_html.h"
#include "platform/text/charset.h"
#include "support/fixture_file.h"

namespace quillpost::article {
namespace {

std::string read_fixture(const std::string& name) { return test::read_fixture("article/" + name); }

std::string repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(DocumentUrl, AbsoluteByTheExtractorsTest) {
  struct Case {
    std::string url;
    bool absolute;
  };
  const Case cases[] = {
      {"https://news.example/a", true},
      {" \thttps://news.example/a\n ", true},
      {"x://y", true},
      {"git+ssh.v2-x://host", true},
      {"HTTP://HOST", true},
      {"https:news.example/a", false},
      {"news.example/a", false},
      {"/path/only", false},
      {"https://", false},
      {"  https://  ", false},
      {"https://a://", false},
      {"1http://host", false},
      {"ht_tp://host", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_absolute_document_url(c.url), c.absolute) << "'" << c.url << "'";
}

TEST(ExtractArticle, RejectsADocumentUrlThatIsNotAbsolute) {
  Result<std::optional<std::string>> result =
      extract_article(read_fixture("news.html"), "https:news.example/a");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Readability init error: the document URL must be absolute");
}

TEST(ExtractArticle, PageWithoutTextYieldsNoArticle) {
  for (const std::string& page : {std::string(), read_fixture("no-text.html"), std::string("\0\0\0", 3)}) {
    Result<std::optional<std::string>> result = extract_article(page, "https://news.example/");
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(result->has_value());
  }
}

TEST(ExtractArticle, InvalidUtf8IsReplacedNotLost) {
  std::string paragraph =
      "<p>" + repeat("Stones of the wall \xff\xfe lean inwards as they rise. ", 20) + "</p>";
  Result<std::optional<std::string>> result = extract_article(
      "<html><body><article>" + paragraph + "</article></body></html>", "https://a.example/\xff");
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->has_value());
  const std::string& html = **result;
  EXPECT_TRUE(text::is_valid_utf8(html));
  EXPECT_NE(html.find("Stones of the wall \ufffd\ufffd lean inwards"), std::string::npos) << html;
}

// The page reaches the extractor in ASCII with references; the article must carry the
// characters themselves, and text that merely reads like a reference must stay as it was.
TEST(ExtractArticle, CharactersOutsideAsciiComeBackUnchanged) {
  const std::string sentence =
      "Die Stra\u00dfe \u00fcber dem Hafen \u2014 \u201cquoted\u201d \U0001F600 \u65e5\u672c and &amp;#xE9; "
      "stays text. ";
  const std::string page = "<html><head><title>Caf\u00e9</title></head><body><article><p title=\"t\u00e9\">" +
                           repeat(sentence, 20) + "</p></article></body></html>";
  Result<std::optional<std::string>> result = extract_article(page, "https://a.example/");
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->has_value());
  const std::string& html = **result;
  EXPECT_NE(
      html.find("Die Stra\u00dfe \u00fcber dem Hafen \u2014 \u201cquoted\u201d \U0001F600 \u65e5\u672c and "
                "&amp;#xE9; stays text."),
      std::string::npos)
      << html;
  EXPECT_EQ(html.find("&#x"), std::string::npos) << html;
}

TEST(ExtractArticle, DeeplyNestedPagesAreAnswered) {
  // Far deeper than any real page: the nesting bound and the depth cap keep the work small.
  const std::string text = repeat("Deep text that is long enough to be an article. ", 20);
  for (const std::string& tag : {std::string("div"), std::string("span"), std::string("b")}) {
    std::string page =
        repeat("<" + tag + ">", 100000) + "<p>" + text + "</p>" + repeat("</" + tag + ">", 100000);
    Result<std::optional<std::string>> result = extract_article(page, "https://deep.example/");
    ASSERT_TRUE(result.ok()) << tag;
    ASSERT_TRUE(result->has_value()) << tag;
    EXPECT_NE((*result)->find("Deep text that is long enough"), std::string::npos) << tag;
  }
}

TEST(ExtractArticle, ConcurrentCallsEqualSequentialOnes) {
  const std::vector<std::string> pages = {read_fixture("news.html"), read_fixture("links.html"),
                                          read_fixture("short.html"), read_fixture("no-text.html")};
  const std::string url = "https://news.example/2024/story.html";
  auto extract_all = [&](std::vector<std::optional<std::string>>& out) {
    for (const std::string& page : pages) {
      Result<std::optional<std::string>> result = extract_article(page, url);
      out.push_back(result.ok() ? *result : std::optional<std::string>("error: " + result.error()));
    }
  };
  std::vector<std::optional<std::string>> sequential;
  extract_all(sequential);
  std::vector<std::optional<std::string>> first, second;
  std::thread a([&] { extract_all(first); });
  std::thread b([&] { extract_all(second); });
  a.join();
  b.join();
  EXPECT_EQ(first, sequential);
  EXPECT_EQ(second, sequential);
  EXPECT_TRUE(sequential[0].has_value());
}

// " a0 a1 a2 ...": distinct names, which the HTML5 parser keeps and compares with each other.
std::string attributes(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += " a" + std::to_string(i);
  return out;
}

// `<span b0 ... b127>w</span>`, `count` times.
std::string attribute_heavy(int count) { return repeat("<span" + attributes(128) + ">w</span>", count); }

// Formatting elements left open in a closed paragraph are rebuilt in every later paragraph: the
// parser makes `open` x `paragraphs` elements from `open` + `paragraphs` tags.
std::string reopened_formatting(int open, int paragraphs) {
  std::string page = "<p>";
  for (int i = 0; i < open; ++i) page += "<b x" + std::to_string(i) + ">";
  return page + "</p>" + repeat("<p>x</p>", paragraphs);
}

TEST(ExtractionBounds, PagesPastTheBudgetAreRefused) {
  struct Case {
    const char* name;
    std::string page;
    std::string error;  // its start; empty: answered (an article or none)
  };
  const std::string words = " words of an article long enough to keep, about the harbour and the bridge.";
  const std::string paragraph =
      "<p>" + repeat("Words of a paragraph that reads like an article. ", 4) + "</p>";
  const Case cases[] = {
      // The parser makes a br element of every "</br>": 1,600,000 of them from no start tag.
      {"EndTagsTheParserMakesElements", repeat("</br>", 1600000),
       "Page too large to extract: 1600000 elements, 0 text runs, 0 attributes"},
      {"EmptyParagraphsFromEndTags", repeat("</p>", 400000), "Page too large to extract: 400000 elements"},
      {"AttributeHeavy", attribute_heavy(8000),
       "Page too large to extract: 8000 elements, 8000 text runs, "
       "1024000 attributes"},
      {"AttributeHeavyAndLarge", attribute_heavy(49990), "Page too large to extract: 49990 elements"},
      {"ElementsPastTheBudget", repeat("<i>a</i>", 100000), "Page too large to extract: 100000 elements"},
      // Elements deep in the tree cost the extractor more: 129,000 here are too many.
      {"DeeplyNestedParagraphs",
       repeat("<p>" + repeat("<b x>", 128) + "x" + repeat("</b>", 128) + "</p>", 1000),
       "Page too large to extract: 129000 elements"},
      {"TextPastTheBudget", "<p>" + std::string(24u << 20, 'x') + "</p>", "Page too large to extract: "},
      // Few tags, but a tree far past what they show: refused while the parser builds it...
      {"TreeFarPastTheMarkup", reopened_formatting(1000, 1000),
       "Page too large to extract: its parsed tree takes more than"},
      // ... or once the tree is measured.
      {"TreePastTheMarkup", reopened_formatting(100, 1500),
       "Page too large to extract: 151604 elements, 1500 text runs"},
      {"ElementsWithinTheBudget", repeat("<i>a</i>", 50000), ""},
      {"TextWithinTheBudget", "<article>" + repeat(words, (8u << 20) / words.size()) + "</article>", ""},
      {"ManyFormattingElementsReopenedFewTimes", reopened_formatting(20, 200) + repeat(paragraph, 12), ""},
      // 200,000 attributes on one element: the parser is given the first few only.
      {"ManyAttributes", "<article" + attributes(200000) + ">" + repeat(paragraph, 12) + "</article>", ""},
  };
  for (const Case& c : cases) {
    Result<std::optional<std::string>> result = extract_article(c.page, "https://big.example/");
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << c.name << ": " << result.error();
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
    }
  }
}

TEST(ExtractionBounds, RealPagesAreMeasuredAsTheyAre) {
  // The measure before the parse and the one of the tree agree closely on ordinary markup, so a
  // page is not refused by one and taken by the other.
  const std::string page = read_fixture("news.html");
  const html::MarkupSize before = html::bound_markup(page).size;
  std::optional<html::CleanMarkup> tree = html::clean_bounded_html(
      page, html::kCleanMaxDepth, html::Characters::kAsciiReferences, kMaxParseTreeBytes);
  ASSERT_TRUE(tree.has_value());
  const double ratio = static_cast<double>(extraction_memory(tree->size)) / extraction_memory(before);
  EXPECT_GT(ratio, 0.7);
  EXPECT_LT(ratio, 1.3);
}

// Polls until `done` holds; the bound only keeps a broken build from hanging.
template <typename Condition>
bool eventually(Condition done) {
  for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST(ExtractionBounds, WaitingCallsRunNewestFirst) {
  ExtractionQueue& queue = extraction_queue();
  ASSERT_EQ(queue.in_use(), 0u);
  runtime::Clock& clock = runtime::system_clock();
  const runtime::TimePoint later = clock.now() + std::chrono::hours(1);
  // Every slot held, as by long extractions.
  for (std::size_t i = 0; i < kMaxConcurrentExtractions; ++i)
    ASSERT_TRUE(queue.acquire(queue.take_number(), clock, later));

  const std::string page = read_fixture("short.html");
  std::mutex mutex;
  std::vector<int> finished;
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back([&, i] {
      Result<std::optional<std::string>> result = extract_article(page, "https://news.example/");
      EXPECT_TRUE(result.ok() && result->has_value()) << i;
      std::lock_guard lock(mutex);
      finished.push_back(i);
    });
    // Queued before the next one starts, so that the order of the calls is known.
    ASSERT_TRUE(eventually([&] { return queue.waiting() == static_cast<std::size_t>(i + 1); }));
  }
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(finished.empty());
  }
  // One slot free: the waiting calls run one after another, the latest first.
  queue.release();
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(finished, (std::vector<int>{2, 1, 0}));
  queue.release();
  EXPECT_EQ(queue.in_use(), 0u);
}

}  // namespace
}  // namespace quillpost::article
