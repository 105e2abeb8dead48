// Parse+map throughput of feed documents (the shared corpus and a synthetic 2,000-item feed) beside
// a raw libxml2 parse of the same bytes. The figure that matters is the ratio of the two
// throughputs: mapping, thumbnails included, should cost no more than the XML parse itself.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/feed/model.h"
#include "platform/feed/parsed_feed.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> corpus_documents() {
  std::vector<std::string> docs;
  const fs::path dir = fs::path(QUILLPOST_CORPUS_DIR) / "feeds";
  if (!fs::is_directory(dir)) return docs;
  for (const auto& item : fs::directory_iterator(dir)) {
    // XML only: a raw libxml2 parse of a JSON Feed would measure nothing.
    if (item.path().extension() != ".xml") continue;
    std::ifstream in(item.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    docs.push_back(s.str());
  }
  return docs;
}

// A blog-like RSS 2.0 feed: a third of the items carry a media thumbnail, a third an <img> in
// their content, a third no picture at all; every item has HTML content and a summary.
std::string synthetic_feed(int items) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:media=\"http://search.yahoo.com/mrss/\">\n<channel>\n<title>Synthetic</title>\n"
      "<link>https://bench.example/</link>\n<description>2,000 items</description>\n";
  for (int i = 0; i < items; ++i) {
    const std::string n = std::to_string(i);
    out += "<item>\n<title>Item number " + n + " with a moderately long headline</title>\n";
    out += "<link>https://bench.example/posts/" + n + "</link>\n";
    out += "<guid isPermaLink=\"false\">urn:bench:" + n + "</guid>\n";
    out += "<pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate>\n<dc:creator>Writer " + n + "</dc:creator>\n";
    out += "<description>A short summary of item " + n + " &amp; its topic.</description>\n";
    out += "<content:encoded><![CDATA[<p>First paragraph of item " + n +
           " with <a href=\"https://bench.example/x\">a link</a> and some <em>emphasis</em>.</p>";
    if (i % 3 == 1) out += "<figure><img src=\"/pictures/" + n + ".jpg\" alt=\"picture\"></figure>";
    out +=
        "<p>Second paragraph, long enough to look like a real post body with several sentences of text. "
        "It goes on for a while so that the content dominates the item, as it does in real feeds.</p>]]>"
        "</content:encoded>\n";
    if (i % 3 == 0) out += "<media:thumbnail url=\"https://cdn.bench.example/" + n + ".jpg\"/>\n";
    out += "</item>\n";
  }
  out += "</channel>\n</rss>\n";
  return out;
}

// What a hostile or careless publisher sends, each at two sizes so that the cost per byte shows
// whether the shape stays linear. All but the last put the shape inside the second of three items.
std::string repeated(const std::string& unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

std::string in_second_item(const std::string& content) {
  return "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel>"
         "<title>Hostile</title><item><title>one</title></item><item><title>two</title><content:encoded>" +
         content + "</content:encoded></item><item><title>three</title></item></channel></rss>";
}

std::string sloppy_items(std::size_t bytes) {
  std::string out = "<rss version=\"2.0\"><channel><title>Sloppy</title>";
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    out += "<item><title>" + n + "</title><link>https://h.example/" + n +
           "</link><description>line one<br>line two of item " + n + "</description></item>";
  }
  return out + "</channel></rss>";
}

// Items whose fields are never closed before their item's end tag: each is read ahead to the next
// item.
std::string unclosed_fields(std::size_t bytes) {
  std::string out = "<rss version=\"2.0\"><channel><title>Open</title>";
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    out += "<item><title>" + n + "</title><description>never closed " + n + "</item>";
  }
  return out + "</channel></rss>";
}

// One item whose end tag is written after each of its fields.
std::string stray_item_ends(std::size_t bytes) {
  return "<rss version=\"2.0\"><channel><title>Stray</title><item><title>one</title>" +
         repeated("</item><link>https://h.example/</link>", bytes) + "</item></channel></rss>";
}

// Fields in the channel that each meet the channel's end tag: one is read ahead, the rest end there.
std::string open_channel_fields(std::size_t bytes) {
  return "<rss version=\"2.0\"><channel><title>Fields</title>" + repeated("<x>text</channel>", bytes) +
         "<item><title>one</title></item></channel></rss>";
}

const char* const kHostileShapes[] = {"stray_end_tags",   "unclosed_tags",         "balanced_deep_nest",
                                      "unbroken_text",    "unbroken_cdata",        "sloppy_items",
                                      "root_end_as_text", "feed_end_tags_as_text", "unclosed_fields",
                                      "stray_item_ends",  "open_channel_fields",   "unclosed_enclosures"};

std::string hostile_document(const std::string& shape, std::size_t bytes) {
  if (shape == "stray_end_tags") return in_second_item(repeated("</div>", bytes));
  if (shape == "unclosed_tags") return in_second_item(repeated("<p>x", bytes));
  if (shape == "balanced_deep_nest") {
    return in_second_item(repeated("<div>", bytes / 2) + repeated("</div>", bytes / 2 / 5 * 6));
  }
  if (shape == "unbroken_text") return in_second_item(std::string(bytes, 'M'));
  if (shape == "unbroken_cdata") return in_second_item("<![CDATA[" + std::string(bytes, 'M') + "]]>");
  if (shape == "root_end_as_text") return in_second_item(repeated("x</rss>", bytes));
  if (shape == "feed_end_tags_as_text") return in_second_item(repeated("</item></channel>", bytes));
  if (shape == "unclosed_fields") return unclosed_fields(bytes);
  if (shape == "stray_item_ends") return stray_item_ends(bytes);
  if (shape == "open_channel_fields") return open_channel_fields(bytes);
  if (shape == "unclosed_enclosures") {
    return "<rss version=\"2.0\"><channel><title>Empty</title><item><title>one</title>" +
           repeated("<enclosure url=\"https://h.example/a.mp3\" type=\"audio/mpeg\">", bytes) +
           "<link>https://h.example/</link></item></channel></rss>";
  }
  return sloppy_items(bytes);
}

std::size_t total_bytes(const std::vector<std::string>& docs) {
  std::size_t n = 0;
  for (const auto& d : docs) n += d.size();
  return n;
}

void parse_and_map(benchmark::State& state, const std::vector<std::string>& docs) {
  for (auto _ : state) {
    for (const auto& d : docs) {
      auto parsed = quillpost::feed::parse_feed(d);
      if (parsed.ok())
        benchmark::DoNotOptimize(quillpost::feed::map_feed(*parsed, "https://bench.example/feed.xml"));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(docs)));
}

void raw_libxml2(benchmark::State& state, const std::vector<std::string>& docs) {
  for (auto _ : state) {
    for (const auto& d : docs) {
      xmlDoc* doc = xmlReadMemory(d.data(), static_cast<int>(d.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
      benchmark::DoNotOptimize(doc);
      xmlFreeDoc(doc);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(docs)));
}

// Keeps each run's throughput so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) rates[r.benchmark_name()] = it->second.value;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  xmlInitParser();
  static const std::vector<std::string> corpus = corpus_documents();
  static const std::vector<std::string> synthetic{synthetic_feed(2000)};
  if (!corpus.empty()) {
    benchmark::RegisterBenchmark("corpus/parse_map", [](benchmark::State& s) { parse_and_map(s, corpus); });
    benchmark::RegisterBenchmark("corpus/raw_libxml2", [](benchmark::State& s) { raw_libxml2(s, corpus); });
  }
  benchmark::RegisterBenchmark("synthetic_2000/parse_map",
                               [](benchmark::State& s) { parse_and_map(s, synthetic); });
  benchmark::RegisterBenchmark("synthetic_2000/raw_libxml2",
                               [](benchmark::State& s) { raw_libxml2(s, synthetic); });
  // Peak memory per shape: run one at a time (--benchmark_filter=hostile/<shape>/8MB) under
  // /usr/bin/time -v.
  for (const char* shape : kHostileShapes) {
    for (const std::size_t megabytes : {2, 8}) {
      const std::string name = std::string("hostile/") + shape + "/" + std::to_string(megabytes) + "MB";
      benchmark::RegisterBenchmark(name.c_str(), [shape, megabytes](benchmark::State& s) {
        const std::vector<std::string> doc{hostile_document(shape, megabytes << 20)};
        parse_and_map(s, doc);
        auto parsed = quillpost::feed::parse_feed(doc.front());
        s.counters["items"] = parsed.ok() ? static_cast<double>(parsed->entries.size()) : -1;
      })->Unit(benchmark::kMillisecond);
    }
  }

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* set : {"corpus", "synthetic_2000"}) {
    const std::string base = set;
    auto mapped = reporter.rates.find(base + "/parse_map");
    auto raw = reporter.rates.find(base + "/raw_libxml2");
    if (mapped == reporter.rates.end() || raw == reporter.rates.end() || raw->second <= 0) continue;
    std::printf("%-16s parse+map %8.1f MB/s   raw libxml2 %8.1f MB/s   ratio %.2f (target >= 0.5)\n", set,
                mapped->second / 1e6, raw->second / 1e6, mapped->second / raw->second);
  }
  benchmark::Shutdown();
  return 0;
}
