// libcurl behind HttpClient. Redirects are followed here rather than by libcurl so that every hop
// is checked against the allowed schemes and gets the proxy of its own scheme.
#include "platform/http/http_client.h"

#include <curl/curl.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/url/url.h"

namespace quillpost::http {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string describe_size(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

CURLcode global_init() {
  static CURLcode code = CURLE_FAILED_INIT;
  static std::once_flag once;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return code;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist make_slist(const std::vector<std::string>& items) {
  curl_slist* list = nullptr;
  for (const auto& item : items) {
    curl_slist* next = curl_slist_append(list, item.c_str());
    if (next == nullptr) break;
    list = next;
  }
  return Slist(list);
}

// One gzip or deflate stream of a body. libcurl 7.88 decodes these itself but does not notice a
// stream that stops before its end marker when the HTTP framing is complete, so a cut body would
// pass as whole: we decode, and a body is whole only once its stream has ended.
class Inflater {
 public:
  enum class Format { Gzip, Deflate };
  using Sink = std::function<bool(std::string_view)>;

  explicit Inflater(Format format) : format_(format) {}
  ~Inflater() {
    if (initialised_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;  // zlib's state points back at z_
  Inflater& operator=(const Inflater&) = delete;

  // Decodes the next bytes of the body into sink. False when the stream is corrupt (error() says
  // why) or when sink refused the output.
  bool feed(std::string_view in, const Sink& sink) {
    if (ended_ || in.empty()) return true;  // bytes after the end marker are ignored, as libcurl does
    if (initialised_) return inflate_into(in, sink);
    // Servers send "deflate" both with the zlib wrapper and without it; the first two bytes tell.
    pending_.append(in);
    if (format_ == Format::Deflate && pending_.size() < 2) return true;
    int window_bits = 15 + 16;
    if (format_ == Format::Deflate) {
      const auto b0 = static_cast<unsigned char>(pending_[0]);
      const auto b1 = static_cast<unsigned char>(pending_[1]);
      window_bits = (b0 & 0x0F) == Z_DEFLATED && (b0 * 256 + b1) % 31 == 0 ? 15 : -15;
    }
    if (inflateInit2(&z_, window_bits) != Z_OK) return fail("cannot start the decoder");
    initialised_ = true;
    const std::string first = std::move(pending_);
    pending_.clear();
    return inflate_into(first, sink);
  }

  // An empty body has no stream to end.
  bool complete() const { return ended_ || (!initialised_ && pending_.empty()); }
  const std::string& error() const { return error_; }
  const char* name() const { return format_ == Format::Gzip ? "gzip" : "deflate"; }

 private:
  bool inflate_into(std::string_view in, const Sink& sink) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    unsigned char out[16384];
    while (z_.avail_in > 0 && !ended_) {
      z_.next_out = out;
      z_.avail_out = sizeof out;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) return fail(z_.msg != nullptr ? z_.msg : "corrupt data");
      ended_ = rc == Z_STREAM_END;
      const std::size_t produced = sizeof out - z_.avail_out;
      if (produced > 0 && !sink(std::string_view(reinterpret_cast<const char*>(out), produced))) return false;
    }
    return true;
  }

  bool fail(const std::string& reason) {
    error_ = std::string("the ") + name() + " stream is broken: " + reason;
    return false;
  }

  Format format_;
  z_stream z_{};
  bool initialised_ = false;
  bool ended_ = false;
  std::string pending_;
  std::string error_;
};

// What the callbacks learn about the current hop.
struct Hop {
  std::size_t max_body = 0;
  long status = 0;
  bool headers_complete = false;
  bool redirect = false;  // a 3xx with a Location: its body is not kept
  bool body_too_large = false;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::unique_ptr<Inflater>> decoders;  // in the order the body passes them
  std::string decode_error;
  std::string body;

  // Keeps decoded bytes, within the cap.
  bool keep(std::string_view bytes) {
    if (body.size() + bytes.size() > max_body) {
      body_too_large = true;
      return false;
    }
    body.append(bytes);
    return true;
  }

  // Passes received bytes through decoders[index] and those after it.
  bool decode(std::size_t index, std::string_view bytes) {
    if (index == decoders.size()) return keep(bytes);
    Inflater& d = *decoders[index];
    if (d.feed(bytes, [this, index](std::string_view out) { return decode(index + 1, out); })) return true;
    if (!d.error().empty() && decode_error.empty()) decode_error = d.error();
    return false;
  }

  // The stream that is not finished when the transfer is, if any.
  const Inflater* unfinished() const {
    for (const auto& d : decoders) {
      if (!d->complete()) return d.get();
    }
    return nullptr;
  }
};

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

const std::string* find_header(const std::vector<std::pair<std::string, std::string>>& headers,
                               std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return &v;
  }
  return nullptr;
}

// The decoders for the final response's Content-Encoding: the codings were applied in the order
// listed, so the body passes them in reverse. An unknown coding fails the read, as libcurl's own
// decoding did; "none", which misconfigured servers send and libcurl read as identity, is identity.
void set_up_decoding(Hop& hop) {
  std::vector<std::string> codings;
  for (const auto& [name, value] : hop.headers) {
    if (name != "content-encoding") continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      std::string coding(trim(rest.substr(0, comma)));
      for (char& c : coding) c = ascii_lower(c);
      if (!coding.empty() && coding != "identity" && coding != "none") codings.push_back(std::move(coding));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
    if (*it == "gzip" || *it == "x-gzip") {
      hop.decoders.push_back(std::make_unique<Inflater>(Inflater::Format::Gzip));
    } else if (*it == "deflate") {
      hop.decoders.push_back(std::make_unique<Inflater>(Inflater::Format::Deflate));
    } else {
      hop.decode_error = "unsupported content encoding \"" + *it + "\"";
      return;
    }
  }
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  std::string_view line(data, size * count);
  std::string_view content = trim(line);
  if (content.substr(0, 5) == "HTTP/") {
    // A new status line: an interim 1xx response or the real one starts over.
    hop->headers.clear();
    hop->headers_complete = false;
    std::size_t space = content.find(' ');
    hop->status = space == std::string_view::npos ? 0 : std::strtol(content.data() + space + 1, nullptr, 10);
  } else if (content.empty()) {
    // Once per response: trailers after a chunked body end with a blank line too.
    if (hop->status >= 200 && !hop->headers_complete) {
      hop->headers_complete = true;
      hop->redirect = is_redirect_status(hop->status) && find_header(hop->headers, "location") != nullptr;
      if (!hop->redirect) set_up_decoding(*hop);
    }
  } else if (std::size_t colon = content.find(':'); colon != std::string_view::npos) {
    std::string name(trim(content.substr(0, colon)));
    for (char& c : name) c = ascii_lower(c);
    hop->headers.emplace_back(std::move(name), std::string(trim(content.substr(colon + 1))));
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  std::size_t n = size * count;
  if (hop->redirect) return n;
  // Returning less than n aborts the transfer with CURLE_WRITE_ERROR.
  if (!hop->decode_error.empty()) return 0;
  return hop->decode(0, std::string_view(data, n)) ? n : 0;
}

// A URL the client may request: absolute, http or https. Returns the text handed to libcurl
// (the standard serialisation without fragment) or the reason for refusing it.
Result<std::string> checked_target(std::string_view input, bool redirect) {
  auto parsed = url::parse(input);
  if (!parsed) return make_error("not an absolute URL: \"" + std::string(input) + "\"");
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return make_error(std::string(redirect ? "redirect to" : "unsupported") + " URL scheme \"" +
                      parsed->scheme + "\" (only http and https are allowed)");
  }
  parsed->fragment.reset();
  return parsed->href();
}

Failure fetch_failure(std::string reason) { return Failure{Phase::Fetch, std::move(reason)}; }

}  // namespace

ProxySettings proxy_settings_from(const std::function<const char*(const char*)>& lookup) {
  auto pick = [&](const char* lower, const char* upper) -> std::string {
    for (const char* name : {lower, upper}) {
      const char* v = lookup(name);
      if (v != nullptr && *v != '\0') return v;
    }
    return {};
  };
  ProxySettings p;
  p.http = pick("http_proxy", "HTTP_PROXY");
  p.https = pick("https_proxy", "HTTPS_PROXY");
  p.all = pick("all_proxy", "ALL_PROXY");
  p.no_proxy = pick("no_proxy", "NO_PROXY");
  return p;
}

ProxySettings proxy_settings_from_environment() {
  return proxy_settings_from([](const char* name) { return std::getenv(name); });
}

std::string proxy_for_scheme(const ProxySettings& proxies, std::string_view scheme) {
  const std::string& specific = scheme == "https"  ? proxies.https
                                : scheme == "http" ? proxies.http
                                                   : proxies.all;
  return specific.empty() ? proxies.all : specific;
}

std::optional<std::string> Response::header(std::string_view name) const {
  const std::string* v = find_header(headers, name);
  return v != nullptr ? std::optional<std::string>(*v) : std::nullopt;
}

std::string FetchResult::error() const {
  return (failure.phase == Phase::Fetch ? "Failed to fetch feed: " : "Failed to read response: ") +
         failure.reason;
}

Result<HttpClient> build_http_client(HttpClientOptions options) {
  if (CURLcode code = global_init(); code != CURLE_OK) {
    return make_error(std::string("cannot initialise libcurl: ") + curl_easy_strerror(code));
  }
  if (!options.proxies) options.proxies = proxy_settings_from_environment();
  if (options.timeout.count() <= 0) return make_error("the request timeout must be positive");
  return HttpClient(std::move(options));
}

FetchResult HttpClient::fetch(std::string_view url) const {
  FetchResult result;
  auto fail = [&](Failure f) {
    result.failure = std::move(f);
    return result;
  };

  auto target = checked_target(url, false);
  if (!target) return fail(fetch_failure(target.error()));

  CurlHandle curl(curl_easy_init());
  if (!curl) return fail(fetch_failure("cannot create a transfer"));
  CURL* h = curl.get();

  // Content-Encoding is decoded here, not by libcurl (see Inflater).
  Slist request_headers = make_slist({"Accept: */*", "Accept-Encoding: gzip"});
  Slist resolve = make_slist(options_.resolve);
  char error_buffer[CURL_ERROR_SIZE];
  Hop hop;

  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent.data());  // a literal: NUL-terminated
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, request_headers.get());
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
  if (!options_.ca_file.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  if (resolve) curl_easy_setopt(h, CURLOPT_RESOLVE, resolve.get());
  const ProxySettings proxies = options_.proxies.value_or(ProxySettings{});
  // Always set, so that the environment is read once, here, and not again by libcurl.
  curl_easy_setopt(h, CURLOPT_NOPROXY, proxies.no_proxy.c_str());

  const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
  std::string hop_url = std::move(target.value());
  for (int redirects = 0;; ++redirects) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return fail(fetch_failure("Timeout was reached: the whole request took longer than " +
                                std::to_string(options_.timeout.count()) + " ms"));
    }
    hop = Hop{};
    hop.max_body = options_.max_body_bytes;
    error_buffer[0] = '\0';
    std::string proxy = proxy_for_scheme(proxies, url::parse(hop_url)->scheme);
    // An explicit empty proxy also keeps libcurl from consulting the environment itself.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_URL, hop_url.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));

    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
      const bool reading = hop.headers_complete && !hop.redirect;
      if (hop.body_too_large) {
        return fail(Failure{Phase::Read, "the response body is larger than the limit of " +
                                             describe_size(options_.max_body_bytes)});
      }
      if (!hop.decode_error.empty()) return fail(Failure{Phase::Read, hop.decode_error});
      std::string reason = curl_easy_strerror(code);
      std::string_view detail = error_buffer;
      if (detail.find(reason) != std::string_view::npos) {
        reason = detail;
      } else if (!detail.empty()) {
        reason += ": ";
        reason += detail;
      }
      return fail(Failure{reading ? Phase::Read : Phase::Fetch, std::move(reason)});
    }

    if (!hop.redirect) {
      if (const Inflater* cut = hop.unfinished()) {
        return fail(Failure{Phase::Read, std::string("the ") + cut->name() +
                                             " stream is cut short: the body ends before its end marker"});
      }
      Response response;
      char* effective = nullptr;
      curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
      response.url = effective != nullptr ? effective : hop_url;
      response.status = hop.status;
      response.headers = std::move(hop.headers);
      response.body = std::move(hop.body);
      result.response = std::move(response);
      return result;
    }

    if (redirects == kMaxRedirects) {
      return fail(fetch_failure("too many redirects (more than " + std::to_string(kMaxRedirects) + ")"));
    }
    const std::string location = *find_header(hop.headers, "location");
    auto next = url::resolve(hop_url, location);
    if (!next) return fail(fetch_failure("invalid redirect location \"" + location + "\""));
    auto checked = checked_target(*next, true);
    if (!checked) return fail(fetch_failure(checked.error()));
    hop_url = std::move(checked.value());
  }
}

Result<Response> HttpClient::get(std::string_view url) const {
  FetchResult r = fetch(url);
  if (!r.ok()) return make_error(r.error());
  return std::move(*r.response);
}

}  // namespace quillpost::http
