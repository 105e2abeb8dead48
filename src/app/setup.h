// The setup hook: opens the database, registers DbState, starts the background tasks.
#pragma once

#include "platform/ipc/invocation.h"
#include "store/db_state.h"

namespace quillpost::app {

// Runs once on the main thread after the window exists; every failure ends the process.
void app_setup(const std::shared_ptr<ipc::AppHandle>& app);

// The database steps of app_setup: open (or end the process) and register DbState.
store::DbHandle setup_database(const std::shared_ptr<ipc::AppHandle>& app);

// The background tasks of app_setup, each with its own handle.
void start_background_tasks(const std::shared_ptr<ipc::AppHandle>& app, const store::DbHandle& db);

// The end of a normal run: closes the registered DbState, so the database file alone holds all
// data (its write-ahead log merged and removed). Waits for a worker that holds the lock; workers
// that come later get an error instead of the connection. A failure is logged.
void close_database(ipc::AppHandle& app);

}  // namespace quillpost::app
