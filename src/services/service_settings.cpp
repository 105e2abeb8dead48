// The settings in force, behind a mutex: they are read by tasks on any worker thread.
#include "services/service_settings.h"

#include <mutex>
#include <utility>

#include "config/service_hosts.h"
#include "platform/fatal.h"

namespace quillpost::services {
namespace {

// The mutex is a function-local static, so it is built on first use and C++ makes that first use
// thread-safe; no global constructor order is involved.
std::mutex& settings_mutex() {
  static std::mutex mu;
  return mu;
}

ServiceSettings& settings_locked() {
  // The defaults are built on the first call only. Callers here hold the mutex when that happens.
  static ServiceSettings settings = default_service_settings();
  return settings;
}

}  // namespace

ServiceSettings default_service_settings() {
  ServiceSettings s;
  s.youtube_domain = std::string(config::kYoutubeDomain);
  s.youtube_web_host = std::string(config::kYoutubeWebHost);
  s.favicon_host = std::string(config::kFaviconHost);
  return s;
}

ServiceSettings service_settings() {
  std::lock_guard lock(settings_mutex());
  // The copy is made while the lock is held, so a caller keeps a snapshot that a later
  // set_service_settings cannot change.
  return settings_locked();
}

void set_service_settings(ServiceSettings settings) {
  std::lock_guard lock(settings_mutex());
  settings_locked() = std::move(settings);
}

http::HttpClient new_http_client() {
  // The options are read through service_settings(), whose lock is released before the client is
  // built, so a slow build never blocks setters.
  auto client = http::build_http_client(service_settings().client_options);
  if (!client) fatal("Failed to create HTTP client");
  return std::move(client).value();
}

}  // namespace quillpost::services
