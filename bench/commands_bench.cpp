// The synchronous commands that the page calls most, on 1,000 feeds x 50 entries. They run on the
// GUI thread, so a listing or count should stay well under 10 ms and mark_all_read of every entry
// under 300 ms. Run: build/bench/commands_bench (figures are the medians of the repetitions).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands/entries.h"
#include "commands/feeds.h"
#include "store/database.h"
#include "store/sqlite.h"
#include "store/statistics.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace {

using namespace quillpost;

constexpr int kFeeds = 1000;
constexpr int kEntriesPerFeed = 50;
constexpr int kCategories = 20;

struct Seeded {
  test::TempDir dir;
  store::DbHandle db;
};

void check(const Status& st, const char* what) {
  if (!st) {
    std::fprintf(stderr, "%s: %s\n", what, st.error().c_str());
    std::abort();
  }
}

// One database for every benchmark, seeded once: every 7th entry read, every 31st starred, a few
// undated, titles and content that a search has to scan.
Seeded& seeded() {
  static Seeded* s = [] {
    auto* out = new Seeded;
    std::string path = out->dir.file("quillpost.db");
    out->db = test::open_test_database(path);
    auto guard = out->db->lock();
    check(store::exec(guard, "BEGIN"), "begin");
    for (int c = 0; c < kCategories; ++c) {
      store::Statement st(guard, "INSERT INTO categories (id, name, sort_order) VALUES (?1, ?2, ?3)");
      st.bind(1, std::string_view("cat-" + std::to_string(c))).bind(2, std::string_view("Category"));
      st.bind(3, std::int64_t{c});
      check(st.run(), "category");
    }
    store::Statement feed(guard, "INSERT INTO feeds (id, url, title) VALUES (?1, ?2, ?3)");
    store::Statement sub(
        guard, "INSERT INTO subscriptions (id, feed_id, category_id, sort_order) VALUES (?1, ?2, ?3, ?4)");
    store::Statement entry(guard,
                           "INSERT INTO entries (id, feed_id, title, url, content, published_at, fetched_at, "
                           "has_read, starred) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    std::int64_t n = 0;
    for (int f = 0; f < kFeeds; ++f) {
      const std::string fid = "feed-" + std::to_string(f);
      feed.bind(1, std::string_view(fid)).bind(2, std::string_view("http://127.0.0.1/" + fid));
      feed.bind(3, std::string_view("Feed " + std::to_string(f)));
      check(feed.run(), "feed");
      (void)feed.reset();
      sub.bind(1, std::string_view("sub-" + fid)).bind(2, std::string_view(fid));
      sub.bind(3, std::string_view("cat-" + std::to_string(f % kCategories))).bind(4, std::int64_t{f});
      check(sub.run(), "subscription");
      (void)sub.reset();
      for (int e = 0; e < kEntriesPerFeed; ++e, ++n) {
        const std::string eid = fid + "-" + std::to_string(e);
        entry.bind(1, std::string_view(eid)).bind(2, std::string_view(fid));
        entry.bind(3, std::string_view("Entry " + std::to_string(n) + " about things"));
        entry.bind(4, std::string_view("http://127.0.0.1/" + eid));
        entry.bind(5, std::string_view("<p>Some paragraph of content for entry " + std::to_string(n) +
                                       ", long enough to be scanned by a search.</p>"));
        if (n % 97 == 0) {
          entry.bind_null(6);
        } else {
          entry.bind(6, std::int64_t{1'700'000'000 - n * 37 % 5'000'000});
        }
        entry.bind(7, std::int64_t{1'700'000'000 + n});
        entry.bind(8, std::int64_t{n % 7 == 0}).bind(9, std::int64_t{n % 31 == 0});
        check(entry.run(), "entry");
        (void)entry.reset();
      }
    }
    check(store::exec(guard, "COMMIT"), "commit");
    // What start-up does to the statistics (QP_BENCH_NO_STATS=1 shows the plans without them).
    if (!std::getenv("QP_BENCH_NO_STATS")) check(store::refresh_statistics(guard), "statistics");
    return out;
  }();
  return *s;
}

void ListEntries(benchmark::State& state, commands::EntryFilter filter) {
  auto& db = *seeded().db;
  for (auto _ : state) {
    auto r = commands::list_entries(db, filter);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
}

void ListFeeds(benchmark::State& state) {
  auto& db = *seeded().db;
  for (auto _ : state) {
    auto r = commands::list_feeds(db);
    if (!r || r->size() != kFeeds) state.SkipWithError("list_feeds");
    benchmark::DoNotOptimize(r);
  }
}

void UnreadCounts(benchmark::State& state) {
  auto& db = *seeded().db;
  for (auto _ : state) {
    auto r = commands::get_unread_counts(db);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
}

void MarkRead(benchmark::State& state) {
  auto& db = *seeded().db;
  int i = 0;
  for (auto _ : state) {
    const std::string id =
        "feed-" + std::to_string(i % kFeeds) + "-" + std::to_string(i / kFeeds % kEntriesPerFeed);
    ++i;
    if (!commands::mark_read(db, id)) state.SkipWithError("mark_read");
  }
}

void MarkAllRead(benchmark::State& state) {
  auto& db = *seeded().db;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto guard = db.lock();
      check(store::exec(guard, "UPDATE entries SET has_read = 0"), "reset");
    }
    state.ResumeTiming();
    if (!commands::mark_all_read(db, std::nullopt, std::nullopt)) state.SkipWithError("mark_all_read");
  }
  auto guard = db.lock();
  check(store::exec(guard, "UPDATE entries SET has_read = (rowid % 7 = 0)"), "restore");
}

double max_of(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

commands::EntryFilter filter_of(void (*set)(commands::EntryFilter&)) {
  commands::EntryFilter f;
  set(f);
  return f;
}

}  // namespace

#define QP_REPEAT                        \
  ->Repetitions(9)                       \
      ->ReportAggregatesOnly(true)       \
      ->ComputeStatistics("max", max_of) \
      ->Unit(benchmark::kMillisecond)

BENCHMARK_CAPTURE(ListEntries, all, commands::EntryFilter{}) QP_REPEAT;
BENCHMARK_CAPTURE(ListEntries, feed, filter_of([](commands::EntryFilter& f) { f.feed_id = "feed-500"; }))
QP_REPEAT;
BENCHMARK_CAPTURE(ListEntries, category, filter_of([](commands::EntryFilter& f) { f.category_id = "cat-7"; }))
QP_REPEAT;
BENCHMARK_CAPTURE(ListEntries, starred, filter_of([](commands::EntryFilter& f) { f.starred = true; }))
QP_REPEAT;
BENCHMARK_CAPTURE(ListEntries, unread_only, filter_of([](commands::EntryFilter& f) { f.unread_only = true; }))
QP_REPEAT;
// A rare term scans every entry; a common one stops after the first page.
BENCHMARK_CAPTURE(ListEntries, search_rare,
                  filter_of([](commands::EntryFilter& f) { f.search = "entry 4242,"; }))
QP_REPEAT;
BENCHMARK_CAPTURE(ListEntries, search_common,
                  filter_of([](commands::EntryFilter& f) { f.search = "things"; }))
QP_REPEAT;
BENCHMARK(ListFeeds) QP_REPEAT;
BENCHMARK(UnreadCounts) QP_REPEAT;
BENCHMARK(MarkRead) QP_REPEAT;
BENCHMARK(MarkAllRead)->Iterations(3) QP_REPEAT;

BENCHMARK_MAIN();
