// The page-call transport over WebKit's script message channel.
#include "framework/bridge_transport.h"

#include <webkit2/webkit2.h>

#include "framework/app_origin.h"
#include "framework/page_scripts.h"
#include "platform/ipc/message.h"

namespace quillpost::framework {

namespace {

void add_script(WebKitUserContentManager* content, const std::string& source, const char* world) {
  const std::vector<std::string> patterns = app_uri_patterns();
  std::vector<const gchar*> allow;
  for (const std::string& p : patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               allow.data(), nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// The value and the reply belong to this emission and are left to WebKit when it returns: the
// text is copied out, the reply is not kept, so WebKit answers the post itself (undefined) and the
// real answer goes through PageChannel.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply*, gpointer self) {
  if (!jsc_value_is_string(value)) return TRUE;
  char* raw = jsc_value_to_string(value);
  std::string text = raw ? raw : "";
  g_free(raw);
  static_cast<BridgeTransport*>(self)->receive(text);
  return TRUE;
}

}  // namespace

Result<WebKitUserContentManager*> BridgeTransport::content_manager(
    const std::vector<std::string>& page_scripts) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string world(kTransportWorld);
  g_signal_connect(content, ("script-message-with-reply-received::" + std::string(kMessageChannel)).c_str(),
                   G_CALLBACK(on_message), this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, std::string(kMessageChannel).c_str(), world.c_str())) {
    g_object_unref(content);
    return make_error("cannot register the page's message channel");
  }
  add_script(content, transport_script(), world.c_str());
  add_script(content, bridge_script(), nullptr);
  for (const std::string& script : page_scripts) add_script(content, script, nullptr);
  return content;
}

void BridgeTransport::receive(const std::string& text) {
  ipc::ParsedMessage message = ipc::parse_message(text);
  if (!message.value.is_object()) return;
  // Without a call number there is nobody to answer.
  auto id = message.value.find("id");
  if (id == message.value.end() || !id->is_number_unsigned()) return;
  const std::uint64_t call_id = id->get<std::uint64_t>();
  const std::uint64_t document = page_.document();
  ReplySink sink = [&page = page_, document, call_id](const ipc::Answer& answer) {
    page.answer(document, call_id, answer);
  };

  PageCall call;
  if (auto it = message.value.find("cmd"); it != message.value.end() && it->is_string()) {
    call.name = std::move(it->get_ref<std::string&>());
  }
  if (!message.error.empty()) {
    sink(ipc::Answer::failure(message.error));
    return;
  }
  if (auto it = message.value.find("args"); it != message.value.end()) call.args = std::move(*it);
  // The channel is reachable from the app page's main frame alone; this is the second look, at the
  // document the main frame holds now.
  call.origin = page_.shows_app_page() ? Origin::Local : Origin::Remote;
  route_(std::move(call), std::move(sink));
}

}  // namespace quillpost::framework
