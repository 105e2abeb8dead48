// The bridge's page side: invoke over the script message channel (one envelope per answer, so a
// rejection carries the bare error value), numbered callbacks, and the page-side listener registry.
#include "framework/page_scripts.h"

namespace quillpost::framework {

namespace {

constexpr std::string_view kBridge = R"JS((() => {
  if (window.__QUILLPOST_IPC__) return;
  const token = "@TOKEN@";
  const channel = window.webkit.messageHandlers["@CHANNEL@"];
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const callbacks = new Map();
  const listeners = new Map();
  let nextCallback = 1;

  function transformCallback(fn, once = false) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once: !!once });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function unregisterListener(event, eventId) {
    const ids = listeners.get(event);
    if (!ids) return;
    ids.delete(eventId);
    if (ids.size === 0) listeners.delete(event);
  }
  function invoke(cmd, args = {}, options = undefined) {
    let message;
    try {
      message = stringify({ token, cmd, args: args === undefined ? {} : args, options });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(message).then((reply) => {
      const envelope = parse(reply);
      if (!envelope.ok) throw envelope.error;
      if (cmd === "plugin:event|listen" && args && typeof args.event === "string") {
        let ids = listeners.get(args.event);
        if (!ids) listeners.set(args.event, (ids = new Set()));
        ids.add(envelope.value);
      }
      return envelope.value;
    });
  }
  function deliver(event, payload, targets) {
    const ids = listeners.get(event);
    if (!ids) return;
    for (const [eventId, handlerId] of targets) {
      if (!ids.has(eventId)) continue;
      const callback = callbacks.get(handlerId);
      if (!callback) continue;
      if (callback.once) callbacks.delete(handlerId);
      try {
        callback.fn({ event, id: eventId, payload });
      } catch (e) {
        queueMicrotask(() => { throw e; });
      }
    }
  }

  const ipc = { invoke, transformCallback, unregisterCallback, unregisterListener };
  Object.defineProperty(ipc, "__deliver", { value: deliver });
  Object.defineProperty(window, "__QUILLPOST_IPC__", { value: Object.freeze(ipc) });
})();
)JS";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string bridge_script(const std::string& token) {
  std::string script(kBridge);
  replace_all(script, "@TOKEN@", token);
  replace_all(script, "@CHANNEL@", kMessageChannel);
  return script;
}

std::string event_delivery_script(const std::string& event_json, const std::string& payload_json,
                                  const std::string& targets_json) {
  return "window.__QUILLPOST_IPC__.__deliver(" + event_json + "," + payload_json + "," + targets_json + ");";
}

}  // namespace quillpost::framework
