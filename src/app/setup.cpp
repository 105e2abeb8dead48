// The setup hook: the database, the managed state and the background tasks.
#include "app/setup.h"

#include "platform/log/log.h"
#include "platform/runtime/runtime.h"
#include "services/cleanup.h"
#include "services/refresh.h"
#include "store/database.h"
#include "store/statistics.h"

namespace quillpost::app {

store::DbHandle setup_database(const std::shared_ptr<ipc::AppHandle>& app) {
  sqlite3* db = store::open_database_or_exit(app->app_identifier());
  auto state = std::make_shared<store::DbState>(db);
  {
    // Only an optimisation: a failure leaves SQLite's default plans.
    auto guard = state->lock();
    (void)store::refresh_statistics(guard);
  }
  app->state().manage(state);
  return state;
}

void start_background_tasks(const std::shared_ptr<ipc::AppHandle>& app, const store::DbHandle& db) {
  // The cleanup task first, then the periodic refresh task (with a copy of the application handle).
  runtime::spawn([db] { services::cleanup_task(db); });
  runtime::spawn([app, db] { services::periodic_refresh_task(app, db); });
}

void close_database(ipc::AppHandle& app) {
  auto db = app.state().get<store::DbState>();
  if (!db) return;
  if (auto st = db->close(); !st) QP_LOG_ERROR(log::targets::kLib, st.error());
}

void app_setup(const std::shared_ptr<ipc::AppHandle>& app) {
  auto db = setup_database(app);
  start_background_tasks(app, db);
  QP_LOG_INFO(log::targets::kLib, "Quillpost initialized");
}

}  // namespace quillpost::app
