// OPML commands: export_opml (synchronous) and import_opml (a runtime task that reports
// progress through the application's events).
#pragma once

#include <memory>
#include <string>

#include "commands/json_answer.h"
#include "platform/ipc/invocation.h"
#include "platform/result.h"
#include "services/opml.h"
#include "store/db_state.h"

namespace quillpost::commands {

using services::ImportProgress;
using services::ImportResult;

inline constexpr const char* kImportProgressEvent = "opml-import-progress";

// {"errors":[...],"imported":N}
OrderedJson to_json(const ImportResult& r);
// {"errors":N,"imported":N,"total":N}
ipc::Json to_json(const ImportProgress& p);

Result<std::string> export_opml(store::DbState& state);
// Sends one progress event through app after every URL; always answers an ImportResult.
Result<ImportResult> import_opml(const store::DbHandle& state, const std::string& content,
                                 const std::shared_ptr<ipc::AppHandle>& app);

}  // namespace quillpost::commands
