// OPML commands: export_opml (synchronous) and import_opml (a runtime task that reports
// progress through the application's events).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/json_answer.h"
#include "platform/ipc/invocation.h"
#include "platform/result.h"
#include "store/db_state.h"

namespace quillpost::commands {

struct ImportResult {
  std::vector<std::string> errors;
  std::uint64_t imported = 0;
};

OrderedJson to_json(const ImportResult& r);

Result<std::string> export_opml(store::DbState& state);
Result<ImportResult> import_opml(const store::DbHandle& state, const std::string& content,
                                 const std::shared_ptr<ipc::AppHandle>& app);

}  // namespace quillpost::commands
