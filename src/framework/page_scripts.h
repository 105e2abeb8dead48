// Scripts the framework itself injects into the page, and the scripts it evaluates there to
// deliver answers and events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillpost::framework {

// The script message channel the transport posts to. It exists only in a script world of its own,
// which only the transport's script runs in, and only in the top frame of the app page: no other
// frame and no page script can post to it.
inline constexpr std::string_view kMessageChannel = "quillpost";
inline constexpr std::string_view kTransportWorld = "quillpost-transport";
// The DOM event by which the bridge hands one message text to the transport.
inline constexpr std::string_view kMessageEvent = "quillpost-ipc-message";

// The IPC bridge, window.__QUILLPOST_IPC__, in the page's own world.
std::string bridge_script();

// The transport, in kTransportWorld: forwards each message text of the bridge to the channel.
std::string transport_script();

// The call the backend evaluates in the page to deliver one event.
std::string event_delivery_script(const std::string& event_json, const std::string& payload_json,
                                  const std::string& targets_json);

// The call the backend evaluates in the page to settle call `call_id`: resolved with the value of
// `json_text` when `ok`, else rejected with it.
std::string answer_delivery_script(std::uint64_t call_id, bool ok, const std::string& json_text);

}  // namespace quillpost::framework
