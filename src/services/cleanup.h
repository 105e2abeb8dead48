// Retention cleanup: deletes unstarred, dated entries older than the "cleanup_older_than_days"
// setting, on demand and from a daily background task.
#pragma once

#include <cstdint>

#include "platform/runtime/clock.h"
#include "store/db_state.h"

namespace quillpost::services {

// The cutoff in Unix seconds for a retention of `days` at time `now`: entries published before
// it are old. Saturates instead of overflowing for absurd retentions.
std::int64_t retention_cutoff(std::int64_t now, std::int64_t days);

// Runs one cleanup with the cutoff taken from the clock's wall time; takes the lock itself.
// Answers the number of deleted entries; a failure is logged and counts as 0.
std::uint64_t run_cleanup(store::DbState& db, runtime::Clock& clock = runtime::system_clock());

// The background task: 60 s after start, again at once, then every 86400 s. Never returns.
[[noreturn]] void cleanup_task(store::DbHandle db, runtime::Clock& clock = runtime::system_clock());

}  // namespace quillpost::services
