// Scripts the framework itself injects into the page.
#pragma once

#include <string>
#include <string_view>

namespace quillpost::framework {

// The name of the script message channel the bridge posts to.
inline constexpr std::string_view kMessageChannel = "quillpost";

// The IPC bridge, window.__QUILLPOST_IPC__. `token` proves to the backend that a message comes
// from this script (frames of other origins cannot read it).
std::string bridge_script(const std::string& token);

// The call the backend evaluates in the page to deliver one event.
std::string event_delivery_script(const std::string& event_json, const std::string& payload_json,
                                  const std::string& targets_json);

}  // namespace quillpost::framework
