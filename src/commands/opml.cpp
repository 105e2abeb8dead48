// OPML export and import commands.
#include "commands/opml.h"

namespace quillpost::commands {

OrderedJson to_json(const ImportResult& r) {
  OrderedJson j = OrderedJson::object();
  j["errors"] = r.errors;
  j["imported"] = r.imported;
  return j;
}

ipc::Json to_json(const ImportProgress& p) {
  // Json keeps its keys sorted, which is the order the page is promised.
  return ipc::Json{{"errors", p.errors}, {"imported", p.imported}, {"total", p.total}};
}

Result<std::string> export_opml(store::DbState& state) { return services::export_opml(state); }

Result<ImportResult> import_opml(const store::DbHandle& state, const std::string& content,
                                 const std::shared_ptr<ipc::AppHandle>& app) {
  return services::import_opml(state, content, [&app](const ImportProgress& p) {
    if (app) app->emit(kImportProgressEvent, to_json(p));
  });
}

}  // namespace quillpost::commands
