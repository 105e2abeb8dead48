// Answers and events into the page.
#include "framework/page_channel.h"

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "framework/app_origin.h"
#include "framework/page_scripts.h"

namespace quillpost::framework {

void PageChannel::document_committed(const char* uri) {
  ++document_;
  app_document_ = uri != nullptr && is_app_uri(uri);
}

void PageChannel::document_lost() {
  ++document_;
  app_document_ = false;
}

void PageChannel::answer(std::uint64_t document, std::uint64_t call_id, const ipc::Answer& answer) {
  if (document != document_) return;
  evaluate(answer_delivery_script(call_id, answer.ok, answer.json.empty() ? "null" : answer.json));
}

void PageChannel::deliver_event(const std::string& event, const std::string& payload,
                                const std::vector<EventTarget>& targets) {
  nlohmann::json list = nlohmann::json::array();
  for (const EventTarget& t : targets) list.push_back({t.event_id, t.handler_id});
  evaluate(event_delivery_script(
      nlohmann::json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), payload,
      list.dump()));
}

void PageChannel::evaluate(const std::string& script) {
  if (!view_ || !app_document_) return;
  // No callback: the script's result is never turned into a value on this side.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

bool PageChannel::shows_app_page() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return app_document_ && uri != nullptr && is_app_uri(uri);
}

}  // namespace quillpost::framework
