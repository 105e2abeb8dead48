// The self-update plugin. It keeps its endpoints and public key, but with no public key no
// download could be verified, so it installs nothing and sends no update event.
#include <algorithm>
#include <array>
#include <string_view>

#include "framework/plugin.h"

namespace quillpost::framework {

namespace {

constexpr std::array<std::string_view, 4> kCommands = {"check", "download", "download_and_install",
                                                       "install"};

class UpdaterPlugin : public Plugin {
 public:
  std::string name() const override { return "updater"; }

  Status initialize(const PluginInit& init) override {
    const auto& section = init.config;
    if (!section.is_object()) return make_error("updater: missing configuration section");
    auto endpoints = section.find("endpoints");
    auto pubkey = section.find("pubkey");
    if (endpoints == section.end() || !endpoints->is_array() || pubkey == section.end() ||
        !pubkey->is_string()) {
      return make_error("updater: the configuration needs \"endpoints\" and \"pubkey\"");
    }
    for (const auto& e : *endpoints) {
      if (e.is_string()) endpoints_.push_back(e.get<std::string>());
    }
    pubkey_ = pubkey->get<std::string>();
    return {};
  }

  bool handle(const std::string& command, ipc::Invocation&& call, const CallSite&) override {
    if (std::find(kCommands.begin(), kCommands.end(), command) == kCommands.end()) return false;
    call.respond(ipc::Answer::failure(pubkey_.empty() ? "Updates are disabled: no public key is configured"
                                                      : "Updates are not supported by this build"));
    return true;
  }

 private:
  std::vector<std::string> endpoints_;
  std::string pubkey_;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace quillpost::framework
