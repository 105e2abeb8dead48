// What a list page costs when entries are large. The accumulating publisher: a feed whose every
// fetch brings three new items of 9 MiB each, 17 fetches in a row, the 9 MiB in each item's
// content (/0) or in its link (/1); reports the database file's size afterwards, and the bytes and
// time of the list page the window asks for first (list_entries with a limit of 50, answered as
// JSON text). Saved copies: 50 entries with a saved article of 1 MB each, the bytes and time of
// their list page, and the time the reader waits for one copy (get_entry_content).
//
//   build/bench/entry_bound_bench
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

// The document of one fetch: that fetch's three new items, each with kItemBytes of content or of
// link.
std::string fetch_document(int fetch, bool in_link) {
  std::string doc =
      "<?xml version=\"1.0\"?><rss version=\"2.0\" "
      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">"
      "<channel><title>Accumulating</title><link>https://big.test/</link>";
  for (int i = 0; i < kItemsPerFetch; ++i) {
    const int n = fetch * kItemsPerFetch + i;
    const std::string bulk(kItemBytes, static_cast<char>('a' + n % 26));
    doc += "<item><title>Post " + std::to_string(n) + "</title><link>https://big.test/" + std::to_string(n) +
           (in_link ? "/" + bulk : "") + "</link><pubDate>" + std::to_string(1 + n % 28) +
           " Jan 2026 10:00:00 GMT</pubDate><content:encoded><![CDATA[<p>" + (in_link ? "small" : bulk) +
           "</p>]]></content:encoded></item>";
  }
  return doc + "</channel></rss>";
}

// One list page as the window gets it: list_entries, then the JSON text of its answer.
struct Page {
  double ms = 0;
  std::size_t entries = 0;
  std::size_t bytes = 0;
};
Page list_page(benchmark::State& state, store::DbState& db) {
  const auto start = Clock::now();
  auto listed = commands::list_entries(db, commands::EntryFilter{.limit = 50});
  std::string answer;
  if (listed) {
    commands::OrderedJson page = commands::OrderedJson::array();
    for (const auto& e : *listed) page.push_back(commands::to_json(e));
    answer = page.dump();
  } else {
    state.SkipWithError(listed.error().c_str());
  }
  return {std::chrono::duration<double>(Clock::now() - start).count() * 1e3, listed ? listed->size() : 0,
          answer.size()};
}

void count_page(benchmark::State& state, const Page& page, double ms) {
  state.counters["list_entries"] = static_cast<double>(page.entries);
  state.counters["list_MB"] = static_cast<double>(page.bytes) / 1e6;
  state.counters["list_ms"] = ms;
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
    res.set_content(fetch_document(fetch++, state.range(0) == 1), "application/rss+xml");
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

    const Page page = list_page(state, *db);
    count_page(state, page, page.ms);

    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["file_MB"] = static_cast<double>(size_or_zero(path) + size_or_zero(path + "-wal")) / 1e6;
    state.counters["peak_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1e3;
  }
}
BENCHMARK(BM_AccumulatingPublisher)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 50 entries, each with a saved article of 1 MB (what "download all" leaves behind), stored once;
// each iteration lists their page as the window does, and opens one entry's copy.
void BM_SavedCopiesPage(benchmark::State& state) {
  test::TempDir dir;
  auto db = test::open_test_database(dir.file("quillpost.db"));
  test::seed_feed(*db, "f", "Feed");
  const std::string copy = "<article><p>" + std::string(1'000'000, 'w') + "</p></article>";
  for (int i = 0; i < 50; ++i) {
    const std::string id = "e" + std::to_string(i);
    test::seed_entry(*db,
                     {.id = id, .feed_id = "f", .title = "Post " + std::to_string(i), .published_at = i});
    if (auto st = commands::save_entry_content(*db, id, copy); !st) state.SkipWithError(st.error().c_str());
  }
  (void)store::checkpoint(db->lock());
  Page page;
  double list_ms = 0, reader_ms = 0;
  for (auto _ : state) {
    page = list_page(state, *db);
    list_ms += page.ms;
    const auto start = Clock::now();
    auto saved = commands::get_entry_content(*db, "e7");
    reader_ms += std::chrono::duration<double>(Clock::now() - start).count() * 1e3;
    if (!saved || !*saved || (*saved)->size() != copy.size())
      state.SkipWithError("the copy did not come back whole");
  }
  // Means over the iterations.
  const double n = static_cast<double>(state.iterations());
  count_page(state, page, list_ms / n);
  state.counters["reader_ms"] = reader_ms / n;
}
BENCHMARK(BM_SavedCopiesPage)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
