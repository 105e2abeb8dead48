// Keeping stored entries in step with the feeds: one feed, every subscribed feed, the retention
// filter applied before storing, and the background task that refreshes every 30 minutes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/feed/parsed_feed.h"
#include "platform/http/http_client.h"
#include "platform/ipc/invocation.h"
#include "platform/result.h"
#include "platform/runtime/clock.h"
#include "store/db_state.h"

namespace quillpost::services {

inline constexpr const char* kFeedsRefreshedEvent = "feeds-refreshed";

// The entries the retention setting keeps (undated ones always), in their order. Runs inside the
// caller's locked stretch.
std::vector<feed::ParsedEntry> apply_retention(const store::DbGuard& db,
                                               std::vector<feed::ParsedEntry> entries);

// What one entry may store. A publisher can send items of many megabytes, and every stored item
// travels whole in each list page that shows it (50 entries); at these bounds a page stays under
// 14 MiB of text whatever the feed holds, while real posts fit: a long article is tens of
// kilobytes of HTML, and the reader shows the article extracted from its page, one click away at
// its link.
inline constexpr std::size_t kMaxEntryContentBytes = 128 * 1024;
inline constexpr std::size_t kMaxEntryTitleBytes = 4 * 1024;
// Long author lists are real (papers with hundreds of authors).
inline constexpr std::size_t kMaxEntryAuthorBytes = 16 * 1024;
// A picture address longer than this is an image inlined as data, not a thumbnail.
inline constexpr std::size_t kMaxEntryThumbnailBytes = 64 * 1024;
// Far past what any server takes in a request line (8 KiB is common) or a browser opens.
inline constexpr std::size_t kMaxEntryUrlBytes = 64 * 1024;

// The entry as it is stored: content, title and author cut to their bounds at a character
// boundary (the text stays valid UTF-8); an oversized thumbnail or link is left out, since a cut
// address leads nowhere. store_entries works out the entry's id first, from the item as it came.
feed::ParsedEntry bound_entry(feed::ParsedEntry entry);

// A batch of entry storage ends with the entry that brings it to this many entries or this many
// bytes of text, whichever comes first: tens of milliseconds under the lock at most, even on a
// slow disk (BM_LongFeedLockWait in bench/refresh_bench.cpp). Each batch rewrites the index pages
// it touches, so a long feed takes longer to store in all than in one transaction.
inline constexpr std::size_t kEntryBatch = 250;
inline constexpr std::size_t kEntryBatchBytes = 512 * 1024;

// Stores the entries under the feed, in list order, in batches: each batch is one transaction
// under one hold of the lock, which is let go between batches, so a command waits for one batch
// at most rather than for a whole long feed. A batch that fails is rolled back whole and ends the
// call with its error; the batches before it stay stored and none after it is tried (storage is
// idempotent by entry id, so the next refresh stores the rest). Answers how many were stored.
Result<std::uint64_t> store_entries(store::DbState& db, const std::string& feed_id,
                                    std::vector<feed::ParsedEntry> entries);

// Downloads the feed again and stores its entries, or records the failure in fetch_error (then
// 0). An unknown id answers 0 without a request; only database errors are errors. The lock is
// taken in short stretches, never across the fetch.
Result<std::uint64_t> refresh_one_feed(const http::HttpClient& client, const store::DbHandle& db,
                                       const std::string& feed_id);

// Refreshes every subscribed feed once, one after another, each with a client of its own; a
// failing feed is logged and the pass goes on. Fails only when the subscriptions cannot be read.
Status refresh_all(const store::DbHandle& db);

// The background task: 5 s after start a pass, then a pass on every tick of a 1800 s interval
// whose first tick is at once; "feeds-refreshed" (null) after every pass. Never returns.
[[noreturn]] void periodic_refresh_task(std::shared_ptr<ipc::AppHandle> app, store::DbHandle db,
                                        runtime::Clock& clock = runtime::system_clock());

}  // namespace quillpost::services
