// OPML export and import commands.
#include "commands/opml.h"

namespace quillpost::commands {

OrderedJson to_json(const ImportResult& r) {
  OrderedJson j = OrderedJson::object();
  j["errors"] = r.errors;
  j["imported"] = r.imported;
  return j;
}

// NOT IMPLEMENTED YET: the bodies below come with the OPML work.
Result<std::string> export_opml(store::DbState&) { return make_error("not implemented"); }
Result<ImportResult> import_opml(const store::DbHandle&, const std::string&,
                                 const std::shared_ptr<ipc::AppHandle>&) {
  return make_error("not implemented");
}

}  // namespace quillpost::commands
