// Navigation and download decisions.
//
// WebKitGTK does not tell at the navigation step whether a navigation is for the main frame or a
// frame inside it. The app's page has no frames of its own (the page removes them from article
// HTML), so the navigation step refuses every remote document, in any frame: a script navigation
// of the main frame then never reaches the network, and neither does a frame that page script
// adds. The response step stays as a second line for the main frame.
#include "framework/navigation_policy.h"

#include <webkit2/webkit2.h>

#include <string>

#include "framework/app_origin.h"
#include "framework/downloads.h"
#include "framework/page_channel.h"
#include "framework/shell_open.h"
#include "platform/log/log.h"

namespace quillpost::framework {

namespace {

constexpr std::string_view kDownloadLog = "quillpost_lib::framework::download";

bool opens_outside(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:") ||
         uri.starts_with("tel:");
}

// Documents that need no request to anyone: frames may hold them.
bool local_document(std::string_view uri) {
  return uri.starts_with("about:") || uri.starts_with("data:") || uri.starts_with("blob:");
}

gboolean decide_navigation(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view uri = raw ? raw : "";
  if (is_app_uri(uri)) return FALSE;
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    // The page hands out files it made (the OPML export) as links to its own object URLs.
    if (is_app_blob_uri(uri)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    if (opens_outside(uri)) (void)open_with_desktop(std::string(uri));
  } else if (local_document(uri)) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_navigation(decision);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
          !is_app_uri(uri ? uri : "")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto destination = download_destination(user_download_folder(), suggested ? suggested : "");
  if (!destination) {
    QP_LOG_ERROR(kDownloadLog, "Download failed: " + destination.error());
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* file_uri = g_filename_to_uri(destination->c_str(), nullptr, nullptr);
  if (file_uri == nullptr) {
    QP_LOG_ERROR(kDownloadLog, "Download failed: no file URI for " + destination->string());
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_destination(download, file_uri);
  g_free(file_uri);
  return TRUE;
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
  const char* destination = webkit_download_get_destination(download);
  QP_LOG_ERROR(kDownloadLog, std::string("Download failed: ") + (destination ? destination : "") + ": " +
                                 (error ? error->message : "unknown error"));
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  const auto& page = *static_cast<const PageChannel*>(data);
  const char* raw = webkit_uri_request_get_uri(webkit_download_get_request(download));
  std::string uri = raw ? raw : "";
  WebKitWebView* from = webkit_download_get_web_view(download);
  const bool own_page = from != nullptr && from == page.view() && page.shows_app_page();
  if (!own_page || !(is_app_blob_uri(uri) || is_app_uri(uri))) {
    QP_LOG_ERROR(kDownloadLog, "Download refused: " + uri);
    webkit_download_cancel(download);
    return;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

}  // namespace

bool is_app_blob_uri(std::string_view uri) { return uri.starts_with("blob:") && is_app_uri(uri.substr(5)); }

void connect_navigation_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) {
                     return static_cast<GtkWidget*>(nullptr);  // new windows are refused
                   }),
                   nullptr);
}

void connect_download_policy(WebKitWebContext* context, const PageChannel& page) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started),
                   const_cast<PageChannel*>(&page));
}

}  // namespace quillpost::framework
