// The desktop appearance over GDBus (GIO, linked with GTK) and GSettings.
#include "framework/desktop_appearance.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/log/log.h"

namespace quillpost::framework {

namespace {

constexpr std::string_view kLog = "quillpost_lib::framework::appearance";
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr const char* kGnomeSchema = "org.gnome.desktop.interface";
// A portal that does not answer in this time is taken as absent.
constexpr int kPortalTimeoutMs = 3000;
// Changes are applied at most once in this time, the latest one: each costs GTK a theme reload
// and the page a restyle (some 20-40 ms together), so a desktop that sends hundreds a second
// would otherwise hold the window for minutes.
constexpr unsigned kSettleMs = 100;

// A session bus the environment names. Without one there is no desktop session to follow, and
// asking GIO (or GSettings' dconf, which watches over the bus) would start a bus of its own
// ("autolaunch") on the X display, a process that outlives the program.
bool session_bus_known() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ignored;
  return runtime && *runtime && std::filesystem::exists(std::string(runtime) + "/bus", ignored);
}

ColorScheme gsettings_scheme(GSettings* settings) {
  gchar* word = g_settings_get_string(settings, kKey);
  const ColorScheme scheme = scheme_from_word(word ? word : "");
  g_free(word);
  return scheme;
}

}  // namespace

std::optional<ColorScheme> scheme_from_portal(GVariant* value) {
  // ReadOne gives v(u); the older Read wraps it once more. The value inside a variant that came
  // over the bus is a new instance of its own: each one is held until the next is taken.
  if (!value) return std::nullopt;
  GVariant* current = g_variant_ref(value);
  std::optional<ColorScheme> scheme;
  for (int unwrap = 0; unwrap < 2 && g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT); ++unwrap) {
    GVariant* inner = g_variant_get_variant(current);
    g_variant_unref(current);
    current = inner;
  }
  if (g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32)) {
    switch (g_variant_get_uint32(current)) {
      case 1:
        scheme = ColorScheme::PreferDark;
        break;
      case 2:
        scheme = ColorScheme::PreferLight;
        break;
      default:
        scheme = ColorScheme::NoPreference;
    }
  }
  g_variant_unref(current);
  return scheme;
}

ColorScheme scheme_from_word(std::string_view word) {
  if (word == "prefer-dark") return ColorScheme::PreferDark;
  if (word == "prefer-light") return ColorScheme::PreferLight;
  return ColorScheme::NoPreference;
}

DesktopAppearance::~DesktopAppearance() {
  if (settle_) g_source_remove(settle_);
  if (cancel_) {
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
  }
  if (bus_) {
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
  if (settings_) {
    g_signal_handlers_disconnect_by_data(settings_, this);
    g_object_unref(settings_);
  }
}

void DesktopAppearance::follow() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  desktop_default_dark_ = dark;
  cancel_ = g_cancellable_new();
  if (!session_bus_known()) return;
  g_bus_get(
      G_BUS_TYPE_SESSION, cancel_,
      [](GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;  // `data` is gone
        }
        auto* self = static_cast<DesktopAppearance*>(data);
        if (!bus) {
          QP_LOG_DEBUG(kLog, std::string("No session bus: ") + error->message);
          g_error_free(error);
          self->use_gsettings();
          return;
        }
        self->use_portal(bus);
      },
      this);
}

void DesktopAppearance::use_portal(GDBusConnection* bus) {
  bus_ = bus;
  // Subscribed before the first read, so that no change falls between the two.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kNamespace,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
         gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        const char* ns = nullptr;
        const char* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
        if (std::string_view(ns) == kNamespace && std::string_view(key) == kKey) {
          if (auto scheme = scheme_from_portal(value))
            static_cast<DesktopAppearance*>(data)->change_to(*scheme);
        }
        g_variant_unref(value);
      },
      this, nullptr);
  read_portal("ReadOne");
}

void DesktopAppearance::read_portal(const char* method) {
  struct Call {
    DesktopAppearance* self;
    bool read_one;
  };
  g_dbus_connection_call(
      bus_, kPortalName, kPortalPath, kSettingsInterface, method, g_variant_new("(ss)", kNamespace, kKey),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kPortalTimeoutMs, cancel_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const Call call = *static_cast<Call*>(data);
        delete static_cast<Call*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;
        }
        if (!reply) {
          // A portal older than ReadOne still has Read.
          const bool older = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
          QP_LOG_DEBUG(kLog, std::string("Settings portal: ") + error->message);
          g_error_free(error);
          if (older && call.read_one) {
            call.self->read_portal("Read");
          } else {
            call.self->use_gsettings();
          }
          return;
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        auto scheme = scheme_from_portal(value);
        g_variant_unref(value);
        g_variant_unref(reply);
        if (scheme) {
          call.self->apply(*scheme);
        } else {
          call.self->use_gsettings();
        }
      },
      new Call{this, std::string_view(method) == "ReadOne"});
}

void DesktopAppearance::use_gsettings() {
  if (settings_) return;
  if (bus_ && subscription_) {
    g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    subscription_ = 0;
  }
  // g_settings_new aborts on a schema or key that is not installed: look first.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kGnomeSchema, TRUE) : nullptr;
  if (!schema) return;
  if (!g_settings_schema_has_key(schema, kKey)) {
    g_settings_schema_unref(schema);
    return;
  }
  settings_ = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  g_signal_connect(settings_, "changed::color-scheme",
                   G_CALLBACK(+[](GSettings* settings, const char*, gpointer data) {
                     static_cast<DesktopAppearance*>(data)->change_to(gsettings_scheme(settings));
                   }),
                   this);
  apply(gsettings_scheme(settings_));
}

void DesktopAppearance::change_to(ColorScheme scheme) {
  latest_ = scheme;
  if (settle_) return;
  settle_ = g_timeout_add(
      kSettleMs,
      [](gpointer data) {
        auto* self = static_cast<DesktopAppearance*>(data);
        self->settle_ = 0;
        self->apply(self->latest_);
        return G_SOURCE_REMOVE;
      },
      this);
}

void DesktopAppearance::apply(ColorScheme scheme) {
  const gboolean dark = scheme == ColorScheme::PreferDark    ? TRUE
                        : scheme == ColorScheme::PreferLight ? FALSE
                                                             : desktop_default_dark_;
  QP_LOG_DEBUG(kLog, std::string("Desktop colour scheme ") + std::to_string(static_cast<int>(scheme)) +
                         (dark ? ": dark" : ": light"));
  // GTK loads its theme again on every set, the same value included (some 20 ms on this thread).
  GtkSettings* settings = gtk_settings_get_default();
  gboolean now = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &now, nullptr);
  if (now != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace quillpost::framework
