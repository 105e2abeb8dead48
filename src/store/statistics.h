// Query-planner statistics. Without them SQLite picks poor plans for the entry listings (the
// unread page scans the has_read index instead of walking published_at), so start-up refreshes
// them when they are missing or the entries table has changed size a lot since.
#pragma once

#include "platform/result.h"
#include "store/db_state.h"

namespace quillpost::store {

// Runs ANALYZE when entries has rows and sqlite_stat1 has none for it, or its row count has
// halved or doubled since. Cheap when nothing is needed (one COUNT and one lookup).
Status refresh_statistics(const DbGuard& db);

}  // namespace quillpost::store
