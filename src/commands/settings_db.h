// Settings and database commands: get_setting, set_setting, run_cleanup_now, get_db_size, the two
// path commands and check_db_exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/json_answer.h"
#include "platform/result.h"
#include "store/db_state.h"

namespace quillpost::commands {

struct DbExistsResult {
  bool exists = false;
  std::string path;
};

OrderedJson to_json(const DbExistsResult& r);

Result<std::optional<std::string>> get_setting(store::DbState& state, const std::string& key);
Status set_setting(store::DbState& state, const std::string& key, const std::string& value);
std::uint64_t run_cleanup_now(store::DbState& state);
// Bytes of the main database file (without the write-ahead log beside it).
Result<std::uint64_t> get_db_size(store::DbState& state);
// The file the program opens: <data home>/<app identifier>/quillpost.db, or "quillpost.db" when
// there is no data home.
std::string db_file_path(const std::string& app_identifier);
DbExistsResult check_db_exists(const std::string& dir);

}  // namespace quillpost::commands
