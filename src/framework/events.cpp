// Listener registry and event delivery.
#include "framework/events.h"

#include <algorithm>

namespace quillpost::framework {

bool EventHub::valid_name(const std::string& event) {
  if (event.empty()) return false;
  return std::all_of(event.begin(), event.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::uint64_t EventHub::listen(const std::string& event, std::uint64_t handler_id) {
  std::uint64_t id = next_id_++;
  listeners_[event].push_back({id, handler_id});
  return id;
}

void EventHub::unlisten(const std::string& event, std::uint64_t event_id) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  std::erase_if(it->second, [&](const EventTarget& t) { return t.event_id == event_id; });
  if (it->second.empty()) listeners_.erase(it);
}

void EventHub::clear() { listeners_.clear(); }

void EventHub::emit(const std::string& event, const nlohmann::json& payload) {
  std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  queue_.post([this, event, text = std::move(text)] { deliver(event, text); });
}

void EventHub::deliver(const std::string& event, const std::string& payload) {
  auto it = listeners_.find(event);
  if (it == listeners_.end() || it->second.empty()) return;
  sink_(event, payload, it->second);
}

}  // namespace quillpost::framework
