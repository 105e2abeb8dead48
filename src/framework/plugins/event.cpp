// The built-in "event" plugin: the page's listeners of backend events.
#include "framework/events.h"
#include "framework/plugin.h"
#include "framework/plugins/args.h"

namespace quillpost::framework {

namespace {

class EventPlugin : public Plugin {
 public:
  explicit EventPlugin(EventHub& hub) : hub_(hub) {}
  std::string name() const override { return "event"; }

  bool handle(const std::string& command, ipc::Invocation&& call, const CallSite&) override {
    if (command != "listen" && command != "unlisten") return false;
    auto event = plugins::string_arg(call.args, command, "event");
    if (!event) {
      call.respond(ipc::Answer::failure(event.error()));
      return true;
    }
    if (!EventHub::valid_name(*event)) {
      call.respond(ipc::Answer::failure("invalid args `event` for command `" + command +
                                        "`: Event name must include only alphanumeric characters, `-`, "
                                        "`/`, `:` and `_`."));
      return true;
    }
    auto id = plugins::id_arg(call.args, command, command == "listen" ? "handler" : "eventId");
    if (!id) {
      call.respond(ipc::Answer::failure(id.error()));
      return true;
    }
    if (command == "listen") {
      call.respond(ipc::Answer::success(std::to_string(hub_.listen(*event, *id))));
    } else {
      hub_.unlisten(*event, *id);
      call.respond(ipc::Answer::success("null"));
    }
    return true;
  }

 private:
  EventHub& hub_;
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin(EventHub& hub) { return std::make_unique<EventPlugin>(hub); }

}  // namespace quillpost::framework
