// What the web view may load and save: the main frame stays on the app, outside links go to the
// desktop opener, any other document is refused before a request is made for it, and only the
// app's own page may save files (into the user's download folder).
#pragma once

#include <string_view>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace quillpost::framework {

class PageChannel;

// An object URL made by the app's own page: "blob:quillpost://localhost/<id>".
bool is_app_blob_uri(std::string_view uri);

void connect_navigation_policy(WebKitWebView* view);

// `page` tells which view shows the app's page; it outlives the context's downloads.
void connect_download_policy(WebKitWebContext* context, const PageChannel& page);

}  // namespace quillpost::framework
