// The database file: where it lives, and opening it with its settings, schema and migration.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>

#include "platform/result.h"
#include "store/db_state.h"

namespace quillpost::store {

// XDG_DATA_HOME when non-empty and absolute, else $HOME (or the account's home) + ".local/share";
// nullopt when there is no home at all.
std::optional<std::string> data_home();

// <data home>/<app identifier>/quillpost.db
std::string database_path(const std::string& data_home, const std::string& app_identifier);

// Creates the directory, opens the file with the connection settings, sets the pragmas, runs the
// schema batch and the sort_order migration. The error text describes the cause.
Result<sqlite3*> open_database(const std::string& path);

// Copies the write-ahead log into the database file and empties the log, so that the file alone
// holds everything committed so far. It waits for no other process: while one reads the file,
// what can be copied is copied and the rest waits for the next checkpoint (or the close).
Status checkpoint(const DbGuard& db);

// The start-up steps of the setup hook: data home, directory, open. On failure the process ends
// with status 1 and "Failed to get app data dir" or "Failed to initialize database: <path>: ...".
sqlite3* open_database_or_exit(const std::string& app_identifier);

}  // namespace quillpost::store
