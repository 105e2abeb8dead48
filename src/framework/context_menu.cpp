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
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return "Copy";
    default:
      return "?";
  }
}

// The stock actions worth keeping, each once, in the order offered. "Open Link" stays only where
// a left click would reach the desktop opener.
std::vector<int> kept_actions(const std::vector<int>& offered, const std::string& link_uri) {
  std::vector<int> kept;
  for (int action : offered) {
    const bool wanted = action == WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD ||
                        action == WEBKIT_CONTEXT_MENU_ACTION_COPY ||
                        (action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK && url_in_open_scope(link_uri));
    if (wanted && std::find(kept.begin(), kept.end(), action) == kept.end()) kept.push_back(action);
  }
  return kept;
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
  // A new item is floating; this makes it a reference of our own, like those of the kept items.
  return WEBKIT_CONTEXT_MENU_ITEM(g_object_ref_sink(item));
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer) {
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
  for (int action : kept_actions(offered, link_uri)) {
    auto at = std::find(offered.begin(), offered.end(), action);
    WebKitContextMenuItem* item = action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK
                                      ? open_link_item(link_uri)
                                      : WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(items[at - offered.begin()]));
    kept.push_back(item);
    shown += (shown.empty() ? "" : ", ") + std::string(label_of(action));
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
