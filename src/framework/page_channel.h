// What the backend sends into the page: answers to its calls and backend events, each as a script
// evaluated in the main frame's page world, in the order the main-thread FIFO hands them over.
// Nothing here keeps a JavaScriptCore value: an answer is text, addressed by the call's number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/events.h"
#include "platform/ipc/invocation.h"

typedef struct _WebKitWebView WebKitWebView;

namespace quillpost::framework {

class PageChannel {
 public:
  // Main thread, all of it.
  void attach(WebKitWebView* view) { view_ = view; }
  void detach() {
    view_ = nullptr;
    document_lost();
  }
  WebKitWebView* view() const { return view_; }

  // A new document is in the main frame: calls of the one before it are answered no more.
  void document_committed(const char* uri);
  // The document is gone without a successor yet (its process ended).
  void document_lost();
  // The main frame shows the app's page.
  bool app_document() const { return app_document_; }
  // The second look: the view's current address is the app's page too.
  bool shows_app_page() const;
  // Names the current document, so that an answer finds the document that made the call.
  std::uint64_t document() const { return document_; }

  void answer(std::uint64_t document, std::uint64_t call_id, const ipc::Answer& answer);
  void deliver_event(const std::string& event, const std::string& payload,
                     const std::vector<EventTarget>& targets);

 private:
  void evaluate(const std::string& script);

  WebKitWebView* view_ = nullptr;
  bool app_document_ = false;
  std::uint64_t document_ = 0;
};

}  // namespace quillpost::framework
