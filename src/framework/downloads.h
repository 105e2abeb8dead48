// Where a download of the app's own page is saved: the user's download folder, under the name the
// page suggested, made safe, and numbered rather than written over an existing file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quillpost::framework {

// The last path component of `suggested`, without control characters; "download" when nothing
// usable is left (empty, ".", "..").
std::string safe_download_name(std::string_view suggested);

// `name` itself for 0, else "stem (n).ext": "a.opml" -> "a (2).opml", "README" -> "README (2)".
std::string numbered_download_name(std::string_view name, int n);

// The user's download folder: `xdg_download` (the XDG download directory) when it is absolute,
// else "Downloads" under `home`.
std::filesystem::path download_folder(const std::optional<std::string>& xdg_download,
                                      const std::string& home);

// The folder of this session: the XDG setting as GLib reads it, else ~/Downloads.
std::filesystem::path user_download_folder();

// Creates `folder` if missing and answers the first path in it, numbered from `safe_download_name`,
// that names no file (a dangling link counts as a file).
Result<std::filesystem::path> download_destination(const std::filesystem::path& folder,
                                                   std::string_view suggested);

}  // namespace quillpost::framework
