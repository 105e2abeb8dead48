// Page call routing.
#include "framework/router.h"

#include <atomic>
#include <exception>

namespace quillpost::framework {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

struct OneShot {
  MainQueue& queue;
  std::string name;
  ReplySink sink;
  std::atomic<bool> answered{false};

  OneShot(MainQueue& q, std::string n, ReplySink s) : queue(q), name(std::move(n)), sink(std::move(s)) {}
  ~OneShot() {
    if (!answered.load()) {
      answer(ipc::Answer::failure("Command " + name + " returned no answer"));
    }
  }
  void answer(ipc::Answer a) {
    if (answered.exchange(true)) return;
    queue.post([sink = std::move(sink), a = std::move(a)] { sink(a); });
  }
};

}  // namespace

ipc::Responder make_one_shot_responder(MainQueue& queue, const std::string& name, ReplySink sink) {
  auto state = std::make_shared<OneShot>(queue, name, std::move(sink));
  return [state](ipc::Answer a) { state->answer(std::move(a)); };
}

void Router::add_plugin(Plugin* plugin) { plugins_[plugin->name()] = plugin; }

void Router::handle(PageCall call, const CallSite& site, ReplySink sink) {
  // This copy keeps the call open until the handler has said whether it knew the name.
  ipc::Responder respond = make_one_shot_responder(queue_, call.name, std::move(sink));
  const bool builtin = call.name.starts_with(kPluginPrefix);

  if (call.origin != Origin::Local ||
      (builtin && !command_allowed(caps_, call.name, site.window_label, call.origin))) {
    respond(ipc::Answer::failure(not_allowed_text(call.name)));
    return;
  }
  if (!call.args.is_object()) call.args = nlohmann::json::object();

  ipc::Invocation invocation{call.name, std::move(call.args), app_.lock(), respond};
  bool known = false;
  try {
    if (builtin) {
      std::string_view rest = std::string_view(call.name).substr(kPluginPrefix.size());
      std::size_t bar = rest.find('|');
      if (bar != std::string_view::npos) {
        auto it = plugins_.find(rest.substr(0, bar));
        if (it != plugins_.end()) {
          known = it->second->handle(std::string(rest.substr(bar + 1)), std::move(invocation), site);
        }
      }
    } else if (handler_) {
      known = handler_(std::move(invocation));
    }
  } catch (const std::exception& e) {
    respond(ipc::Answer::failure(e.what()));
    return;
  }
  if (!known) respond(ipc::Answer::failure(ipc::not_found_text(call.name)));
}

}  // namespace quillpost::framework
