// The loopback test server, its throwaway PKI (an EC P-256 CA and server certificate made with
// OpenSSL for each TLS server) and the gzip helper.
#include "support/loopback_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace quillpost::test {
namespace {

// These let unique_ptr free OpenSSL certificates and keys on every exit path, including a throw
// from require.
struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using CertPtr = std::unique_ptr<X509, X509Deleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// Throws std::runtime_error, so any PKI or zlib failure propagates out of the constructor or
// helper that hit it.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

// The context names both issuer and subject, so values such as "hash" and "keyid" can be computed
// from their keys. The extension is appended at the end (-1) and then freed, since X509_add_ext
// stores a copy.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  require(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// With a null issuer this makes a self-signed CA signed by key; otherwise it makes a server leaf
// signed by issuer_key. Version value 2 means X.509 v3. Validity runs from one hour before now to
// two days after.
CertPtr make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  CertPtr cert(X509_new());
  require(cert != nullptr, "X509_new");
  X509* x = cert.get();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 2 * 24 * 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                             -1, -1, 0);
  // For the CA the signer is the certificate itself, so its issuer name equals its subject name
  // and no authority key identifier is added.
  X509* signer = issuer != nullptr ? issuer : x;
  X509_set_issuer_name(x, X509_get_subject_name(signer));
  add_extension(x, signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    add_extension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(x, signer, NID_authority_key_identifier, "keyid");
    add_extension(x, signer, NID_basic_constraints, "CA:FALSE");
    add_extension(x, signer, NID_key_usage, "critical,digitalSignature");
    add_extension(x, signer, NID_ext_key_usage, "serverAuth");
    // These names are what the TLS client under test can verify the server against: localhost, any
    // single label under example.test, and 127.0.0.1.
    add_extension(x, signer, NID_subject_alt_name, "DNS:localhost,DNS:*.example.test,IP:127.0.0.1");
  }
  // X509_sign returns the signature size, so anything not positive counts as failure.
  require(X509_sign(x, issuer_key, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

// Compares ASCII case-insensitively. The unsigned char casts keep std::tolower defined for bytes
// above 127.
bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A body sent with a fixed length through a content provider, which httplib never recompresses.
void send_exact(httplib::Response& res, std::shared_ptr<const std::string> body, const std::string& type) {
  // The declared length is the body size, and each call copies length bytes from offset. The
  // lambda holds a share of body, so it outlives the handler call for as long as the response
  // needs it.
  res.set_content_provider(body->size(), type,
                           [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(body->data() + offset, length);
                           });
}

}  // namespace

// Scans in arrival order and returns the first match, so a repeated header yields its first value
// only.
std::optional<std::string> SeenRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (ieq(k, name)) return v;
  }
  return std::nullopt;
}

namespace {

// window_bits selects the wrapper: 15+16 gives a gzip header, 15 a zlib header and -15 raw
// deflate. Each Z_FINISH pass fills at most 64 KiB of buffer; Z_OK and Z_BUF_ERROR mean more
// output is pending, and the loop stops at Z_STREAM_END.
std::string compress(std::string_view data, int window_bits) {
  z_stream z{};
  require(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY) == Z_OK,
          "deflate");
  std::string out;
  char buffer[1 << 16];
  // zlib's next_in is not const, hence the cast; deflate only reads the input.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = deflate(&z, Z_FINISH);
    // The bytes produced in this pass are the buffer size minus what is left in avail_out.
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (rc == Z_OK || rc == Z_BUF_ERROR);
  deflateEnd(&z);
  // The check comes after deflateEnd, so the stream's memory is released even when require throws.
  require(rc == Z_STREAM_END, "deflate");
  return out;
}

}  // namespace

std::string gzip(std::string_view data) { return compress(data, 15 + 16); }

std::string zlib_deflate(std::string_view data, bool raw) { return compress(data, raw ? -15 : 15); }

LoopbackServer::LoopbackServer(Tls tls) : tls_(tls == Tls::On) {
  if (tls_) {
    // mkdtemp overwrites the XXXXXX in place, so dir_template then holds the directory actually
    // created; the destructor removes it.
    char dir_template[] = "/tmp/quillpost-tls-XXXXXX";
    require(mkdtemp(dir_template) != nullptr, "mkdtemp");
    temp_dir_ = dir_template;
    ca_file_ = temp_dir_ + "/ca.pem";

    KeyPtr ca_key(EVP_EC_gen("P-256"));
    KeyPtr key(EVP_EC_gen("P-256"));
    require(ca_key && key, "EVP_EC_gen");
    // Serial 1 is the CA and serial 2 the server certificate, both signed with ca_key.
    CertPtr ca = make_cert(ca_key.get(), "Quillpost test CA", nullptr, ca_key.get(), 1);
    CertPtr cert = make_cert(key.get(), "127.0.0.1", ca.get(), ca_key.get(), 2);
    FILE* f = std::fopen(ca_file_.c_str(), "w");
    require(f != nullptr, "CA file");
    // Only the CA certificate goes to disk, as the trust file for clients; the server certificate
    // and key stay in memory.
    PEM_write_X509(f, ca.get());
    std::fclose(f);
    // The server's SSL_CTX takes its own references.
    server_ = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  require(server_->is_valid(), "server setup");

  // The pre-routing handler sees every request, so all of them are recorded, registered or not.
  // The matching handler is copied out and run after the lock is released. That matters because a
  // stalling handler calls wait_until_stopping, which takes mutex_ itself.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      // httplib's req.path excludes the query string, so both route lookup and hits match on the
      // path alone.
      SeenRequest seen{req.method, req.path, {}};
      for (const auto& [k, v] : req.headers) {
        // httplib adds these itself; they were not on the wire.
        if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
        seen.headers.emplace_back(k, v);
      }
      seen_.push_back(std::move(seen));
      // Only GET and HEAD consult routes_. Other methods are recorded but left Unhandled for
      // httplib.
      if (req.method == "GET" || req.method == "HEAD") {
        auto it = routes_.find(req.path);
        if (it != routes_.end()) handler = it->second;
      }
    }
    if (!handler) return httplib::Server::HandlerResponse::Unhandled;
    handler(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });

  port_ = server_->bind_to_any_port("127.0.0.1");
  require(port_ > 0, "bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is a no-op until the accept loop runs; without this wait a quick test hangs in the
  // destructor.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stopping_ is set and announced first, so handlers blocked in wait_until_stopping return and the
// server threads can finish before stop and join. server_ is destroyed only after the thread is
// joined, and the temporary PKI directory after that.
LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
  if (!temp_dir_.empty()) {
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::filesystem::remove_all(temp_dir_, ignored);
  }
}

// Registration takes the mutex, so routes can be added or replaced while the server is already
// answering.
void LoopbackServer::on_get(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

void LoopbackServer::serve(const std::string& path, std::string body, std::string content_type, int status) {
  // A single shared copy of the body serves every request to this path.
  auto shared = std::make_shared<const std::string>(std::move(body));
  on_get(path, [shared, content_type, status](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    send_exact(res, shared, content_type);
  });
}

void LoopbackServer::serve_gzip(const std::string& path, std::string gzipped_body, std::string content_type) {
  serve_encoded(path, std::move(gzipped_body), "gzip", std::move(content_type));
}

void LoopbackServer::serve_encoded(const std::string& path, std::string body, std::string encoding,
                                   std::string content_type) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  on_get(path, [shared, encoding, content_type](const httplib::Request&, httplib::Response& res) {
    // The body is sent through send_exact, so httplib does not compress it again on top of the
    // declared encoding.
    res.set_header("Content-Encoding", encoding);
    send_exact(res, shared, content_type);
  });
}

void LoopbackServer::redirect(const std::string& path, std::string location, int status) {
  // The redirect sends no body, only the status and the Location header exactly as given.
  on_get(path, [location, status](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", location);
  });
}

// The predicate form handles spurious wakeups and also the case where stopping_ was set before
// this call began.
void LoopbackServer::wait_until_stopping() {
  std::unique_lock lock(mutex_);
  stopping_cv_.wait(lock, [this] { return stopping_; });
}

// The handler blocks until the destructor runs, so the client never receives headers. The 503 is
// set only after the server is already stopping.
void LoopbackServer::stall_headers(const std::string& path) {
  on_get(path, [this](const httplib::Request&, httplib::Response& res) {
    wait_until_stopping();
    res.status = 503;
  });
}

void LoopbackServer::stall_body(const std::string& path, std::string first_part) {
  auto shared = std::make_shared<const std::string>(std::move(first_part));
  on_get(path, [this, shared](const httplib::Request&, httplib::Response& res) {
    // The declared length is 1024 bytes more than first_part; for example, 10 bytes announce 1034.
    // The provider sends the rest of first_part from offset, then blocks until stopping and
    // returns false to abort the response.
    res.set_content_provider(shared->size() + 1024, "text/plain",
                             [this, shared](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset < shared->size()) {
                                 return sink.write(shared->data() + offset, shared->size() - offset);
                               }
                               wait_until_stopping();
                               return false;
                             });
  });
}

std::string LoopbackServer::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int LoopbackServer::hits(std::string_view path) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  // Counts every recorded request of any method whose path matches exactly.
  for (const auto& r : seen_) n += r.path == path ? 1 : 0;
  return n;
}

std::vector<SeenRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

}  // namespace quillpost::test
