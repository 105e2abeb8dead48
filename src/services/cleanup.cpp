// Retention cleanup and its schedule.
#include "services/cleanup.h"

#include <chrono>
#include <limits>
#include <string>

#include "platform/log/log.h"
#include "platform/runtime/runtime.h"
#include "store/queries.h"
#include "store/sqlite.h"

namespace quillpost::services {

namespace {
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr auto kFirstDelay = std::chrono::seconds(60);
constexpr auto kPeriod = std::chrono::seconds(86400);
}  // namespace

std::int64_t retention_cutoff(std::int64_t now, std::int64_t days) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // now - days * 86400 without overflow: beyond the range of time itself nothing is old.
  if (days > 0 && days > (std::numeric_limits<std::int64_t>::max() / kSecondsPerDay)) return kMin;
  std::int64_t span = days * kSecondsPerDay;
  if (now < 0 && span > now - kMin) return kMin;
  return now - span;
}

std::uint64_t run_cleanup(store::DbState& db, runtime::Clock& clock) {
  std::optional<std::int64_t> days;
  {
    auto guard = db.lock();
    days = store::retention_days(guard);
  }
  if (!days) return 0;

  auto guard = db.lock();
  const std::int64_t now = clock.unix_seconds();
  store::Statement stmt(
      guard, "DELETE FROM entries WHERE published_at IS NOT NULL AND published_at < ?1 AND starred = 0");
  stmt.bind(1, retention_cutoff(now, *days));
  if (auto st = stmt.run(); !st) {
    QP_LOG_ERROR(log::targets::kCleanup, "[Cleanup] Error: " + st.error());
    return 0;
  }
  const auto deleted = static_cast<std::uint64_t>(sqlite3_changes64(guard.db()));
  if (deleted > 0) {
    QP_LOG_INFO(log::targets::kCleanup, "[Cleanup] Deleted " + std::to_string(deleted) +
                                            " entries older than " + std::to_string(*days) + " days");
  }
  return deleted;
}

void cleanup_task(store::DbHandle db, runtime::Clock& clock) {
  runtime::run_on_schedule(clock, kFirstDelay, kPeriod, [&] { (void)run_cleanup(*db, clock); });
}

}  // namespace quillpost::services
