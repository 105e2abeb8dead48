// The desktop's light or dark style, followed live. Read from the Settings portal
// (org.freedesktop.appearance color-scheme over the session bus, then its SettingChanged signal),
// or, where no portal answers, from GSettings' org.gnome.desktop.interface color-scheme. It is
// told to GTK as gtk-application-prefer-dark-theme, from which the window's own chrome takes its
// style and WebKitGTK the pages' prefers-color-scheme.
#pragma once

#include <optional>
#include <string_view>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GSettings GSettings;
typedef struct _GCancellable GCancellable;
typedef struct _GVariant GVariant;

namespace quillpost::framework {

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
enum class ColorScheme { NoPreference = 0, PreferDark = 1, PreferLight = 2 };

// A portal value (a number, or a number inside one or two variants as Read gives it); absent when
// it holds anything else.
std::optional<ColorScheme> scheme_from_portal(GVariant* value);
// GSettings' word: "prefer-dark", "prefer-light", anything else no preference.
ColorScheme scheme_from_word(std::string_view word);

class DesktopAppearance {
 public:
  DesktopAppearance() = default;
  ~DesktopAppearance();
  DesktopAppearance(const DesktopAppearance&) = delete;
  DesktopAppearance& operator=(const DesktopAppearance&) = delete;

  // Starts reading and following, without waiting for the bus: the first answer arrives through
  // the main loop. Main thread, after GTK is initialised; once.
  void follow();

 private:
  void use_portal(GDBusConnection* bus);
  void read_portal(const char* method);
  void use_gsettings();
  // A change the desktop announced: applied a moment later, together with those that follow it.
  void change_to(ColorScheme scheme);
  void apply(ColorScheme scheme);

  bool desktop_default_dark_ = false;               // what GTK had before the desktop's choice was known
  ColorScheme latest_ = ColorScheme::NoPreference;  // the last change told, not yet applied
  unsigned settle_ = 0;                             // the timeout that applies it
  GCancellable* cancel_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  unsigned subscription_ = 0;
  GSettings* settings_ = nullptr;
};

}  // namespace quillpost::framework
