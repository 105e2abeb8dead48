// The GTK window of a window configuration: size rules, decorations, stacking, and its icon.
#pragma once

#include <array>

#include "framework/app_context.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace quillpost::framework {

// The icon sizes the window offers. X11 carries them all in one property, which GDK drops when it
// would exceed 262,144 longs, so the full 512 px artwork (512 * 512 + 2 longs) is not among them.
inline constexpr std::array<int, 6> kWindowIconSizes = {16, 32, 48, 64, 128, 256};

// A new toplevel for `config`, not yet shown.
GtkWidget* create_window(const WindowConfig& config, const Icon& icon);

// Sets the window's icon list, scaled from `icon`; leaves the window without an icon when `icon`
// is not a whole RGBA image.
void set_window_icons(GtkWindow* window, const Icon& icon);

// Shows the window as the configuration asks (maximised, fullscreen, visible, focused).
void show_window(GtkWidget* window, const WindowConfig& config);

}  // namespace quillpost::framework
