// File access for the page, limited to the paths of the "fs" scope. This program's scope allows
// no path, so every granted read is refused.
#include <algorithm>
#include <array>
#include <string_view>

#include "framework/capabilities.h"
#include "framework/plugin.h"
#include "framework/plugins/args.h"

namespace quillpost::framework {

namespace {

constexpr std::array<std::string_view, 7> kCommands = {"exists",
                                                       "mkdir",
                                                       "read_dir",
                                                       "read_file",
                                                       "read_text_file",
                                                       "read_text_file_lines",
                                                       "read_text_file_lines_next"};

class FsPlugin : public Plugin {
 public:
  std::string name() const override { return "fs"; }

  Status initialize(const PluginInit& init) override {
    if (auto it = init.capabilities.global_scopes.find("fs"); it != init.capabilities.global_scopes.end()) {
      scope_ = it->second;
    }
    return {};
  }

  bool handle(const std::string& command, ipc::Invocation&& call, const CallSite&) override {
    if (std::find(kCommands.begin(), kCommands.end(), command) == kCommands.end()) return false;
    if (command == "read_text_file_lines_next") {
      // Lines are only ever read from a file that read_text_file_lines opened.
      call.respond(ipc::Answer::failure("resource id is invalid"));
      return true;
    }
    auto path = plugins::string_arg(call.args, command, "path");
    if (!path) {
      call.respond(ipc::Answer::failure(path.error()));
      return true;
    }
    // This program's scope allows no path; reading inside a wider scope is not built.
    call.respond(ipc::Answer::failure(permitted(*path) ? "reading files is not supported"
                                                       : "forbidden path: " + *path));
    return true;
  }

 private:
  bool permitted(const std::string& path) const {
    for (const auto& pattern : scope_.deny) {
      if (glob_match(pattern, path)) return false;
    }
    for (const auto& pattern : scope_.allow) {
      if (glob_match(pattern, path)) return true;
    }
    return false;
  }

  Scope scope_;
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace quillpost::framework
