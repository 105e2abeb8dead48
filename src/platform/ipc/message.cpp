// The depth bound rides on the parser's callback: a container that would open beyond the bound is
// discarded before it is built, and so is everything inside it. nlohmann's parser itself keeps its
// state on the heap, so the rest of the text is read without recursion.
#include "platform/ipc/message.h"

namespace quillpost::ipc {

ParsedMessage parse_message(std::string_view text) {
  ParsedMessage out;
  bool too_deep = false;
  Json::parser_callback_t bound = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= kMaxMessageDepth) {
      too_deep = true;
      return false;
    }
    return true;
  };
  out.value = Json::parse(text.begin(), text.end(), bound, /*allow_exceptions=*/false);
  if (too_deep) out.error = "JSON nested deeper than " + std::to_string(kMaxMessageDepth) + " levels";
  return out;
}

}  // namespace quillpost::ipc
