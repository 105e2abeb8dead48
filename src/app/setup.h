// The setup hook: opens the database, registers DbState, starts the background tasks.
#pragma once

#include "platform/ipc/invocation.h"

namespace quillpost::app {

// Runs once on the main thread after the window exists; every failure ends the process.
void app_setup(const std::shared_ptr<ipc::AppHandle>& app);

}  // namespace quillpost::app
