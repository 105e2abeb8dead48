// Refresh of one feed and of all feeds, the retention filter, and the periodic refresh task.
#include "services/refresh.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <utility>

#include "platform/log/log.h"
#include "platform/runtime/runtime.h"
#include "platform/text/charset.h"
#include "services/cleanup.h"
#include "services/feed_service.h"
#include "services/service_settings.h"
#include "store/database.h"
#include "store/queries.h"
#include "store/sqlite.h"

namespace quillpost::services {
namespace {

constexpr auto kFirstDelay = std::chrono::seconds(5);
constexpr auto kPeriod = std::chrono::seconds(1800);

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The longest prefix of at most `bytes` bytes that ends at a character boundary.
void cut_at_character(std::optional<std::string>& text, std::size_t bytes) {
  if (!text || text->size() <= bytes) return;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>((*text)[end]) & 0xC0) == 0x80) --end;
  text->resize(end);
  text->shrink_to_fit();
}

store::EntryFields to_fields(feed::ParsedEntry&& e) {
  return store::EntryFields{std::move(e.title),  std::move(e.url), std::move(e.content),
                            std::move(e.author), e.published_at,   std::move(e.thumbnail)};
}

std::size_t text_bytes(const store::EntryFields& e) {
  std::size_t n = 0;
  for (const auto* t : {&e.title, &e.url, &e.content, &e.author, &e.thumbnail})
    n += t->has_value() ? (*t)->size() : 0;
  return n;
}

// The bounds of bound_entry, on a parsed item or on its stored fields alike.
template <class Entry>
void apply_bounds(Entry& entry) {
  cut_at_character(entry.content, kMaxEntryContentBytes);
  cut_at_character(entry.title, kMaxEntryTitleBytes);
  cut_at_character(entry.author, kMaxEntryAuthorBytes);
  if (entry.thumbnail && entry.thumbnail->size() > kMaxEntryThumbnailBytes) entry.thumbnail.reset();
  if (entry.url && entry.url->size() > kMaxEntryUrlBytes) entry.url.reset();
}

}  // namespace

feed::ParsedEntry bound_entry(feed::ParsedEntry entry) {
  apply_bounds(entry);
  return entry;
}

std::vector<feed::ParsedEntry> apply_retention(const store::DbGuard& db,
                                               std::vector<feed::ParsedEntry> entries) {
  const auto days = store::retention_days(db);
  if (!days) return entries;
  const std::int64_t cutoff = retention_cutoff(unix_now(), *days);
  std::erase_if(entries,
                [cutoff](const feed::ParsedEntry& e) { return e.published_at && *e.published_at < cutoff; });
  return entries;
}

Result<std::uint64_t> store_entries(store::DbState& db, const std::string& feed_id,
                                    std::vector<feed::ParsedEntry> entries) {
  std::vector<store::EntryFields> fields;
  fields.reserve(entries.size());
  for (auto& e : entries) {
    store::EntryFields f = to_fields(std::move(e));
    // The id comes from the item as the feed sent it, before the cut: two items that differ only
    // past a bound stay two entries, and a row stored before the bounds keeps its id.
    f.id = store::entry_id(feed_id, f);
    apply_bounds(f);
    fields.push_back(std::move(f));
  }

  std::uint64_t stored = 0;
  std::span<const store::EntryFields> rest(fields);
  // An empty list still runs one (empty) transaction, as a single upsert would.
  do {
    std::size_t count = 0, bytes = 0;
    while (count < rest.size() && count < kEntryBatch && bytes < kEntryBatchBytes) {
      bytes += text_bytes(rest[count]);
      ++count;
    }
    auto n = store::upsert_entries(db.lock(), feed_id, rest.first(count));
    if (!n) return std::move(n).take_error();
    stored += *n;
    rest = rest.subspan(count);
  } while (!rest.empty());
  return stored;
}

Result<std::uint64_t> refresh_one_feed(const http::HttpClient& client, const store::DbHandle& db,
                                       const std::string& feed_id) {
  // Read as the feed list reads it, so a row the list refuses is refused here too, not fetched.
  std::optional<store::Feed> feed;
  {
    auto guard = db->lock();
    auto found = store::read_feed(guard, feed_id);
    if (!found) return std::move(found).take_error();
    feed = std::move(found).value();
  }
  if (!feed) return std::uint64_t{0};

  auto parsed = fetch_and_parse_feed(client, feed->url);
  if (!parsed) {
    // The text may quote bytes a server sent (a Location header, say); the feed list reads the
    // column back strictly as UTF-8, so one such text must not break the whole list.
    const std::string error = text::make_valid_utf8(parsed.error());
    auto guard = db->lock();
    if (auto st = store::update_fetch_status(guard, feed_id, error); !st) return std::move(st).take_error();
    return std::uint64_t{0};
  }

  std::vector<feed::ParsedEntry> kept;
  {
    auto guard = db->lock();
    kept = apply_retention(guard, std::move(parsed->entries));
  }
  auto stored = store_entries(*db, feed_id, std::move(kept));
  if (!stored) return std::move(stored).take_error();
  {
    auto guard = db->lock();
    if (auto st = store::update_fetch_status(guard, feed_id, std::nullopt); !st)
      return std::move(st).take_error();
  }
  return *stored;
}

Status refresh_all(const store::DbHandle& db) {
  std::vector<std::string> ids;
  {
    auto guard = db->lock();
    auto subs = store::list_subscriptions(guard);
    if (!subs) return std::move(subs).take_error();
    ids.reserve(subs->size());
    for (auto& s : *subs) ids.push_back(std::move(s.feed_id));
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  for (const auto& id : ids) {
    const auto client = new_http_client();
    auto n = refresh_one_feed(client, db, id);
    if (!n) {
      QP_LOG_ERROR(log::targets::kFeedService, "Feed refresh error for " + id + ": " + n.error());
    }
  }
  // A pass writes much; merge it into the database file now rather than at the program's end.
  (void)store::checkpoint(db->lock());
  return {};
}

void periodic_refresh_task(std::shared_ptr<ipc::AppHandle> app, store::DbHandle db, runtime::Clock& clock) {
  runtime::run_on_schedule(clock, kFirstDelay, kPeriod, [&] {
    (void)refresh_all(db);
    app->emit(kFeedsRefreshedEvent, nullptr);
  });
}

}  // namespace quillpost::services
