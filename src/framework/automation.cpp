// WebDriver sessions over the window's web view.
#include "framework/automation.h"

#include <webkit2/webkit2.h>

#include "framework/page_channel.h"

namespace quillpost::framework {

namespace {

struct Session {
  std::string name;
  SemVer version;
  const PageChannel* page;
};

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  const auto* self = static_cast<const Session*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->name.c_str());
  webkit_application_info_set_version(info, self->version.major, self->version.minor, self->version.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer page) {
                     return static_cast<const PageChannel*>(page)->view();
                   }),
                   const_cast<PageChannel*>(self->page));
}

}  // namespace

void allow_automation(WebKitWebContext* context, std::string product_name, const SemVer& version,
                      const PageChannel& page) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  auto* session = new Session{std::move(product_name), version, &page};
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(on_automation_started), session,
      [](gpointer data, GClosure*) { delete static_cast<Session*>(data); }, GConnectFlags(0));
}

}  // namespace quillpost::framework
