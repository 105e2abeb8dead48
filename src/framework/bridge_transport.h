// The page-call transport: the message channel, the page scripts, and the way from one message to
// the router and from its answer back to the page.
//
// The channel exists only in a script world of the transport's own, injected into the top frame of
// the app's page alone; the page's bridge hands it each message as a DOM event. So only the app
// page's main frame can make a call, whatever a message carries, and no page script ever holds
// anything that would let another frame in. A message is read as text inside the signal handler
// and nothing of JavaScriptCore is kept: each call carries a number, and its answer is evaluated
// into the page later (PageChannel), through the same main-thread FIFO as events.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/page_channel.h"
#include "framework/plugin.h"
#include "framework/router.h"
#include "platform/result.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace quillpost::framework {

class BridgeTransport {
 public:
  // Routes one call; the sink answers it. Main thread.
  using Route = std::function<void(PageCall, ReplySink)>;

  BridgeTransport(PageChannel& page, Route route) : page_(page), route_(std::move(route)) {}
  BridgeTransport(const BridgeTransport&) = delete;
  BridgeTransport& operator=(const BridgeTransport&) = delete;

  // A content manager with the channel and the scripts: the bridge and its transport first, then
  // `page_scripts` in order. The caller owns the reference.
  Result<WebKitUserContentManager*> content_manager(const std::vector<std::string>& page_scripts);

  // One message text as the transport posted it. Main thread.
  void receive(const std::string& text);

 private:
  PageChannel& page_;
  Route route_;
};

}  // namespace quillpost::framework
