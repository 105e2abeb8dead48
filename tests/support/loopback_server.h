// A loopback HTTP or HTTPS server for tests (cpp-httplib), bound to 127.0.0.1 on a free port and
// running on its own thread from construction until destruction.
//
//   test::LoopbackServer server;                       // plain HTTP
//   server.serve("/feed", feed_xml, "application/rss+xml");
//   server.on_get("/page", [](const httplib::Request& req, httplib::Response& res) {
//     res.status = 404;
//     res.set_content("<html>gone</html>", "text/html");
//   });
//   client.fetch(server.url("/feed"));
//   EXPECT_EQ(server.hits("/feed"), 1);
//
//   test::LoopbackServer tls(test::Tls::On);           // HTTPS with a throwaway CA
//   options.ca_file = tls.ca_file();                   // trust it in the client under test
//
// The TLS certificate is valid for 127.0.0.1, localhost and *.example.test (point those names at
// the server with a resolve entry, e.g. "feeds.example.test:<port>:127.0.0.1"). Routes match the
// path exactly (no query); unregistered paths answer 404. Handlers run on server threads.
// httplib itself gzips a res.set_content body of a text, XML or JSON type when the client accepts
// gzip; the canned handlers below send their bytes exactly as given.
#pragma once

// Debian's cpp-httplib is a compiled library: its pkg-config flags (OpenSSL, zlib, Brotli) must
// be used, or the class layouts differ from the library's.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#error "build with the cpp-httplib pkg-config flags"
#endif
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quillpost::test {

enum class Tls { Off, On };

// One request as the server received it.
struct SeenRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent

  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

// gzip (RFC 1952) of data, for Content-Encoding: gzip bodies.
std::string gzip(std::string_view data);
// Content-Encoding: deflate bodies: zlib-wrapped (RFC 1950), or raw (RFC 1951) as some servers send.
std::string zlib_deflate(std::string_view data, bool raw = false);

class LoopbackServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit LoopbackServer(Tls tls = Tls::Off);
  ~LoopbackServer();  // releases stalled responses, stops and joins
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Registers (or replaces) the handler for GET requests of path.
  void on_get(const std::string& path, Handler handler);

  // Canned handlers.
  void serve(const std::string& path, std::string body, std::string content_type = "text/plain",
             int status = 200);
  // Sends body already gzip-compressed (or any bytes claiming to be) with Content-Encoding: gzip.
  void serve_gzip(const std::string& path, std::string gzipped_body, std::string content_type = "text/plain");
  // The same for any Content-Encoding value (the bytes are sent as given).
  void serve_encoded(const std::string& path, std::string body, std::string encoding,
                     std::string content_type = "text/plain");
  // Answers status with a Location header (absolute or relative, sent as given).
  void redirect(const std::string& path, std::string location, int status = 302);
  // Never sends the response headers (until the server stops).
  void stall_headers(const std::string& path);
  // Sends headers announcing more than first_part, then first_part, then nothing more.
  void stall_body(const std::string& path, std::string first_part);

  int port() const { return port_; }
  // "http://127.0.0.1:<port><path>" (https with Tls::On).
  std::string url(std::string_view path = "/") const;
  // PEM file of the throwaway CA that signed the server certificate; empty without TLS.
  const std::string& ca_file() const { return ca_file_; }

  // Requests received for path (any method, query ignored), registered or not.
  int hits(std::string_view path) const;
  std::vector<SeenRequest> requests() const;

 private:
  void wait_until_stopping();

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
  std::string temp_dir_;
  std::string ca_file_;

  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::map<std::string, Handler, std::less<>> routes_;
  std::vector<SeenRequest> seen_;
};

}  // namespace quillpost::test
