// Backend-to-page events: the listeners the page registered, and delivery through the main-thread
// FIFO.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "framework/main_queue.h"

namespace quillpost::framework {

struct EventTarget {
  std::uint64_t event_id;
  std::uint64_t handler_id;  // the page's callback id
};

// Hands one event to the page: name, payload as JSON text, and the listeners to call.
using EventSink = std::function<void(const std::string& event, const std::string& payload,
                                     const std::vector<EventTarget>&)>;

class EventHub {
 public:
  EventHub(MainQueue& queue, EventSink sink) : queue_(queue), sink_(std::move(sink)) {}

  // Main thread.
  std::uint64_t listen(const std::string& event, std::uint64_t handler_id);
  void unlisten(const std::string& event, std::uint64_t event_id);
  // A new document replaced the page: its listeners are gone.
  void clear();

  // Any thread: the event joins the FIFO behind every answer and event posted before it.
  void emit(const std::string& event, const nlohmann::json& payload);

  // Event names the page may use: letters, digits, "-", "/", ":" and "_".
  static bool valid_name(const std::string& event);

 private:
  void deliver(const std::string& event, const std::string& payload);

  MainQueue& queue_;
  EventSink sink_;
  std::uint64_t next_id_ = 1;
  std::map<std::string, std::vector<EventTarget>> listeners_;
};

}  // namespace quillpost::framework
