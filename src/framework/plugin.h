// A framework plugin: a named group of built-in commands ("plugin:<name>|<command>") and page
// scripts, set up once when the application is built.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/capabilities.h"
#include "platform/ipc/invocation.h"
#include "platform/result.h"

typedef struct _GtkWindow GtkWindow;

namespace quillpost::framework {

struct PluginInit {
  const nlohmann::json& config;  // this plugin's section of the configuration (null when none)
  const Capabilities& capabilities;
};

// Where a call came from: the window it belongs to (for modal dialogs).
struct CallSite {
  std::string window_label;
  GtkWindow* window = nullptr;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  virtual Status initialize(const PluginInit&) { return {}; }
  // Scripts injected into the top frame of every page at document start, after the bridge.
  virtual std::vector<std::string> page_scripts() const { return {}; }
  // Main thread. Answers through call.respond and returns true, or returns false without
  // answering when it has no such command.
  virtual bool handle(const std::string& command, ipc::Invocation&& call, const CallSite& site) = 0;
};

class EventHub;

// The framework's own listener registry over `hub`, which outlives it; always present.
std::unique_ptr<Plugin> make_event_plugin(EventHub& hub);

// The plugins this program registers, in the order it registers them.
std::unique_ptr<Plugin> make_shell_plugin();
std::unique_ptr<Plugin> make_dialog_plugin();
std::unique_ptr<Plugin> make_fs_plugin();
std::unique_ptr<Plugin> make_updater_plugin();

}  // namespace quillpost::framework
