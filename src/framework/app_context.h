// What the program hands the framework before it opens a window: configuration, package
// information, capabilities, window icon and the embedded assets.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "framework/assets.h"
#include "framework/capabilities.h"

namespace quillpost::framework {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // a page of the embedded assets
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width, min_height;
  std::optional<int> max_width, max_height;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
  std::string pre, build;
  std::string to_string() const;
};

// Three non-negative numbers joined by ".", then "-pre" and "+build" when present.
std::optional<SemVer> parse_semver(const std::string& text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string description;
  std::string authors;
  std::string package_name;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  nlohmann::json plugins = nlohmann::json::object();  // one section per plugin name
};

struct Icon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

struct AppContext {
  AppConfig config;
  std::shared_ptr<const AssetTable> assets;
  Icon icon;
  PackageInfo package;
  Capabilities capabilities;
};

}  // namespace quillpost::framework
