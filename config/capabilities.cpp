// The built-in commands the page of window "main" may call: the default sets of the core plugins,
// dialog, fs (reads only) and updater, and the shell's open. Nothing that writes files, starts
// processes or moves, resizes or closes the window.
#include <algorithm>
#include <string_view>
#include <utility>

#include "config/app_config.h"

namespace quillpost::config {

namespace {

// Each plugin with its granted commands, separated by blanks.
const std::pair<std::string_view, std::string_view> kAllowed[] = {
    {"app",
     "bundle_type framework_version identifier name register_listener remove_listener "
     "supports_multiple_windows version"},
    {"dialog", "message open save"},
    {"event", "emit emit_to listen unlisten"},
    {"fs",
     "exists mkdir read_dir read_file read_text_file read_text_file_lines "
     "read_text_file_lines_next"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend "
     "remove remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
     "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled "
     "set_icon set_text text"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"resources", "close"},
    {"shell", "open"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template "
     "set_icon_with_as_template set_menu set_show_menu_on_left_click "
     "set_temp_dir_path set_title set_tooltip set_visible"},
    {"updater", "check download download_and_install install"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window",
     "activity_name available_monitors current_monitor cursor_position "
     "get_all_windows inner_position inner_size internal_toggle_maximize "
     "is_always_on_top is_closable is_decorated is_enabled is_focused is_fullscreen "
     "is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
     "monitor_from_point outer_position outer_size primary_monitor scale_factor "
     "scene_identifier theme title"},
};

}  // namespace

framework::Capabilities main_window_capabilities() {
  framework::Capabilities caps;
  for (const auto& [plugin, commands] : kAllowed) {
    for (std::size_t at = 0; at < commands.size();) {
      std::size_t end = std::min(commands.find(' ', at), commands.size());
      std::string_view command = commands.substr(at, end - at);
      at = end + 1;
      framework::Grant grant;
      grant.windows = {"main"};
      grant.origin = framework::Origin::Local;
      caps.allowed.emplace("plugin:" + std::string(plugin) + "|" + std::string(command), std::move(grant));
    }
  }
  caps.global_scopes["fs"] = framework::Scope{};
  return caps;
}

}  // namespace quillpost::config
