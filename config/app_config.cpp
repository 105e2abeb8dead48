// The compiled-in configuration.
#include "config/app_config.h"

#include "config/app_identity.h"

namespace quillpost::config {

framework::AppContext build_app_context(const framework::AssetTable& assets) {
  framework::AppContext context;
  framework::AppConfig& config = context.config;
  config.product_name = kProductName;
  config.version = kPackageVersion;
  config.identifier = kAppIdentifier;

  // The label must match the window named in the grants of main_window_capabilities.
  framework::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Quillpost";
  main.width = 1200;
  main.height = 800;
  main.min_width = 800;
  main.min_height = 600;
  config.windows.push_back(main);
  config.dev_url = kDevServerUrl;
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/icon.png", "icons/icon.ico", "icons/icon.icns"};

  nlohmann::json updater = nlohmann::json::object();
  updater["endpoints"] = nlohmann::json::array({"https://releases.quillpost.dev/latest.json"});
  updater["pubkey"] = "";
  config.plugins["updater"] = updater;

  // Copies the table into shared storage, so the context does not depend on the caller's reference
  // outliving it.
  context.assets = std::make_shared<const framework::AssetTable>(assets);

  context.package.name = kProductName;
  // Relies on kPackageVersion parsing as a semantic version.
  context.package.version = framework::parse_semver(std::string(kPackageVersion)).value();
  context.package.description = "Quillpost \u2013 A plain RSS reader";
  context.package.authors = "The Quillpost developers";
  context.package.package_name = "quillpost";

  context.capabilities = main_window_capabilities();
  context.icon = default_window_icon();
  return context;
}

}  // namespace quillpost::config
