// One refresh pass over 200 loopback feeds of 50 entries each: wall and CPU time of the pass, CPU
// time per feed (the refreshing thread only: the loopback server runs in this process too), how
// long the database lock is held per feed, and how long a command waits for the lock while a
// feed of 150,000 items is stored.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "services/feed_service.h"
#include "services/refresh.h"
#include "services/service_settings.h"
#include "store/queries.h"
#include "store/sqlite.h"
#include "support/loopback_server.h"
#include "support/rss_document.h"
#include "support/seed.h"
#include "support/test_database.h"

namespace {

using namespace quillpost;
using Clock = std::chrono::steady_clock;

constexpr int kFeeds = 200;
constexpr int kEntries = 50;

// User and system CPU time of the calling thread; the system part is mostly the database's
// writes and syncs of the write-ahead log.
struct CpuTimes {
  double user = 0, sys = 0;
};
CpuTimes thread_cpu() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  auto secs = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  };
  return {secs(ru.ru_utime), secs(ru.ru_stime)};
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string feed_document(int feed) {
  const std::int64_t now = test::unix_now();
  std::vector<test::RssItem> items;
  for (int i = 0; i < kEntries; ++i) {
    const std::string link = "https://site" + std::to_string(feed) + ".test/post/" + std::to_string(i);
    items.push_back({.title = "Post " + std::to_string(i) + " of feed " + std::to_string(feed),
                     .link = link,
                     .published = now - i * 3600,
                     .description = "<p><img src=\"" + link + ".jpg\">" + std::string(400, 'x') + "</p>"});
  }
  return test::rss_document("Feed " + std::to_string(feed), "https://site" + std::to_string(feed) + ".test/",
                            items);
}

struct Fixture {
  Fixture() {
    auto settings = services::default_service_settings();
    settings.client_options.proxies = http::ProxySettings{};
    services::set_service_settings(settings);
    for (int f = 0; f < kFeeds; ++f) {
      server.serve("/feed/" + std::to_string(f), feed_document(f), "application/rss+xml");
    }
  }
  store::DbHandle fresh_database() const {
    auto db = test::fresh_database();
    std::string sql;
    for (int f = 0; f < kFeeds; ++f) {
      const std::string id = "feed-" + std::to_string(f);
      sql += "INSERT INTO feeds (id, url) VALUES ('" + id + "', '" +
             server.url("/feed/" + std::to_string(f)) +
             "'); INSERT INTO subscriptions (id, feed_id) VALUES ('sub-" + id + "', '" + id + "');";
    }
    test::seed_sql(*db, sql);
    return db;
  }
  test::LoopbackServer server;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// range(0) = 0: the first pass (every entry new); 1: a pass over entries already stored.
void BM_RefreshAllPass(benchmark::State& state) {
  auto& fx = fixture();
  double wall = 0, user = 0, sys = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto db = fx.fresh_database();
    if (state.range(0) == 1) (void)services::refresh_all(db);
    state.ResumeTiming();
    const auto t0 = Clock::now();
    const CpuTimes c0 = thread_cpu();
    auto st = services::refresh_all(db);
    const CpuTimes c1 = thread_cpu();
    user += c1.user - c0.user;
    sys += c1.sys - c0.sys;
    wall += seconds_since(t0);
    if (!st) state.SkipWithError(st.error().c_str());
    state.PauseTiming();
    if (test::query_int(*db, "SELECT COUNT(*) FROM entries") != kFeeds * kEntries)
      state.SkipWithError("entries");
    state.ResumeTiming();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["pass_wall_ms"] = wall / n * 1e3;
  state.counters["pass_cpu_ms"] = (user + sys) / n * 1e3;
  state.counters["cpu_per_feed_ms"] = (user + sys) / n / kFeeds * 1e3;
  state.counters["user_per_feed_ms"] = user / n / kFeeds * 1e3;
  state.counters["sys_per_feed_ms"] = sys / n / kFeeds * 1e3;
}
BENCHMARK(BM_RefreshAllPass)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The locked stretches of one feed's refresh, as refresh_one_feed takes them: the row read, the
// retention filter with the entry upsert, the status update. The fetch happens outside, untimed.
void BM_LockHeldPerFeed(benchmark::State& state) {
  auto& fx = fixture();
  const auto client = services::new_http_client();
  auto db = fx.fresh_database();
  std::vector<feed::ParsedFeed> parsed;
  for (int f = 0; f < kFeeds; ++f) {
    auto p = services::fetch_and_parse_feed(client, fx.server.url("/feed/" + std::to_string(f)));
    if (!p) return state.SkipWithError(p.error().c_str());
    parsed.push_back(std::move(p).value());
  }
  double held = 0, longest = 0;
  std::int64_t feeds = 0;
  for (auto _ : state) {
    for (int f = 0; f < kFeeds; ++f, ++feeds) {
      const std::string id = "feed-" + std::to_string(f);
      double this_feed = 0;
      {
        const auto t0 = Clock::now();
        auto guard = db->lock();
        store::Statement stmt(guard, "SELECT url FROM feeds WHERE id = ?1");
        stmt.bind(1, std::string_view(id));
        benchmark::DoNotOptimize(stmt.step());
        this_feed += seconds_since(t0);
      }
      {
        auto entries = parsed[static_cast<std::size_t>(f)].entries;  // the copy is not lock time
        const auto t0 = Clock::now();
        std::vector<feed::ParsedEntry> kept;
        {
          auto guard = db->lock();
          kept = services::apply_retention(guard, std::move(entries));
        }
        // Held in batches; at 50 entries a feed it is one.
        auto n = services::store_entries(*db, id, std::move(kept));
        this_feed += seconds_since(t0);
        if (!n) return state.SkipWithError(n.error().c_str());
      }
      {
        const auto t0 = Clock::now();
        auto guard = db->lock();
        (void)store::update_fetch_status(guard, id, std::nullopt);
        this_feed += seconds_since(t0);
      }
      held += this_feed;
      longest = std::max(longest, this_feed);
    }
  }
  state.counters["lock_ms_per_feed"] = held / static_cast<double>(feeds) * 1e3;
  state.counters["lock_ms_longest_feed"] = longest * 1e3;
}
BENCHMARK(BM_LockHeldPerFeed)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Storing one feed of 150,000 items while another thread stands for the page: every 2 ms it takes
// the lock as a command would and notes how long it waited. range(0) = 0: store_entries (batches);
// 1: the whole list in one transaction under one hold, as entry storage once was.
void BM_LongFeedLockWait(benchmark::State& state) {
  constexpr std::size_t kItems = 150'000;
  std::vector<feed::ParsedEntry> entries(kItems);
  for (std::size_t i = 0; i < kItems; ++i) {
    const std::string link = "https://long.test/post/" + std::to_string(i);
    entries[i].title = "Post " + std::to_string(i);
    entries[i].url = link;
    entries[i].content = "<p><img src=\"" + link + ".jpg\">" + std::string(400, 'x') + "</p>";
    entries[i].published_at = test::unix_now() - static_cast<std::int64_t>(i);
  }
  double store_s = 0;
  std::vector<double> waits;  // every wait of the page's thread, over all iterations
  for (auto _ : state) {
    state.PauseTiming();
    auto db = test::fresh_database();
    test::seed_feed(*db, "long");
    auto copy = entries;
    state.ResumeTiming();
    std::atomic<bool> done{false};
    std::thread page([&] {
      while (!done) {
        const auto t0 = Clock::now();
        { auto guard = db->lock(); }
        waits.push_back(seconds_since(t0));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    const auto t0 = Clock::now();
    Result<std::uint64_t> n = std::uint64_t{0};
    if (state.range(0) == 0) {
      n = services::store_entries(*db, "long", std::move(copy));
    } else {
      std::vector<store::EntryFields> fields;
      for (auto& e : copy)
        fields.push_back({e.title, e.url, e.content, e.author, e.published_at, e.thumbnail});
      auto guard = db->lock();
      n = store::upsert_entries(guard, "long", fields);
    }
    store_s += seconds_since(t0);
    done = true;
    page.join();
    if (!n || *n != kItems) state.SkipWithError(n ? "count" : n.error().c_str());
  }
  const auto iters = static_cast<double>(state.iterations());
  std::sort(waits.begin(), waits.end());
  auto at = [&](double q) {
    return waits.empty() ? 0 : waits[static_cast<std::size_t>(q * (waits.size() - 1))] * 1e3;
  };
  state.counters["store_ms"] = store_s / iters * 1e3;
  state.counters["median_wait_ms"] = at(0.5);
  state.counters["p99_wait_ms"] = at(0.99);
  state.counters["longest_wait_ms"] = at(1.0);
}
BENCHMARK(BM_LongFeedLockWait)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
