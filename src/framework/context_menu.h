// The web view's own context menu, cut down to what works in this window: in a text field the
// editing actions (Cut, Copy, Paste, Delete, Select All), on a link "Open Link" (to the desktop
// opener, as a left click on it) and "Copy Link Location", on selected text "Copy". Everything
// else the engine offers (new windows, downloads, navigation, reload, the inspector) has nowhere
// to go here.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace quillpost::framework {

void connect_context_menu(WebKitWebView* view);

}  // namespace quillpost::framework
