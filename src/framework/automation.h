// WebDriver sessions: when the program runs for automation, a session drives the window's one
// existing web view instead of opening views of its own.
#pragma once

#include <string>

#include "framework/app_context.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace quillpost::framework {

class PageChannel;

// Sessions learn the product's name and version; `page` names the view they drive and outlives
// the context.
void allow_automation(WebKitWebContext* context, std::string product_name, const SemVer& version,
                      const PageChannel& page);

}  // namespace quillpost::framework
