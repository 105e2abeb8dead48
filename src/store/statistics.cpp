// Start-up refresh of the planner statistics.
#include "store/statistics.h"

#include <cstdlib>

#include "store/sqlite.h"

namespace quillpost::store {

Status refresh_statistics(const DbGuard& db) {
  Statement count(db, "SELECT COUNT(*) FROM entries");
  if (!count.step()) return make_error(count.error());
  const std::int64_t rows = sqlite3_column_int64(count.raw(), 0);
  if (rows == 0) return {};

  std::int64_t analyzed = 0;
  {
    // The table exists only after a first ANALYZE; a failure here means "never analyzed".
    Statement stat(db, "SELECT stat FROM sqlite_stat1 WHERE tbl = 'entries' AND idx IS NOT NULL LIMIT 1");
    if (stat.step()) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stat.raw(), 0));
      if (text) analyzed = std::strtoll(text, nullptr, 10);
    }
  }
  if (analyzed > 0 && rows <= 2 * analyzed && analyzed <= 2 * rows) return {};
  return exec(db, "ANALYZE");
}

}  // namespace quillpost::store
