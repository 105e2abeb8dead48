// Native dialogs: the message dialog, and the page script that routes alert and confirm to the
// plugin (confirm is not granted to this program's page, so it rejects).
#include <gtk/gtk.h>

#include "framework/plugin.h"
#include "framework/plugins/args.h"

namespace quillpost::framework {

namespace {

constexpr const char* kDialogScript = R"JS((() => {
  const invoke = (cmd, message) =>
    window.__QUILLPOST_IPC__.invoke(cmd, { message: String(message === undefined ? "" : message) });
  window.alert = (message) => { invoke("plugin:dialog|message", message); };
  window.confirm = (message) => invoke("plugin:dialog|confirm", message);
})();
)JS";

class DialogPlugin : public Plugin {
 public:
  std::string name() const override { return "dialog"; }
  std::vector<std::string> page_scripts() const override { return {kDialogScript}; }

  bool handle(const std::string& command, ipc::Invocation&& call, const CallSite& site) override {
    const bool confirm = command == "confirm";
    if (command != "message" && !confirm) return false;
    auto message = plugins::string_arg(call.args, command, "message");
    if (!message) {
      call.respond(ipc::Answer::failure(message.error()));
      return true;
    }
    std::string title;
    if (auto t = call.args.find("title"); t != call.args.end() && t->is_string())
      title = t->get<std::string>();

    GtkWidget* dialog = gtk_message_dialog_new(
        site.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
        "%s", message->c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // The answer waits for the user without blocking the loop.
    auto* respond = new ipc::Responder(std::move(call.respond));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                       auto* r = static_cast<ipc::Responder*>(data);
                       (*r)(ipc::Answer::success(response == GTK_RESPONSE_OK ? "true" : "false"));
                       delete r;
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     respond);
    gtk_widget_show(dialog);
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace quillpost::framework
