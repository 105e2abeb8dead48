// The application configuration of Quillpost: identity, window "main", plugin settings,
// capabilities and icon, joined with the embedded assets into the context the framework runs.
#pragma once

#include "framework/app_context.h"

namespace quillpost::config {

// The assets generated from ui/dist at build time (linked from quillpost_assets).
const framework::AssetTable& embedded_assets();

// Built from constants and the asset table; every call gives an equal context.
framework::AppContext build_app_context(const framework::AssetTable& assets);

// The capability list of the window "main".
framework::Capabilities main_window_capabilities();

// The 512 x 512 RGBA default window icon: a white feed symbol on a near-black rounded square.
framework::Icon default_window_icon();

}  // namespace quillpost::config
