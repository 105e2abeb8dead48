// Desktop and application information commands: open_external, get_platform, get_version,
// is_dev, select_folder; and the routine that hands a URL to the desktop's opener programs.
#pragma once

#include <string>

#include "platform/result.h"

namespace quillpost::commands {

// True for the URLs the page may open: http(s), mailto and tel, by the shell plugin's own scope
// pattern ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
bool opener_allows(const std::string& url);

// Tries the openers in turn (under WSL powershell.exe first, then xdg-open, gio open,
// gnome-open, kde-open); the first that can be started decides the outcome.
Status open_with_system_opener(const std::string& url);

// Refuses anything opener_allows rejects, without starting a program.
Status open_external(const std::string& url);

// What the WSL opener hands to Windows: /mnt/<drive>/... as a drive path, other absolute paths
// under \\wsl$\<distro>, anything else unchanged.
std::string wsl_windows_path(const std::string& url, const std::string& distro);

inline constexpr const char* kPlatform = "linux";

}  // namespace quillpost::commands
