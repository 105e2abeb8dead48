// Loading the app's page and keeping it loaded.
#include "framework/page_loader.h"

#include <webkit2/webkit2.h>

#include "framework/app_origin.h"
#include "framework/page_channel.h"
#include "platform/log/log.h"

namespace quillpost::framework {

namespace {

constexpr std::string_view kLog = "quillpost_lib::framework";

}  // namespace

PageLoader::~PageLoader() {
  if (retry_source_) g_source_remove(retry_source_);
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  }
}

void PageLoader::load(WebKitWebView* view, std::string uri) {
  view_ = view;
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  uri_ = std::move(uri);
  // The embedded assets are there or not; only a server can come up later.
  retries_ = !uri_.starts_with(kAppOrigin);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_gone), this);
  webkit_web_view_load_uri(view, uri_.c_str());
}

void PageLoader::on_load_changed(WebKitWebView* view, int event, PageLoader* self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document: the listeners and the open calls of the old one are gone with it.
  self->document_changed_();
  const char* uri = webkit_web_view_get_uri(view);
  self->page_.document_committed(uri);
  if (self->failing_) {
    QP_LOG_INFO(kLog, std::string("Loaded ") + (uri ? uri : ""));
    self->failing_ = false;
  }
}

int PageLoader::on_load_failed(WebKitWebView*, int, const char* uri, GError* error, PageLoader* self) {
  // Loads that the program itself stopped (the navigation rules, a newer load) are no failure.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  // Only the main frame's loads come here. Once the page shows, a failed load of something else
  // (a download the page started) is no reason to load the page again.
  if (self->page_.app_document() && (!uri || self->uri_ != uri)) return FALSE;
  if (!self->failing_) {
    std::string text = std::string("Failed to load ") + (uri ? uri : self->uri_.c_str()) + ": " +
                       (error ? error->message : "unknown error");
    if (self->retries_) {
      text += "; trying again every " + std::to_string(kRetrySeconds) + " s until it answers";
    }
    QP_LOG_ERROR(kLog, text);
    self->failing_ = true;
  }
  if (self->retries_ && !self->retry_source_) {
    self->retry_source_ = g_timeout_add_seconds(
        kRetrySeconds,
        [](gpointer data) -> gboolean {
          auto* loader = static_cast<PageLoader*>(data);
          loader->retry_source_ = 0;
          if (loader->view_) webkit_web_view_load_uri(loader->view_, loader->uri_.c_str());
          return G_SOURCE_REMOVE;
        },
        self);
  }
  // Handled: the engine's own error page would stand in the window as if it were the app's page.
  return TRUE;
}

void PageLoader::on_process_gone(WebKitWebView* view, int reason, PageLoader* self) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  self->document_changed_();
  self->page_.document_lost();
  webkit_web_view_load_uri(view, self->uri_.c_str());
}

}  // namespace quillpost::framework
