// Routes one page call: the origin rule, the access check of built-in commands, the plugins, the
// program's command handler, and the rule that every call is answered exactly once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "framework/capabilities.h"
#include "framework/main_queue.h"
#include "framework/plugin.h"
#include "platform/ipc/invocation.h"

namespace quillpost::framework {

struct PageCall {
  std::string name;
  nlohmann::json args;
  Origin origin = Origin::Remote;
};

// Delivers the answer to the page; always called on the main thread.
using ReplySink = std::function<void(const ipc::Answer&)>;

// A responder for `sink` that answers once: later calls are ignored, and a responder dropped
// without answering answers "Command {name} returned no answer". The answer goes through `queue`.
ipc::Responder make_one_shot_responder(MainQueue& queue, const std::string& name, ReplySink sink);

class Router {
 public:
  // The application is held weakly: it owns the router.
  Router(const Capabilities& caps, MainQueue& queue, std::weak_ptr<ipc::AppHandle> app,
         ipc::CommandHandler handler)
      : caps_(caps), queue_(queue), app_(std::move(app)), handler_(std::move(handler)) {}

  void add_plugin(Plugin* plugin);

  // Main thread.
  void handle(PageCall call, const CallSite& site, ReplySink sink);

 private:
  const Capabilities& caps_;
  MainQueue& queue_;
  std::weak_ptr<ipc::AppHandle> app_;
  ipc::CommandHandler handler_;
  std::map<std::string, Plugin*, std::less<>> plugins_;
};

}  // namespace quillpost::framework
