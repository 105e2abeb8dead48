// Run-time settings of the feed services: the outside hosts (defaults from config/service_hosts.h)
// and the options of every HTTP client the services build. Set once before work starts; tests and
// the headless runner point them at loopback servers.
#pragma once

#include <string>

#include "platform/http/http_client.h"

namespace quillpost::services {

struct ServiceSettings {
  std::string youtube_domain;
  std::string youtube_web_host;
  std::string favicon_host;
  http::HttpClientOptions client_options;
};

// The defaults: the hosts of config/service_hosts.h, the client's default options.
ServiceSettings default_service_settings();

// A copy of the settings in force.
ServiceSettings service_settings();
void set_service_settings(ServiceSettings settings);

// A new client with the configured options; a failure to build one ends the process with
// "Failed to create HTTP client".
http::HttpClient new_http_client();

}  // namespace quillpost::services
