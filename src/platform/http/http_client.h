// The reader's one kind of HTTP client (libcurl): GET with fixed headers, gzip decoding, at most
// ten redirects, http and https only, a whole-request timeout and a cap on the decoded body.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace quillpost::http {

inline constexpr std::string_view kUserAgent = "Mozilla/5.0 (compatible; REDOrudor/1.0)";
inline constexpr int kMaxRedirects = 10;
inline constexpr std::size_t kDefaultMaxBodyBytes = 32u * 1024 * 1024;

// Proxy variables as found in the environment; an empty text means unset.
struct ProxySettings {
  std::string http;      // http_proxy, else HTTP_PROXY
  std::string https;     // https_proxy, else HTTPS_PROXY
  std::string all;       // all_proxy, else ALL_PROXY
  std::string no_proxy;  // no_proxy, else NO_PROXY (handed to libcurl, which matches hosts)
};

// Reads the proxy variables through lookup (name -> value, nullptr when unset). Lower case wins
// over upper case, as in libcurl; unlike libcurl, upper-case HTTP_PROXY is honoured.
ProxySettings proxy_settings_from(const std::function<const char*(const char*)>& lookup);
ProxySettings proxy_settings_from_environment();

// The proxy for a request with this URL scheme ("http" or "https"); empty for a direct request.
std::string proxy_for_scheme(const ProxySettings& proxies, std::string_view scheme);

struct HttpClientOptions {
  std::chrono::milliseconds timeout{30'000};          // from connecting until the body is read, all hops
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;  // decoded size
  std::optional<ProxySettings> proxies;               // nullopt: from the environment at build time
  // For tests: trust only this CA bundle, and libcurl resolve entries ("host:port:address").
  std::string ca_file;
  std::vector<std::string> resolve;
};

struct Response {
  std::string url;  // the address finally reached, after redirects
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // of the final response; names lower case
  std::string body;                                          // decoded

  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
  std::string content_type() const { return header("content-type").value_or(""); }
};

// Where a request failed: before the final response's headers were complete (connecting,
// resolving, TLS, redirects, an unusable address) or while its body was read.
enum class Phase { Fetch, Read };

struct Failure {
  Phase phase = Phase::Fetch;
  std::string reason;
};

struct FetchResult {
  std::optional<Response> response;  // set on success
  Failure failure;                   // meaningful when response is unset

  bool ok() const { return response.has_value(); }
  // The reason behind the feed texts' prefix for its phase: "Failed to fetch feed: " or
  // "Failed to read response: ".
  std::string error() const;
};

class HttpClient {
 public:
  // One GET; the status is not judged (a 404 page is a response). Safe to call from several
  // threads at once: every call has its own transfer.
  FetchResult fetch(std::string_view url) const;
  // fetch with the failure turned into its prefixed text.
  Result<Response> get(std::string_view url) const;

  const HttpClientOptions& options() const { return options_; }

 private:
  friend Result<HttpClient> build_http_client(HttpClientOptions options);
  explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}
  HttpClientOptions options_;
};

// Fails only when libcurl cannot be initialised or a test option is unusable.
Result<HttpClient> build_http_client(HttpClientOptions options = {});

}  // namespace quillpost::http
