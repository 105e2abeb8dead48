// Naming and placing page downloads. The suggested name comes from the page, so it is reduced to a
// plain file name before it is joined to the folder.
#include "framework/downloads.h"

#include <glib.h>

#include <system_error>

namespace quillpost::framework {

namespace {

constexpr std::string_view kFallbackName = "download";
// Room for " (nnnn)" within the usual 255-byte limit of a file name.
constexpr std::size_t kMaxNameBytes = 200;
constexpr int kMaxNumber = 9999;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Cuts `text` to at most `bytes` without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && is_continuation(text[bytes])) --bytes;
  return text.substr(0, bytes);
}

// Where the extension starts ("a.opml" -> 1), or npos; a leading dot starts no extension.
std::size_t extension_at(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) name.push_back(c);
  }
  std::size_t first = name.find_first_not_of(' ');
  std::size_t last = name.find_last_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  if (name.empty() || name == "." || name == "..") return std::string(kFallbackName);
  if (name.size() > kMaxNameBytes) {
    std::string_view view(name);
    std::size_t ext = extension_at(view);
    std::string_view extension = ext == std::string_view::npos ? std::string_view() : view.substr(ext);
    if (extension.size() > kMaxNameBytes / 2) extension = {};
    std::string_view stem = view.substr(0, view.size() - extension.size());
    name = std::string(cut_utf8(stem, kMaxNameBytes - extension.size())) + std::string(extension);
  }
  return name;
}

std::string numbered_download_name(std::string_view name, int n) {
  if (n == 0) return std::string(name);
  std::size_t ext = extension_at(name);
  std::string_view stem = name.substr(0, ext);
  std::string_view extension = ext == std::string_view::npos ? std::string_view() : name.substr(ext);
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

std::filesystem::path download_folder(const std::optional<std::string>& xdg_download,
                                      const std::string& home) {
  if (xdg_download && !xdg_download->empty() && std::filesystem::path(*xdg_download).is_absolute())
    return std::filesystem::path(*xdg_download);
  return std::filesystem::path(home) / "Downloads";
}

std::filesystem::path user_download_folder() {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return download_folder(xdg ? std::optional<std::string>(xdg) : std::nullopt, g_get_home_dir());
}

Result<std::filesystem::path> download_destination(const std::filesystem::path& folder,
                                                   std::string_view suggested) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return make_error("cannot create " + folder.string() + ": " + ec.message());
  if (!std::filesystem::is_directory(folder, ec)) return make_error(folder.string() + " is not a folder");
  const std::string name = safe_download_name(suggested);
  for (int n = 0; n <= kMaxNumber; ++n) {
    std::filesystem::path candidate = folder / numbered_download_name(name, n);
    std::filesystem::file_status status = std::filesystem::symlink_status(candidate, ec);
    if (status.type() == std::filesystem::file_type::not_found) return candidate;
    if (ec && status.type() == std::filesystem::file_type::none)
      return make_error("cannot look at " + candidate.string() + ": " + ec.message());
  }
  return make_error("no free name for " + name + " in " + folder.string());
}

}  // namespace quillpost::framework
