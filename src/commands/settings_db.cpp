// Settings and database commands.
#include "commands/settings_db.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "services/cleanup.h"
#include "store/database.h"
#include "store/queries.h"
#include "store/sqlite.h"

namespace quillpost::commands {

using store::Statement;

namespace {
std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}
}  // namespace

OrderedJson to_json(const DbExistsResult& r) {
  OrderedJson j = OrderedJson::object();
  j["exists"] = r.exists;
  j["path"] = r.path;
  return j;
}

Result<std::optional<std::string>> get_setting(store::DbState& state, const std::string& key) {
  auto db = state.lock();
  return store::read_setting(db, key);
}

Status set_setting(store::DbState& state, const std::string& key, const std::string& value) {
  auto db = state.lock();
  Statement stmt(db, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
  stmt.bind(1, std::string_view(key)).bind(2, std::string_view(value));
  return stmt.run();
}

std::uint64_t run_cleanup_now(store::DbState& state) { return services::run_cleanup(state); }

Result<std::uint64_t> get_db_size(store::DbState& state) {
  auto db = state.lock();
  Statement stmt(db, "PRAGMA database_list");
  if (!stmt.step()) return make_error(stmt.failed() ? stmt.error() : "Query returned no rows");
  auto file = stmt.text(2);
  if (!file) return std::move(file).take_error();
  struct stat st {};
  if (::stat(file->c_str(), &st) != 0) return make_error(os_error_text(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

std::string db_file_path(const std::string& app_identifier) {
  auto home = store::data_home();
  if (!home) return "quillpost.db";
  return store::database_path(*home, app_identifier);
}

DbExistsResult check_db_exists(const std::string& dir) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += "quillpost.db";
  // The system call would stop at a NUL and check a shorter path: this one cannot be checked.
  if (path.find('\0') != std::string::npos) return DbExistsResult{false, std::move(path)};
  struct stat st {};
  return DbExistsResult{::stat(path.c_str(), &st) == 0, std::move(path)};
}

}  // namespace quillpost::commands
