// Keeps the app's page in the window's web view: loads it, tells the page channel of each new
// document, loads it again when the page's process is gone, and keeps trying a start page that
// lives outside the embedded assets (a development server) until it answers, saying so on
// standard error instead of leaving the engine's bare error page in the window.
#pragma once

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GError GError;

namespace quillpost::framework {

class PageChannel;

class PageLoader {
 public:
  // How long a start page that did not answer waits before it is asked again.
  static constexpr unsigned kRetrySeconds = 1;

  // `document_changed` runs whenever the document the page channel knows ends, before the next.
  PageLoader(PageChannel& page, std::function<void()> document_changed)
      : page_(page), document_changed_(std::move(document_changed)) {}
  ~PageLoader();
  PageLoader(const PageLoader&) = delete;
  PageLoader& operator=(const PageLoader&) = delete;

  // Starts showing `uri` in `view` and keeps it there. Main thread; once.
  void load(WebKitWebView* view, std::string uri);

 private:
  static void on_load_changed(WebKitWebView* view, int event, PageLoader* self);
  static int on_load_failed(WebKitWebView* view, int event, const char* uri, GError* error, PageLoader* self);
  static void on_process_gone(WebKitWebView* view, int reason, PageLoader* self);

  PageChannel& page_;
  std::function<void()> document_changed_;
  WebKitWebView* view_ = nullptr;
  std::string uri_;
  bool retries_ = false;
  bool failing_ = false;  // the last load of the start page failed and was reported
  unsigned retry_source_ = 0;
};

}  // namespace quillpost::framework
