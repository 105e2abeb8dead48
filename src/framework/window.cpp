// Window creation over GTK 3.
#include "framework/window.h"

#include <gtk/gtk.h>

namespace quillpost::framework {

GtkWidget* create_window(const WindowConfig& config, const Icon& icon) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_accept_focus(window, TRUE);
  GdkGeometry hints{};
  int mask = 0;
  if (config.min_width || config.min_height) {
    hints.min_width = config.min_width.value_or(0);
    hints.min_height = config.min_height.value_or(0);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    hints.max_width = config.max_width.value_or(G_MAXINT);
    hints.max_height = config.max_height.value_or(G_MAXINT);
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  set_window_icons(window, icon);
  return widget;
}

void set_window_icons(GtkWindow* window, const Icon& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return;
  }
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* artwork =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  GList* list = nullptr;
  for (int size : kWindowIconSizes) {
    list = g_list_append(list, gdk_pixbuf_scale_simple(artwork, size, size, GDK_INTERP_BILINEAR));
  }
  gtk_window_set_icon_list(window, list);
  g_list_free_full(list, g_object_unref);
  g_object_unref(artwork);
  g_bytes_unref(bytes);
}

void show_window(GtkWidget* widget, const WindowConfig& config) {
  GtkWindow* window = GTK_WINDOW(widget);
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  if (config.visible) {
    gtk_widget_show_all(widget);
    if (config.focus) gtk_window_present(window);
  }
}

}  // namespace quillpost::framework
