// Article extraction over pages given directly: the document URL test, pages that push the
// bounds, calls on several threads, and extractor children that misbehave.
#include "platform/article/extract.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/article/extractor_process.h"
#include "platform/html/clean_html.h"
#include "platform/text/charset.h"
#include "support/fixture_file.h"
#include "support/temp_dir.h"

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
#if !defined(__SANITIZE_ADDRESS__)  // whose budget this page reaches only past the time limit
    // Within the estimate, but the engine builds far more: the child passes its budget.
    {"ManySourceSetCandidates",
     "<article><p>" + words + "</p><img srcset=\"" + repeat("a.png 1x, ", 1960000) + "\"></article>",
     "Page too large to extract: extracting it takes more than " +
         std::to_string(kExtractorMemoryBudget >> 20) + " MB"},
#endif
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

// A process's parent, from /proc/<pid>/stat; 0 once it is gone.
pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // "pid (name) state ppid ...": the name may hold anything, so read after its last ")".
  const std::size_t close = line.rfind(')');
  char state = 0;
  int parent = 0;
  if (close == std::string::npos || std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2)
    return 0;
  return parent;
}

// Whether a child of this process has ended, all its threads included, without reaping it.
bool has_ended(pid_t child) {
  siginfo_t info{};
  return waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

// The processes whose parent is this one.
std::vector<pid_t> children_of_this_process() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid > 0 && parent_of(pid) == getpid()) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

TEST(ExtractorChildren, ACrashedChildIsOneErrorAndTheNextExtractionWorks) {
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // the children's aborts leave no files behind
  // The extractor's metadata pattern takes minutes over this page: the child is busy when it is
  // ended from outside, as a crash would end it.
  const std::string slow = "<html><head><meta property=\"" + std::string(200000, ' ') +
                           "x\" content=\"y\"></head><body>" + read_fixture("short.html") + "</body></html>";
  Result<std::optional<std::string>> answer = std::optional<std::string>();
  std::thread call([&] { answer = extract_article(slow, "https://news.example/"); });
  ASSERT_TRUE(eventually([] { return !children_of_this_process().empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // As a failed assertion ends it (the engine takes a SIGSEGV sent from outside for its own).
  for (pid_t child : children_of_this_process()) kill(child, SIGABRT);
  call.join();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Article extraction failed: the extractor ended by signal 6");

  // The child that was started to replace it is ended too, while it waits: the next page finds
  // it gone and gets a fresh one.
  ASSERT_TRUE(eventually([] { return !children_of_this_process().empty(); }));
  const std::vector<pid_t> idle = children_of_this_process();
  for (pid_t child : idle) kill(child, SIGABRT);
  ASSERT_TRUE(eventually([&] { return std::all_of(idle.begin(), idle.end(), has_ended); }));
  answer = extract_article(read_fixture("short.html"), "https://news.example/");
  ASSERT_TRUE(answer.ok()) << answer.error();
  ASSERT_TRUE(answer->has_value());
  EXPECT_NE((*answer)->find("The town library will be closed on Friday"), std::string::npos);
}

TEST(ExtractorChildren, MisbehavingProgramsAreOneErrorEachAndLeaveNoProcess) {
  const std::string extractor = QUILLPOST_BINARY_DIR "/src/extractor/quillpost-extract";
  struct Case {
    const char* name;
    ExtractorProgram program;
    std::size_t budget;
    std::chrono::milliseconds time;
    ChildOutcome::Kind kind;
    std::string failure;  // kFailed: its start
  };
  const std::chrono::milliseconds enough(20000);
  const Case cases[] = {
      {"Missing",
       {"/nonexistent/quillpost-extract", {"x"}},
       64u << 20,
       enough,
       ChildOutcome::Kind::kFailed,
       "cannot start /nonexistent/quillpost-extract: No such file or directory"},
      {"Garbage",
       {"/bin/echo", {"echo", "garbage"}},
       64u << 20,
       enough,
       ChildOutcome::Kind::kFailed,
       "the extractor's answer is malformed"},
      // A header that promises 100 bytes, then three.
      {"CutAnswer",
       {"/usr/bin/printf", {"printf", "QPX1A\\144\\0\\0\\0\\0\\0\\0\\0abc"}},
       64u << 20,
       enough,
       ChildOutcome::Kind::kFailed,
       "the extractor's answer is malformed"},
      {"Silent",
       {"/bin/true", {"true"}},
       64u << 20,
       enough,
       ChildOutcome::Kind::kFailed,
       "the extractor ended without an answer"},
      {"Crash",
       {"/bin/sh", {"sh", "-c", "kill -SEGV $$"}},
       64u << 20,
       enough,
       ChildOutcome::Kind::kFailed,
       "the extractor ended by signal 11"},
      {"ExitStatus",
       {"/bin/sh", {"sh", "-c", "exit 3"}},
       64u << 20,
       enough,
       ChildOutcome::Kind::kFailed,
       "the extractor ended with exit status 3"},
      // Neither reads its page nor answers: ended at the deadline.
      {"Hang",
       {"/bin/sleep", {"sleep", "60"}},
       64u << 20,
       std::chrono::milliseconds(300),
       ChildOutcome::Kind::kTimedOut,
       ""},
      {"OutgrowsItsBudget",
       {extractor, {"quillpost-extract"}},
       48u << 20,
       enough,
       ChildOutcome::Kind::kOverBudget,
       ""},
      {"Answers",
       {extractor, {"quillpost-extract"}},
       kExtractorMemoryBudget,
       enough,
       ChildOutcome::Kind::kAnswered,
       ""},
  };
  // Larger than a pipe holds, so that a child that never reads is written to while it hangs.
  const std::string page =
      read_fixture("news.html") + repeat("<p>Paragraph of the comments below.</p>", 40000);
  runtime::Clock& clock = runtime::system_clock();
  // Children of other pools (the program's spare) are no concern here.
  const std::vector<pid_t> before = children_of_this_process();
  for (const Case& c : cases) {
    ExtractorChildren children(c.program, c.budget, 0);
    const auto started = std::chrono::steady_clock::now();
    ChildOutcome outcome = children.run(page, "https://news.example/", clock, clock.now() + c.time);
    EXPECT_EQ(outcome.kind, c.kind) << c.name << ": " << outcome.failure;
    EXPECT_TRUE(outcome.failure.starts_with(c.failure)) << c.name << ": " << outcome.failure;
    if (c.kind == ChildOutcome::Kind::kAnswered) {
      ASSERT_TRUE(outcome.answer.ok()) << outcome.answer.error();
      EXPECT_TRUE(outcome.answer->has_value()) << c.name;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.name;
    EXPECT_EQ(children_of_this_process(), before) << c.name;
  }
}

TEST(ExtractorChildren, TheProgramIsFoundBesideTheInstalledOneOrInTheBuildTree) {
  test::TempDir root;
  for (const char* dir : {"/usr", "/usr/bin", "/usr/libexec", "/usr/libexec/quillpost", "/build",
                          "/build/tests", "/build/src", "/build/src/extractor", "/opt"})
    mkdir(root.file(dir).c_str(), 0755);
  auto make_file = [&](const std::string& path, mode_t mode) {
    std::ofstream(root.file(path)) << "#!/bin/true\n";
    chmod(root.file(path).c_str(), mode);
  };
  make_file("/usr/libexec/quillpost/quillpost-extract", 0755);
  make_file("/build/src/extractor/quillpost-extract", 0755);
  make_file("/opt/quillpost-extract", 0644);  // not executable
  const std::string from_bin = "../libexec/quillpost/quillpost-extract";
  const std::string build = root.file("/build");
  const std::string in_tree = root.file("/build/src/extractor/quillpost-extract");
  struct Case {
    std::string exe;
    std::string build_dir;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {root.file("/usr/bin/quillpost"), build, root.file("/usr/bin/../libexec/quillpost/quillpost-extract")},
      {root.file("/build/tests/a_test"), build, in_tree},
      // A build directory named like the start of another is not that one.
      {root.file("/build-other/a_test"), build, std::nullopt},
      {root.file("/opt/bin/quillpost"), build, std::nullopt},
      {root.file("/build/tests/a_test"), "", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find_extractor_program(c.exe, from_bin, c.build_dir, in_tree), c.found) << c.exe;
  EXPECT_EQ(find_extractor_program(root.file("/opt/quillpost"), "quillpost-extract", build, in_tree),
            std::nullopt);
}

}  // namespace
}  // namespace quillpost::article
