// The trimmed context menu. The engine's own "Open Link" would navigate the view, which the
// navigation rules refuse; the kept item is a new one bound to the desktop opener instead.
#include "framework/context_menu.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/shell_open.h"
#include "platform/log/log.h"

namespace quillpost::framework {

namespace {

constexpr std::string_view kLog = "quillpost_lib::framework::context_menu";

const char* label_of(int action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
      return "Open Link";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      return "Copy Link Location";
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return "Cut";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return "Copy";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return "Paste";
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      return "Delete";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return "Select All";
    default:
      return "?";
  }
}

bool is_editing_action(int action) {
  return action == WEBKIT_CONTEXT_MENU_ACTION_CUT || action == WEBKIT_CONTEXT_MENU_ACTION_COPY ||
         action == WEBKIT_CONTEXT_MENU_ACTION_PASTE || action == WEBKIT_CONTEXT_MENU_ACTION_DELETE ||
         action == WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL;
}

// The stock actions worth keeping, each once, in the order offered. In a text field (or any
// editable content) these are the editing actions; elsewhere "Copy" of a selection and the link's
// two, "Open Link" only where a left click would reach the desktop opener.
std::vector<int> kept_actions(const std::vector<int>& offered, const std::string& link_uri, bool editable) {
  std::vector<int> kept;
  for (int action : offered) {
    const bool wanted =
        editable ? is_editing_action(action)
                 : action == WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD ||
                       action == WEBKIT_CONTEXT_MENU_ACTION_COPY ||
                       (action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK && url_in_open_scope(link_uri));
    if (wanted && std::find(kept.begin(), kept.end(), action) == kept.end()) kept.push_back(action);
  }
  return kept;
}

// A new item is floating; this makes it a reference of our own, like those of the kept items.
WebKitContextMenuItem* owned(WebKitContextMenuItem* fresh) {
  return WEBKIT_CONTEXT_MENU_ITEM(g_object_ref_sink(fresh));
}

WebKitContextMenuItem* open_link_item(const std::string& uri) {
  GSimpleAction* action = g_simple_action_new("open-link", G_VARIANT_TYPE_STRING);
  g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* target, gpointer) {
                     const std::string link = g_variant_get_string(target, nullptr);
                     if (Status opened = open_with_desktop(link); !opened) QP_LOG_ERROR(kLog, opened.error());
                   }),
                   nullptr);
  WebKitContextMenuItem* item = webkit_context_menu_item_new_from_gaction(G_ACTION(action), "_Open Link",
                                                                          g_variant_new_string(uri.c_str()));
  g_object_unref(action);  // the item holds it
  return owned(item);
}

// The engine's own items carry its enabled state (Paste only with something to paste, Cut and
// Copy only over a selection); the log says which were off.
std::string described(int action, WebKitContextMenuItem* item) {
  GAction* state = webkit_context_menu_item_get_gaction(item);
  const bool enabled = !state || g_action_get_enabled(state);
  return std::string(label_of(action)) + (enabled ? "" : " (disabled)");
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer) {
  const bool editable = webkit_hit_test_result_context_is_editable(hit);
  const char* link =
      webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  const std::string link_uri = link ? link : "";
  std::vector<WebKitContextMenuItem*> items;
  std::vector<int> offered;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    items.push_back(item);
    offered.push_back(webkit_context_menu_item_get_stock_action(item));
  }
  std::string shown;
  std::vector<WebKitContextMenuItem*> kept;
  for (int action : kept_actions(offered, link_uri, editable)) {
    auto at = std::find(offered.begin(), offered.end(), action);
    WebKitContextMenuItem* item = action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK
                                      ? open_link_item(link_uri)
                                      : WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(items[at - offered.begin()]));
    // Select All stands apart from the actions on the selection, as in the engine's own menu.
    if (action == WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL && !kept.empty()) {
      kept.push_back(owned(webkit_context_menu_item_new_separator()));
    }
    kept.push_back(item);
    shown += (shown.empty() ? "" : ", ") + described(action, item);
  }
  QP_LOG_DEBUG(kLog, "Context menu: " + (shown.empty() ? std::string("none") : shown));
  webkit_context_menu_remove_all(menu);
  for (WebKitContextMenuItem* item : kept) {
    webkit_context_menu_append(menu, item);
    g_object_unref(item);
  }
  // Nothing left: no menu at all rather than an empty one.
  return kept.empty();
}

}  // namespace

void connect_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace quillpost::framework
