// The window of the configuration under Xvfb: the icon list as X11 carries it, and the signals
// that end the loop the way closing the window does, so that run() returns normally.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "config/app_config.h"
#include "framework/app.h"
#include "framework/asset_hash.h"

namespace quillpost::framework {
namespace {

// The configuration with an empty asset table: these tests look at the window, not the page.
AppContext window_only_context() {
  static const std::vector<EmbeddedAsset> kNone;
  static std::vector<std::uint32_t> slots;
  static std::uint32_t seed = 0;
  static const bool found = find_asset_slots({}, seed, slots);
  (void)found;
  static const AssetTable table(kNone, slots, seed);
  return config::build_app_context(table);
}

// Runs `app`, calling `step` every 50 ms while it returns true, until the loop ends; answers
// false when the loop had to be ended after 20 s.
bool run_until_loop_ends(App& app, std::function<bool()> step) {
  struct Run {
    App& app;
    std::function<bool()> step;
    guint tick = 0;
    bool timed_out = false;
  } run{app, std::move(step)};
  run.tick = g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Run*>(data);
        if (r->step()) return G_SOURCE_CONTINUE;
        r->tick = 0;
        return G_SOURCE_REMOVE;
      },
      &run);
  guint deadline = g_timeout_add_seconds(
      20,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Run*>(data);
        r->timed_out = true;
        r->app.quit();
        return G_SOURCE_REMOVE;
      },
      &run);
  app.run();
  if (run.tick) g_source_remove(run.tick);
  if (!run.timed_out) g_source_remove(deadline);
  return !run.timed_out;
}

GdkWindow* shown_toplevel() {
  GdkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (gtk_widget_get_mapped(GTK_WIDGET(w->data))) found = gtk_widget_get_window(GTK_WIDGET(w->data));
  }
  g_list_free(windows);
  return found;
}

// The (width, height) of every image in the window's _NET_WM_ICON, or nothing when it is absent.
std::optional<std::vector<std::pair<long, long>>> icon_sizes(GdkWindow* window) {
  GdkAtom type;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(window, gdk_atom_intern_static_string("_NET_WM_ICON"), GDK_NONE, 0, G_MAXLONG, FALSE,
                        &type, &format, &length, &data)) {
    return std::nullopt;
  }
  // Format 32 comes as C longs.
  const long* longs = reinterpret_cast<const long*>(data);
  const std::size_t count = static_cast<std::size_t>(length) / sizeof(long);
  std::vector<std::pair<long, long>> sizes;
  for (std::size_t at = 0; at + 2 <= count;) {
    const long w = longs[at], h = longs[at + 1];
    sizes.emplace_back(w, h);
    at += 2 + static_cast<std::size_t>(w * h);
  }
  g_free(data);
  return sizes;
}

TEST(Window, CarriesTheIconAtEverySizeOfferedToX11) {
  auto app = Builder().build(window_only_context());
  ASSERT_TRUE(app) << app.error();
  std::optional<std::vector<std::pair<long, long>>> sizes;
  const bool ended = run_until_loop_ends(**app, [&] {
    GdkWindow* window = shown_toplevel();
    if (window == nullptr) return true;
    sizes = icon_sizes(window);
    (*app)->quit();
    return false;
  });
  ASSERT_TRUE(ended) << "the window was never shown";
  ASSERT_TRUE(sizes.has_value()) << "_NET_WM_ICON is absent";
  const std::vector<std::pair<long, long>> expected = {{16, 16}, {32, 32},   {48, 48},
                                                       {64, 64}, {128, 128}, {256, 256}};
  EXPECT_EQ(*sizes, expected);
}

TEST(Window, StopSignalsEndTheLoopLikeClosingTheWindow) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    auto app = Builder().build(window_only_context());
    ASSERT_TRUE(app) << app.error();
    bool sent = false;
    const bool ended = run_until_loop_ends(**app, [&] {
      if (!sent && shown_toplevel() != nullptr) {
        sent = true;
        kill(getpid(), signal);
      }
      // The loop ends by itself once the signal has closed the window.
      return true;
    });
    EXPECT_TRUE(sent) << "the window was never shown";
    EXPECT_TRUE(ended) << "the signal did not end the loop";
    EXPECT_EQ(shown_toplevel(), nullptr) << "the window is still open";
  }
}

}  // namespace
}  // namespace quillpost::framework
