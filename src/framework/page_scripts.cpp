// The bridge's page side: invoke hands each call, numbered, to the transport as one message text
// and settles its promise when the backend evaluates the answer for that number (one envelope per
// answer, so a rejection carries the bare error value); numbered callbacks; the page-side listener
// registry. Every built-in the bridge relies on is taken before any page script runs, so that
// nothing the page patches later sees or alters a message.
#include "framework/page_scripts.h"

#include <nlohmann/json.hpp>

namespace quillpost::framework {

namespace {

constexpr std::string_view kBridge = R"JS((() => {
  if (window.__QUILLPOST_IPC__) return;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const apply = Reflect.apply;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Message = CustomEvent;
  const PromiseOf = Promise;
  const promiseReject = Promise.reject;
  const reject = (e) => apply(promiseReject, PromiseOf, [e]);
  const toText = String;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const target = window;
  const pending = new Map();
  const callbacks = new Map();
  const listeners = new Map();
  let nextCall = 1;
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
    const id = nextCall++;
    let text;
    try {
      const cmdText = stringify(cmd);
      const argsText = stringify(args === undefined ? {} : args);
      text = '{"id":' + id + (cmdText === undefined ? "" : ',"cmd":' + cmdText) +
             (argsText === undefined ? "" : ',"args":' + argsText) + "}";
    } catch (e) {
      return reject(toText(e));
    }
    return new PromiseOf((resolve, fail) => {
      pending.set(id, { resolve, fail, cmd, args });
      apply(dispatch, target, [new Message("@EVENT@", { detail: text })]);
    });
  }
  function answer(id, ok, text) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    let value;
    try {
      value = parse(text);
    } catch (e) {
      call.fail(toText(e));
      return;
    }
    if (!ok) {
      call.fail(value);
      return;
    }
    const args = call.args;
    if (call.cmd === "plugin:event|listen" && args && typeof args.event === "string") {
      let ids = listeners.get(args.event);
      if (!ids) listeners.set(args.event, (ids = new Set()));
      ids.add(value);
    }
    call.resolve(value);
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
  defineProperty(ipc, "__deliver", { value: deliver });
  defineProperty(ipc, "__answer", { value: answer });
  defineProperty(window, "__QUILLPOST_IPC__", { value: freeze(ipc) });
})();
)JS";

// Runs in its own world, so the page can neither reach the channel nor replace what this script
// calls. The listener is added before any page script runs, so it is the first to see each event.
constexpr std::string_view kTransport = R"JS((() => {
  const channel = window.webkit.messageHandlers["@CHANNEL@"];
  const post = channel.postMessage.bind(channel);
  window.addEventListener("@EVENT@", (event) => {
    const text = event.detail;
    if (typeof text === "string") post(text);
  }, true);
})();
)JS";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string bridge_script() {
  std::string script(kBridge);
  replace_all(script, "@EVENT@", kMessageEvent);
  return script;
}

std::string transport_script() {
  std::string script(kTransport);
  replace_all(script, "@EVENT@", kMessageEvent);
  replace_all(script, "@CHANNEL@", kMessageChannel);
  return script;
}

std::string event_delivery_script(const std::string& event_json, const std::string& payload_json,
                                  const std::string& targets_json) {
  return "window.__QUILLPOST_IPC__.__deliver(" + event_json + "," + payload_json + "," + targets_json + ");";
}

std::string answer_delivery_script(std::uint64_t call_id, bool ok, const std::string& json_text) {
  // The answer travels as a string literal and is parsed by the bridge, so that a key such as
  // "__proto__" stays a plain key, as JSON has it.
  const std::string literal =
      nlohmann::json(json_text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  return "window.__QUILLPOST_IPC__.__answer(" + std::to_string(call_id) + "," + (ok ? "true" : "false") +
         "," + literal + ");";
}

}  // namespace quillpost::framework
