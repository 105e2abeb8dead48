// make_icons BUNDLE_DIR THEME_DIR: writes the configuration's bundle icons below BUNDLE_DIR (each
// path as the configuration names it, the format taken from its extension) and the desktop icon
// at every hicolor size below THEME_DIR, all scaled from the program's own window icon.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "config/app_config.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The sizes each container carries. ICO stops at 256 (its size bytes hold 1-255, 0 meaning 256);
// ICNS names each PNG entry by a type code of its size.
constexpr int kIcoSizes[] = {16, 24, 32, 48, 64, 128, 256};
struct IcnsEntry {
  const char type[5];
  int size;
};
constexpr IcnsEntry kIcnsEntries[] = {{"icp4", 16},  {"icp5", 32},  {"icp6", 64},
                                      {"ic07", 128}, {"ic08", 256}, {"ic09", 512}};
constexpr int kThemeSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

class Artwork {
 public:
  explicit Artwork(const quillpost::framework::Icon& icon)
      : pixels_(icon.rgba),
        source_(gdk_pixbuf_new_from_data(pixels_.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                         icon.width * 4, nullptr, nullptr)) {}
  Artwork(const Artwork&) = delete;
  Artwork& operator=(const Artwork&) = delete;
  ~Artwork() { g_object_unref(source_); }

  int size() const { return gdk_pixbuf_get_width(source_); }

  // The artwork as a PNG of `size` x `size` pixels; empty when encoding fails.
  Bytes png(int size) const {
    GdkPixbuf* scaled = size == this->size() ? GDK_PIXBUF(g_object_ref(source_))
                                             : gdk_pixbuf_scale_simple(source_, size, size, GDK_INTERP_HYPER);
    gchar* buffer = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    Bytes out;
    if (scaled != nullptr && gdk_pixbuf_save_to_buffer(scaled, &buffer, &length, "png", &error, nullptr)) {
      out.assign(buffer, buffer + length);
    } else if (error != nullptr) {
      std::cerr << "make_icons: " << error->message << "\n";
    }
    g_free(buffer);
    if (error != nullptr) g_error_free(error);
    if (scaled != nullptr) g_object_unref(scaled);
    return out;
  }

 private:
  std::vector<std::uint8_t> pixels_;
  GdkPixbuf* source_;
};

void put_le(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void put_be32(Bytes& out, std::uint32_t value) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An icon directory whose images are PNG streams (readable since Windows Vista).
Bytes ico(const Artwork& art) {
  std::vector<Bytes> images;
  for (int size : kIcoSizes) {
    images.push_back(art.png(size));
    if (images.back().empty()) return {};
  }
  Bytes out;
  put_le(out, 0, 2);  // reserved
  put_le(out, 1, 2);  // type: icon
  put_le(out, static_cast<std::uint32_t>(images.size()), 2);
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int size = kIcoSizes[i];
    out.push_back(static_cast<std::uint8_t>(size == 256 ? 0 : size));  // width
    out.push_back(static_cast<std::uint8_t>(size == 256 ? 0 : size));  // height
    out.push_back(0);                                                  // no palette
    out.push_back(0);                                                  // reserved
    put_le(out, 1, 2);                                                 // colour planes
    put_le(out, 32, 2);                                                // bits per pixel
    put_le(out, static_cast<std::uint32_t>(images[i].size()), 4);
    put_le(out, offset, 4);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

// An icon family: "icns" and the total length, then per entry its type code, length and PNG.
Bytes icns(const Artwork& art) {
  Bytes body;
  for (const IcnsEntry& entry : kIcnsEntries) {
    Bytes image = art.png(entry.size);
    if (image.empty()) return {};
    body.insert(body.end(), entry.type, entry.type + 4);
    put_be32(body, static_cast<std::uint32_t>(8 + image.size()));
    body.insert(body.end(), image.begin(), image.end());
  }
  Bytes out{'i', 'c', 'n', 's'};
  put_be32(out, static_cast<std::uint32_t>(8 + body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

bool write(const fs::path& path, const Bytes& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out || bytes.empty()) {
    std::cerr << "make_icons: cannot write " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_icons BUNDLE_DIR THEME_DIR\n";
    return 2;
  }
  const fs::path bundle_dir = argv[1], theme_dir = argv[2];
  // Only the configuration is wanted here, not the page.
  const quillpost::framework::AssetTable no_assets({}, {}, 0);
  const quillpost::framework::AppContext context = quillpost::config::build_app_context(no_assets);
  const quillpost::framework::Icon& icon = context.icon;
  if (icon.width <= 0 || icon.width != icon.height ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    std::cerr << "make_icons: the window icon is not a square RGBA image\n";
    return 1;
  }
  const Artwork art(icon);

  bool ok = true;
  for (const std::string& name : context.config.bundle_icons) {
    const fs::path path = bundle_dir / name;
    const std::string ext = path.extension().string();
    if (ext == ".png") {
      ok &= write(path, art.png(art.size()));
    } else if (ext == ".ico") {
      ok &= write(path, ico(art));
    } else if (ext == ".icns") {
      ok &= write(path, icns(art));
    } else {
      std::cerr << "make_icons: no writer for the bundle icon " << name << "\n";
      ok = false;
    }
  }
  for (int size : kThemeSizes) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    ok &= write(theme_dir / "hicolor" / dir / "apps" / (context.config.identifier + ".png"), art.png(size));
  }
  return ok ? 0 : 1;
}
