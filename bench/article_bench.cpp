// Article extraction time and memory: each fixture page, a synthetic 1 MB news page and a page
// nested 100,000 deep, one extraction per iteration. Prints the median and maximum time (wall
// clock, and CPU of the process and of the extractor children it reaped) per page, then over all
// calls, and the process's peak resident memory. First, each in a process of its own, one
// extraction and two at once of real and hostile page shapes: the answer, the time, the peak
// resident memory of that process (the program's side, page included) and the largest of its
// extractor children (ARTICLE_BENCH_PAGE adds a real page from a file, ARTICLE_BENCH_ONLY picks
// shapes by a part of their names, ARTICLE_BENCH_PEAKS_ONLY stops there).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/article/extract.h"
#include "platform/text/charset.h"
#include "support/fixture_file.h"

extern char** environ;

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

double cpu_ms(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The extractor children of this process that are still there (kept for the next page).
std::vector<pid_t> living_children() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("PPid:")) {
        if (std::atol(line.c_str() + 5) == getpid()) found.push_back(pid);
        break;
      }
    }
  }
  closedir(proc);
  return found;
}

// A field of /proc/<pid>/status, in kB.
long status_kb(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
  }
  return 0;
}

// The CPU a process has used so far, from /proc/<pid>/stat.
double stat_cpu_ms(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::atof(field.c_str());
  }
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// This process's CPU and that of its extractor children, reaped or still there.
double process_cpu_ms() {
  double ms = cpu_ms(RUSAGE_SELF) + cpu_ms(RUSAGE_CHILDREN);
  for (pid_t child : living_children()) ms += stat_cpu_ms(child);
  return ms;
}

// The largest peak resident size, in kB, of this process's extractor children.
long children_peak_kb() {
  rusage reaped{};
  getrusage(RUSAGE_CHILDREN, &reaped);
  long peak = reaped.ru_maxrss;
  for (pid_t child : living_children()) peak = std::max(peak, status_kb(child, "VmHWM:"));
  return peak;
}

void BM_ExtractArticle(benchmark::State& state) {
  const Page& page = pages()[state.range(0)];
  state.SetLabel(page.name);
  for (auto _ : state) {
    // The CPU figures look through /proc, which the wall clock does not count.
    const double cpu_start = process_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    auto result = quillpost::article::extract_article(page.html, "https://news.example/2024/story.html");
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(result);
    Times& t = times()[page.name];
    t.cpu_ms.push_back(process_cpu_ms() - cpu_start);
    t.wall_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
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

struct Shape {
  std::string name;
  std::function<std::string()> make;
};

std::vector<Shape> extraction_shapes() {
  static const std::string words =
      " words of an article long enough to keep, about the harbour and the bridge.";
  std::vector<Shape> shapes = {
      {"a short page", [] { return std::string("<p>Short.</p>"); }},
      {"synthetic 1 MB news page", synthetic_page},
      {"<i>a</i> x 50,000", [] { return repeat("<i>a</i>", 50000); }},
      {"<p>text</p> x 50,000", [] { return "<article>" + repeat("<p>" + words + "</p>", 49999); }},
      {"</br> x 1,600,000", [] { return repeat("</br>", 1600000); }},
      {"<span b0 ... b127>w</span> x 8,000", [] { return attribute_heavy(8000); }},
      {"<span b0 ... b127>w</span> x 49,990", [] { return attribute_heavy(49990); }},
      {"<svg> + 50,000 <g>", [] { return "<svg>" + repeat("<g>", 50000); }},
      {"8 MiB of plain text",
       [] { return repeat(words, 8u * 1024 * 1024 / words.size() + 1).substr(0, 8u * 1024 * 1024); }},
      {"<i>a</i> x 500,000 (4 MB)", [] { return repeat("<i>a</i>", 500000); }},
      {"1,000 <b> reopened in 1,000 <p>", [] { return reopened_formatting(1000, 1000); }},
      {"300 <b> reopened in 300 <p>", [] { return reopened_formatting(300, 300); }},
      {"100 <b> reopened in 1,500 <p>", [] { return reopened_formatting(100, 1500); }},
      {"1,000 <p> of 128 nested <b x>",
       [] { return repeat("<p>" + repeat("<b x>", 128) + "x" + repeat("</b>", 128) + "</p>", 1000); }},
      // Shapes whose estimate stays under the bound while the engine builds far more.
      {"<img srcset> of 1,960,000 candidates",
       [] { return "<article><p>" + words + "</p><img srcset=\"" + repeat("a.png 1x, ", 1960000) + "\">"; }},
      {"style=\"a:b;\" x 5,000,000", [] { return "<p style=\"" + repeat("a:b;", 5000000) + "\">" + words; }},
      {"<svg> of 73,706 <g><path/></g>",
       [] { return "<svg>" + repeat("<g><path d=\"M0 0\"/></g>", 73706) + "</svg>"; }},
      {"&#x4E00; x 2,700,000", [] { return "<p>" + repeat("&#x4E00;", 2700000) + "</p>"; }},
      {"&amp; x 4,300,000", [] { return "<p>" + repeat("&amp;", 4300000) + "</p>"; }},
      {"20 <a> left open, 37,755 blocks", [] { return repeat("<a>", 20) + repeat("<div>x</div>", 37755); }},
      // Regular expressions of the extractor that backtrack for minutes: the time limit ends them.
      {"<meta property> of 200,000 spaces",
       [] {
         return "<html><head><meta property=\"" + std::string(200000, ' ') +
                "x\" content=\"y\"></head><body><p>" + words + "</p></body></html>";
       }},
      {"lazy image \".jpg\" x 120,000",
       [] { return "<p>" + words + "</p><img data-src=\"" + repeat(".jpg", 120000) + " x\">"; }},
  };
  if (std::getenv("ARTICLE_BENCH_PAGE")) shapes.push_back({"real page (ARTICLE_BENCH_PAGE)", real_page});
  return shapes;
}

// Runs `callers` extractions of one shape at once (threads, each a page of its own) and prints
// this process's peak resident memory while they run, its pages included, and the largest peak
// of its extractor children.
void run_shape(const Shape& shape, int callers) {
  std::vector<std::string> pages;
  for (int i = 0; i < callers; ++i) pages.push_back(shape.make());
  std::vector<std::string> answers(callers);
  // The peak from here on, pages included: building them takes copies the program never makes.
  std::ofstream("/proc/self/clear_refs") << "5";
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
  std::printf("%-44s %2d %8zu %9.0f %-18.18s %8.1f %8.1f\n", shape.name.c_str(), callers,
              pages[0].size() / 1024, ms, answers[0].c_str(), status_kb(getpid(), "VmHWM:") / 1024.0,
              children_peak_kb() / 1024.0);
  std::fprintf(stderr, "  %s: %.160s\n", shape.name.c_str(), answers[0].c_str());
}

// Each shape in a fresh process of this program (ARTICLE_BENCH_SHAPE, ARTICLE_BENCH_CALLERS), so
// that no peak carries another's.
void print_extraction_peaks() {
  const std::vector<Shape> shapes = extraction_shapes();
  std::printf("%-44s %2s %8s %9s %-18s %8s %8s\n", "extractions at once of", "n", "size kB", "ms", "answer",
              "prog MB", "child MB");
  std::fflush(stdout);
  const char* only = std::getenv("ARTICLE_BENCH_ONLY");  // a part of the names to run
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (only && shapes[i].name.find(only) == std::string::npos) continue;
    for (int callers : {1, 2}) {
      std::vector<std::string> env;
      for (char** e = environ; *e; ++e) env.emplace_back(*e);
      env.push_back("ARTICLE_BENCH_SHAPE=" + std::to_string(i));
      env.push_back("ARTICLE_BENCH_CALLERS=" + std::to_string(callers));
      std::vector<char*> envp;
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      char name[] = "article_bench";
      char* argv[] = {name, nullptr};
      pid_t pid = 0;
      if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) {
        std::printf("%s: cannot start a process\n", shapes[i].name.c_str());
        continue;
      }
      int status = 0;
      waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("%-44s %2d (ended with wait status %d)\n", shapes[i].name.c_str(), callers, status);
      std::fflush(stdout);
    }
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* shape = std::getenv("ARTICLE_BENCH_SHAPE")) {
    const char* callers = std::getenv("ARTICLE_BENCH_CALLERS");
    run_shape(extraction_shapes().at(std::stoul(shape)), callers ? std::atoi(callers) : 1);
    return 0;
  }
  print_extraction_peaks();
  if (std::getenv("ARTICLE_BENCH_PEAKS_ONLY")) return 0;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  Times all;
  std::printf("\n%-20s %8s %10s %10s %10s %10s %10s %6s\n", "page", "size kB", "mean ms", "median ms",
              "max ms", "cpu med", "cpu max", "calls");
  auto row = [](const char* name, std::size_t kb, const Times& t) {
    const double mean = std::accumulate(t.wall_ms.begin(), t.wall_ms.end(), 0.0) / t.wall_ms.size();
    std::printf("%-20s %8zu %10.1f %10.1f %10.1f %10.1f %10.1f %6zu\n", name, kb, mean, median(t.wall_ms),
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
