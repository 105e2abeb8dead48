// Runs the headless command runner (tools/quillpost-invoke) on a data home of its own, so that
// integration tests drive the real dispatcher on a real database file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "store/db_state.h"
#include "support/temp_dir.h"

namespace quillpost::test {

struct InvokeOutput {
  int status = 0;                     // as waitpid reports it
  std::vector<nlohmann::json> lines;  // every stdout line, parsed
  std::vector<std::string> raw;       // the same lines as written (key order kept)
  std::string stderr_text;
};

struct InvokeOptions {
  std::vector<std::string> args;                         // e.g. {"--tasks"}
  std::vector<std::pair<std::string, std::string>> env;  // set (or replaced) for the runner only
};

class InvokeSession {
 public:
  InvokeSession();

  const std::string& data_home() const { return home_.path(); }
  // The database file the runner opens.
  std::string database_file() const;
  // A connection of the test's own to that file (creating it with the schema when missing), for
  // seeding and checking rows; close it (drop the handle) whenever convenient.
  store::DbHandle open_database() const;

  // Starts the runner, writes every request as one line, closes its input and waits for it.
  InvokeOutput run(const std::vector<nlohmann::json>& requests, const InvokeOptions& options = {}) const;

  // One request in a runner of its own; fails the test unless exactly one line comes back.
  nlohmann::json call(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object(),
                      const InvokeOptions& options = {}) const;
  // The value of a successful answer; fails the test on an error answer.
  nlohmann::json value(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object()) const;
  // The error text of a failed answer; fails the test on success.
  std::string error(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object()) const;

 private:
  TempDir home_;
};

// The keys of a JSON object text in the order written.
std::vector<std::string> keys_in_order(const nlohmann::ordered_json& object);

inline nlohmann::json request(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object()) {
  return {{"cmd", cmd}, {"args", args}};
}

}  // namespace quillpost::test
