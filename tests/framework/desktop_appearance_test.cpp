// The desktop's colour scheme as the Settings portal answers it: ReadOne's v(u) and the older
// Read's v(v(u)), read from values as they come off the bus (serialised, each inner value an
// instance of its own).
#include "framework/desktop_appearance.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>

namespace quillpost::framework {
namespace {

// `built` passed through its serialised form, as GDBus hands a reply over.
GVariant* as_from_bus(GVariant* built) {
  g_variant_ref_sink(built);
  GBytes* bytes = g_variant_get_data_as_bytes(built);
  GVariant* read = g_variant_ref_sink(g_variant_new_from_bytes(g_variant_get_type(built), bytes, TRUE));
  g_bytes_unref(bytes);
  g_variant_unref(built);
  return read;
}

TEST(SchemeFromPortal, ReadsEachFormTheDesktopAnswers) {
  const struct {
    const char* name;
    GVariant* value;
    std::optional<ColorScheme> scheme;
  } cases[] = {
      {"u 1", g_variant_new_uint32(1), ColorScheme::PreferDark},
      {"v(u 2)", g_variant_new_variant(g_variant_new_uint32(2)), ColorScheme::PreferLight},
      {"v(v(u 1))", g_variant_new_variant(g_variant_new_variant(g_variant_new_uint32(1))),
       ColorScheme::PreferDark},
      {"v(v(u 0))", g_variant_new_variant(g_variant_new_variant(g_variant_new_uint32(0))),
       ColorScheme::NoPreference},
      {"v(s)", g_variant_new_variant(g_variant_new_string("dark")), std::nullopt},
      {"v(v(v(v(u 1))))",
       g_variant_new_variant(
           g_variant_new_variant(g_variant_new_variant(g_variant_new_variant(g_variant_new_uint32(1))))),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GVariant* value = as_from_bus(c.value);
    EXPECT_EQ(scheme_from_portal(value), c.scheme);
    // The caller's value is still whole afterwards.
    EXPECT_TRUE(g_variant_is_normal_form(value));
    g_variant_unref(value);
  }
  EXPECT_EQ(scheme_from_portal(nullptr), std::nullopt);
}

}  // namespace
}  // namespace quillpost::framework
