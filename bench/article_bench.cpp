// Article extraction time and memory: each fixture page, a synthetic 1 MB news page and a page
// nested 100,000 deep, one extraction per iteration. Prints the median and maximum time (wall
// clock and process CPU) per page, then over all calls, and the process's peak resident memory.
// First, each in a child process of its own, the peak resident memory of one extraction and of two
// at once of real and hostile page shapes (ARTICLE_BENCH_PAGE adds a real page from a file,
// ARTICLE_BENCH_ONLY picks shapes by a part of their names, ARTICLE_BENCH_PEAKS_ONLY stops there).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/article/extract.h"
#include "platform/text/charset.h"
#include "support/fixture_file.h"

namespace {

struct Page {
  std::string name;
  std::string html;
};

// A fixture decoded as the service would decode it, given the charset its server would name.
std::string read_fixture(const std::string& name, std::string_view charset) {
  return quillpost::text::decode(quillpost::test::read_fixture("article/" + name), charset).text;
}

// A long article among the usual furniture of a news site, about 1 MB in all.
std::string synthetic_page() {
  std::string page = "<!DOCTYPE html><html><head><title>Synthetic</title></head><body>";
  page += "<nav class=\"menu\"><ul>";
  for (int i = 0; i < 200; ++i) page += "<li><a href=\"/section/" + std::to_string(i) + "\">Section</a></li>";
  page += "</ul></nav><div class=\"layout\"><main><article class=\"story\"><h1>Synthetic article</h1>";
  int paragraph = 0;
  while (page.size() < 800 * 1024) {
    page += "<p class=\"para\">Paragraph " + std::to_string(paragraph++) +
            " of the article, with a <a href=\"rel/" + std::to_string(paragraph) +
            "\">relative link</a>, some <em>emphasis</em>, and enough plain words to read like prose, "
            "going on about the harbour, the bridge, the weather and the people in the town.</p>";
    if (paragraph % 25 == 0)
      page += "<figure><img src=\"img/" + std::to_string(paragraph) + ".jpg\"></figure>";
  }
  page += "</article><section class=\"comments\">";
  while (page.size() < 1024 * 1024) page += "<div class=\"comment\"><p>A reader's comment, short.</p></div>";
  page += "</section></main><aside class=\"sidebar\">Most read</aside></div></body></html>";
  return page;
}

std::string deep_page() {
  std::string page;
  for (int i = 0; i < 100000; ++i) page += "<div>";
  page += "<p>Deep.</p>";
  for (int i = 0; i < 100000; ++i) page += "</div>";
  return page;
}

std::vector<Page>& pages() {
  static std::vector<Page> all = [] {
    std::vector<Page> list;
    const std::pair<const char*, const char*> fixtures[] = {{"news.html", "utf-8"},
                                                            {"links.html", ""},
                                                            {"short.html", ""},
                                                            {"no-text.html", ""},
                                                            {"windows-1252.html", "iso-8859-1"},
                                                            {"utf-16le-bom.html", "utf-8"}};
    for (const auto& [name, charset] : fixtures) list.push_back({name, read_fixture(name, charset)});
    list.push_back({"synthetic-1mb", synthetic_page()});
    list.push_back({"nested-100000", deep_page()});
    return list;
  }();
  return all;
}

struct Times {
  std::vector<double> wall_ms;
  std::vector<double> cpu_ms;  // the whole process's, so the extractor's helper threads count too
};

std::map<std::string, Times>& times() {
  static std::map<std::string, Times> all;
  return all;
}

double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void BM_ExtractArticle(benchmark::State& state) {
  const Page& page = pages()[state.range(0)];
  state.SetLabel(page.name);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    double cpu_start = process_cpu_ms();
    auto result = quillpost::article::extract_article(page.html, "https://news.example/2024/story.html");
    benchmark::DoNotOptimize(result);
    Times& t = times()[page.name];
    t.cpu_ms.push_back(process_cpu_ms() - cpu_start);
    t.wall_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_ExtractArticle)
    ->DenseRange(0, 7)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Runs `callers` extractions of `make_page()` at once (threads, each a page of its own) in a child
// process and prints the child's peak resident memory; the pages are built in the child, so they
// count too.
void print_peak(const std::string& name, const std::function<std::string()>& make_page, int callers) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<std::string> pages;
    for (int i = 0; i < callers; ++i) pages.push_back(make_page());
    std::vector<std::string> answers(callers);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
      threads.emplace_back([&, i] {
        auto result = quillpost::article::extract_article(pages[i], "https://news.example/2024/story.html");
        answers[i] = !result ? "error: " + result.error() : result->has_value() ? "article" : "page";
      });
    }
    for (std::thread& t : threads) t.join();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-40s %2d %8zu %9.0f", name.c_str(), callers, pages[0].size() / 1024, ms);
    std::fflush(stdout);
    std::fprintf(stderr, "  %s: %.120s\n", name.c_str(), answers[0].c_str());
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status))
    std::printf("%-40s %2d (ended by signal %d)", name.c_str(), callers, WTERMSIG(status));
  std::printf(" %8.1f\n", usage.ru_maxrss / 1024.0);
}

// `<span b0 ... b127>w</span>`, `count` times.
std::string attribute_heavy(std::size_t count) {
  std::string tag = "<span";
  for (int i = 0; i < 128; ++i) tag += " b" + std::to_string(i);
  return repeat(tag + ">w</span>", count);
}

// Formatting elements left open in a closed paragraph are rebuilt in every later one: the
// parser makes `open` x `paragraphs` elements from `open` + `paragraphs` tags.
std::string reopened_formatting(std::size_t open, std::size_t paragraphs) {
  std::string page = "<p>";
  for (std::size_t i = 0; i < open; ++i) page += "<b x" + std::to_string(i) + ">";
  return page + "</p>" + repeat("<p>x</p>", paragraphs);
}

// A long real page given by the environment (ARTICLE_BENCH_PAGE), decoded as UTF-8.
std::string real_page() {
  const char* path = std::getenv("ARTICLE_BENCH_PAGE");
  if (path == nullptr) return {};
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return quillpost::text::decode(bytes, "utf-8").text;
}

void print_extraction_peaks() {
  const std::string words = " words of an article long enough to keep, about the harbour and the bridge.";
  struct Shape {
    std::string name;
    std::function<std::string()> make;
  };
  std::vector<Shape> shapes = {
      {"a short page", [] { return std::string("<p>Short.</p>"); }},
      {"synthetic 1 MB news page", synthetic_page},
      {"<i>a</i> x 50,000", [] { return repeat("<i>a</i>", 50000); }},
      {"<p>text</p> x 50,000", [&] { return "<article>" + repeat("<p>" + words + "</p>", 49999); }},
      {"</br> x 1,600,000", [] { return repeat("</br>", 1600000); }},
      {"<span b0 ... b127>w</span> x 8,000", [] { return attribute_heavy(8000); }},
      {"<span b0 ... b127>w</span> x 49,990", [] { return attribute_heavy(49990); }},
      {"<svg> + 50,000 <g>", [] { return "<svg>" + repeat("<g>", 50000); }},
      {"8 MiB of plain text",
       [&] { return repeat(words, 8u * 1024 * 1024 / words.size() + 1).substr(0, 8u * 1024 * 1024); }},
      {"<i>a</i> x 500,000 (4 MB)", [] { return repeat("<i>a</i>", 500000); }},
      {"1,000 <b> reopened in 1,000 <p>", [] { return reopened_formatting(1000, 1000); }},
      {"300 <b> reopened in 300 <p>", [] { return reopened_formatting(300, 300); }},
      {"100 <b> reopened in 1,500 <p>", [] { return reopened_formatting(100, 1500); }},
      {"1,000 <p> of 128 nested <b x>",
       [] { return repeat("<p>" + repeat("<b x>", 128) + "x" + repeat("</b>", 128) + "</p>", 1000); }},
  };
  if (std::getenv("ARTICLE_BENCH_PAGE")) shapes.push_back({"real page (ARTICLE_BENCH_PAGE)", real_page});
  std::printf("%-40s %2s %8s %9s %8s\n", "extractions at once of", "n", "size kB", "ms", "peak MB");
  const char* only = std::getenv("ARTICLE_BENCH_ONLY");  // a part of the names to run
  for (const Shape& shape : shapes) {
    if (only && shape.name.find(only) == std::string::npos) continue;
    print_peak(shape.name, shape.make, 1);
    print_peak(shape.name, shape.make, 2);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  print_extraction_peaks();
  if (std::getenv("ARTICLE_BENCH_PEAKS_ONLY")) return 0;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  Times all;
  std::printf("\n%-20s %8s %10s %10s %10s %10s %6s\n", "page", "size kB", "median ms", "max ms", "cpu med",
              "cpu max", "calls");
  auto row = [](const char* name, std::size_t kb, const Times& t) {
    std::printf("%-20s %8zu %10.1f %10.1f %10.1f %10.1f %6zu\n", name, kb, median(t.wall_ms),
                *std::max_element(t.wall_ms.begin(), t.wall_ms.end()), median(t.cpu_ms),
                *std::max_element(t.cpu_ms.begin(), t.cpu_ms.end()), t.wall_ms.size());
  };
  for (const Page& page : pages()) {
    const Times& t = times()[page.name];
    if (t.wall_ms.empty()) continue;
    row(page.name.c_str(), page.html.size() / 1024, t);
    all.wall_ms.insert(all.wall_ms.end(), t.wall_ms.begin(), t.wall_ms.end());
    all.cpu_ms.insert(all.cpu_ms.end(), t.cpu_ms.begin(), t.cpu_ms.end());
  }
  if (!all.wall_ms.empty()) row("all calls", 0, all);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
