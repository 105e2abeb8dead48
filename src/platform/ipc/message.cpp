// The depth bound rides on the parser's callback: a container that would open beyond the bound is
// discarded before it is built, and so is everything inside it. nlohmann's parser itself keeps its
// state on the heap, so the rest of the text is read without recursion. The same callback keeps
// the outermost object's plain members as they are read, so that text which turns out not to be
// JSON still names the call it was meant to be.
#include "platform/ipc/message.h"

namespace quillpost::ipc {

namespace {

// Long texts are not kept aside: what a caller looks for there (a call number, a name) is short,
// and a copy of a long one would double what the message costs.
constexpr std::size_t kMaxKeptText = 4096;

// nlohmann's description of a syntax error without its prefix and without the text it last read,
// which is the sender's and may be as long as the message.
std::string syntax_reason(const char* what) {
  std::string_view text = what;
  if (text.starts_with("[json.exception.")) {
    if (std::size_t end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  if (std::size_t cut = text.find("; last read: "); cut != std::string_view::npos) text = text.substr(0, cut);
  return "invalid JSON: " + std::string(text);
}

}  // namespace

ParsedMessage parse_message(std::string_view text) {
  ParsedMessage out;
  bool too_deep = false;
  bool outer_object = false;
  Json outer_members = Json::object();
  std::string key;
  bool skip_value = false;
  Json::parser_callback_t bound = [&](int depth, Json::parse_event_t event, Json& parsed) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= kMaxMessageDepth) {
      too_deep = true;
      return false;
    }
    if (depth == 0 && event == Json::parse_event_t::object_start) outer_object = true;
    if (outer_object && depth == 1) {
      if (event == Json::parse_event_t::key) {
        // A long key is not kept either; nor is the value that follows it.
        const auto& name = parsed.get_ref<const std::string&>();
        key = name.size() > kMaxKeptText ? std::string() : name;
        skip_value = name.size() > kMaxKeptText;
      } else if (event == Json::parse_event_t::value && !skip_value && parsed.is_primitive() &&
                 !(parsed.is_string() && parsed.get_ref<const std::string&>().size() > kMaxKeptText)) {
        outer_members[key] = parsed;
      }
    }
    return true;
  };
  try {
    out.value = Json::parse(text.begin(), text.end(), bound);
  } catch (const Json::exception& e) {
    out.value = outer_object ? std::move(outer_members) : Json(Json::value_t::discarded);
    // Only a syntax error's text is read; others (a number too large for a double) quote the
    // sender's token whole.
    out.error = dynamic_cast<const Json::parse_error*>(&e)
                    ? syntax_reason(e.what())
                    : std::string("invalid JSON: a number out of range");
    return out;
  }
  if (too_deep) out.error = "JSON nested deeper than " + std::to_string(kMaxMessageDepth) + " levels";
  return out;
}

}  // namespace quillpost::ipc
