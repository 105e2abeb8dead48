// The accumulating publisher: a feed whose every fetch brings three new items of 9 MiB each, 17
// fetches in a row. Reports the database file's size afterwards, and the bytes and time of the
// list page the window asks for first (list_entries with a limit of 50, answered as JSON text).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "commands/entries.h"
#include "services/refresh.h"
#include "services/service_settings.h"
#include "store/database.h"
#include "support/loopback_server.h"
#include "support/seed.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace {

using namespace quillpost;
using Clock = std::chrono::steady_clock;

constexpr int kFetches = 17;
constexpr int kItemsPerFetch = 3;
constexpr std::size_t kItemBytes = 9u << 20;

// The document of one fetch: that fetch's three new items, each with content of kItemBytes.
std::string fetch_document(int fetch) {
  std::string doc =
      "<?xml version=\"1.0\"?><rss version=\"2.0\" "
      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">"
      "<channel><title>Accumulating</title><link>https://big.test/</link>";
  for (int i = 0; i < kItemsPerFetch; ++i) {
    const int n = fetch * kItemsPerFetch + i;
    doc += "<item><title>Post " + std::to_string(n) + "</title><link>https://big.test/" + std::to_string(n) +
           "</link><pubDate>" + std::to_string(1 + n % 28) +
           " Jan 2026 10:00:00 GMT</pubDate><content:encoded><![CDATA[<p>";
    doc.append(kItemBytes, static_cast<char>('a' + n % 26));
    doc += "</p>]]></content:encoded></item>";
  }
  return doc + "</channel></rss>";
}

std::uintmax_t size_or_zero(const std::string& path) {
  std::error_code missing;
  const auto n = std::filesystem::file_size(path, missing);
  return missing ? 0 : n;
}

void BM_AccumulatingPublisher(benchmark::State& state) {
  auto settings = services::default_service_settings();
  settings.client_options.proxies = http::ProxySettings{};
  services::set_service_settings(settings);
  test::LoopbackServer server;
  std::atomic<int> fetch{0};
  server.on_get("/feed", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(fetch_document(fetch++), "application/rss+xml");
  });

  for (auto _ : state) {
    test::TempDir dir;
    const std::string path = dir.file("quillpost.db");
    auto db = test::open_test_database(path);
    test::seed_sql(*db, "INSERT INTO feeds (id, url) VALUES ('f', '" + server.url("/feed") + "')");
    fetch = 0;
    for (int i = 0; i < kFetches; ++i) {
      const auto client = services::new_http_client();
      auto n = services::refresh_one_feed(client, db, "f");
      if (!n) state.SkipWithError(n.error().c_str());
    }
    (void)store::checkpoint(db->lock());

    const auto start = Clock::now();
    auto listed = commands::list_entries(*db, commands::EntryFilter{.limit = 50});
    std::string answer;
    if (listed) {
      commands::OrderedJson page = commands::OrderedJson::array();
      for (const auto& e : *listed) page.push_back(commands::to_json(e));
      answer = page.dump();
    } else {
      state.SkipWithError(listed.error().c_str());
    }
    const double list_s = std::chrono::duration<double>(Clock::now() - start).count();

    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["file_MB"] = static_cast<double>(size_or_zero(path) + size_or_zero(path + "-wal")) / 1e6;
    state.counters["list_entries"] = listed ? static_cast<double>(listed->size()) : 0;
    state.counters["list_MB"] = static_cast<double>(answer.size()) / 1e6;
    state.counters["list_ms"] = list_s * 1e3;
    state.counters["peak_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1e3;
  }
}
BENCHMARK(BM_AccumulatingPublisher)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
