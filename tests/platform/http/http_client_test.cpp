// The HTTP client against a loopback server: statuses, failure phases, gzip, redirects, the
// request headers, refused schemes, the body cap, TLS with a throwaway CA, and proxies.
#include "platform/http/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "support/loopback_server.h"

namespace quillpost::http {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;

HttpClient make_client(HttpClientOptions options = {}) {
  if (!options.proxies) options.proxies = ProxySettings{};  // tests never go through a real proxy
  auto client = build_http_client(std::move(options));
  EXPECT_TRUE(client.ok()) << client.error();
  return std::move(client).value();
}

HttpClient short_timeout_client() {
  HttpClientOptions options;
  options.timeout = 700ms;
  return make_client(options);
}

// A port on 127.0.0.1 that nothing listens on.
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

void expect_failure(const FetchResult& r, Phase phase, const std::string& reason_part) {
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure.phase, phase);
  EXPECT_NE(r.failure.reason.find(reason_part), std::string::npos) << r.failure.reason;
  EXPECT_EQ(
      r.error().rfind(phase == Phase::Fetch ? "Failed to fetch feed: " : "Failed to read response: ", 0), 0u)
      << r.error();
}

TEST(HttpClient, ErrorStatusIsAResponseWithItsBody) {
  LoopbackServer server;
  server.serve("/gone", "<html><body>Not here</body></html>", "text/html; charset=utf-8", 404);
  auto r = make_client().get(server.url("/gone"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, "<html><body>Not here</body></html>");
  EXPECT_EQ(r->content_type(), "text/html; charset=utf-8");
  EXPECT_EQ(r->header("Content-Type"), r->content_type());
  EXPECT_EQ(r->url, server.url("/gone"));
}

TEST(HttpClient, ConnectionRefusedIsAFetchFailure) {
  auto r = make_client().fetch("http://127.0.0.1:" + std::to_string(closed_port()) + "/feed");
  expect_failure(r, Phase::Fetch, "onnect");
}

TEST(HttpClient, StalledHeadersTimeOutBeforeTheResponse) {
  LoopbackServer server;
  server.stall_headers("/slow");
  auto started = std::chrono::steady_clock::now();
  auto r = short_timeout_client().fetch(server.url("/slow"));
  expect_failure(r, Phase::Fetch, "Timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(HttpClient, StalledBodyTimesOutWhileReading) {
  LoopbackServer server;
  server.stall_body("/slow", "<rss><channel>");
  expect_failure(short_timeout_client().fetch(server.url("/slow")), Phase::Read, "Timeout");
}

TEST(HttpClient, EncodedBodiesAreDecoded) {
  const std::string xml = "<rss version=\"2.0\"><channel><title>T</title></channel></rss>";
  const struct {
    const char* encoding;
    std::string body;
  } cases[] = {
      {"gzip", test::gzip(xml)},
      {"x-gzip", test::gzip(xml)},
      {"deflate", test::zlib_deflate(xml)},
      {"Deflate", test::zlib_deflate(xml, /*raw=*/true)},
      {"gzip, deflate", test::zlib_deflate(test::gzip(xml))},
      {"identity", xml},
      {"none", xml},  // not a coding, but what misconfigured servers send for identity
      {"None, gzip", test::gzip(xml)},
  };
  LoopbackServer server;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    server.serve_encoded("/" + std::to_string(i), cases[i].body, cases[i].encoding, "application/rss+xml");
  }
  server.on_get("/empty", [](const httplib::Request&, httplib::Response& res) {
    res.status = 204;  // no body, so no stream to end
    res.set_header("Content-Encoding", "gzip");
  });
  HttpClient client = make_client();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].encoding);
    auto r = client.get(server.url("/" + std::to_string(i)));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->body, xml);
    EXPECT_EQ(r->header("content-encoding"), cases[i].encoding);
  }
  auto empty = client.get(server.url("/empty"));
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->status, 204);
  EXPECT_EQ(empty->body, "");
}

TEST(HttpClient, BrokenGzipFailsWhileReading) {
  const std::string good = test::gzip(std::string(100'000, 'x') + "tail");
  const std::map<std::string, std::string> bodies = {
      {"/not-gzip", "plain text claiming to be gzip"},
      {"/corrupt", good.substr(0, 12) + std::string(good.size() - 12, '\x5a')},
      {"/cut", good.substr(0, good.size() - 4)},
  };
  LoopbackServer server;
  for (const auto& [path, body] : bodies) server.serve_gzip(path, body);
  HttpClient client = make_client();
  for (const auto& [path, body] : bodies) {
    SCOPED_TRACE(path);
    expect_failure(client.fetch(server.url(path)), Phase::Read, "gzip stream");
  }
  server.serve_encoded("/brotli", "\x0b\x01\x80hi\x03", "br");
  expect_failure(client.fetch(server.url("/brotli")), Phase::Read, "unsupported content encoding \"br\"");
}

// /r0 -> /r1 -> ... -> /r<n-1> -> /final, alternating absolute and relative locations.
void redirect_chain(LoopbackServer& server, int n) {
  for (int i = 0; i < n; ++i) {
    std::string next = i + 1 < n ? "/r" + std::to_string(i + 1) : "/final";
    server.redirect("/r" + std::to_string(i), i % 2 == 0 ? server.url(next) : next.substr(1), 301 + i % 3);
  }
  server.serve("/final", "done");
}

TEST(HttpClient, FollowsTenRedirects) {
  LoopbackServer server;
  redirect_chain(server, 10);
  auto r = make_client().get(server.url("/r0"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->body, "done");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->url, server.url("/final"));
}

TEST(HttpClient, ElevenRedirectsFailAsFetch) {
  LoopbackServer server;
  redirect_chain(server, 11);
  expect_failure(make_client().fetch(server.url("/r0")), Phase::Fetch, "too many redirects");
  EXPECT_EQ(server.hits("/final"), 0);
}

TEST(HttpClient, SendsExactlyTheFixedHeadersAndNoCookies) {
  LoopbackServer server;
  server.on_get("/login", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Set-Cookie", "session=1; Path=/");
    res.set_header("Location", "/feed");
  });
  server.serve("/feed", "ok");
  HttpClient client = make_client();
  ASSERT_TRUE(client.get(server.url("/login")).ok());
  ASSERT_TRUE(client.get(server.url("/feed")).ok());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& req : requests) {
    std::set<std::string> names;
    for (auto [name, value] : req.headers) {
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"host", "user-agent", "accept", "accept-encoding"})) << req.path;
    EXPECT_EQ(req.header("user-agent"), "Mozilla/5.0 (compatible; REDOrudor/1.0)");
    EXPECT_EQ(req.header("accept"), "*/*");
    EXPECT_EQ(req.header("accept-encoding"), "gzip");
    EXPECT_EQ(req.method, "GET");
  }
}

TEST(HttpClient, RefusesUrlsThatAreNotHttp) {
  LoopbackServer server;
  const std::string port = std::to_string(server.port());
  const char* cases[][2] = {
      {"127.0.0.1:PORT/feed", "not an absolute URL"},
      {"example.com/feed", "not an absolute URL"},
      {"", "not an absolute URL"},
      {"localhost:PORT/feed", "\"localhost\""},
      {"file:///etc/passwd", "\"file\""},
      {"ftp://127.0.0.1:PORT/feed", "\"ftp\""},
      {"data:text/xml,<rss/>", "\"data\""},
  };
  HttpClient client = make_client();
  for (const auto& [input, reason] : cases) {
    std::string url = input;
    if (auto at = url.find("PORT"); at != std::string::npos) url.replace(at, 4, port);
    SCOPED_TRACE(url);
    expect_failure(client.fetch(url), Phase::Fetch, reason);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, RefusesRedirectsToOtherSchemes) {
  LoopbackServer server;
  server.redirect("/to-file", "file:///etc/passwd");
  server.redirect("/to-ftp", "ftp://127.0.0.1/x", 307);
  server.redirect("/to-nowhere", "http://[::1/");
  HttpClient client = make_client();
  expect_failure(client.fetch(server.url("/to-file")), Phase::Fetch, "redirect to URL scheme \"file\"");
  expect_failure(client.fetch(server.url("/to-ftp")), Phase::Fetch, "\"ftp\"");
  expect_failure(client.fetch(server.url("/to-nowhere")), Phase::Fetch, "invalid redirect location");
}

TEST(HttpClient, DecodedBodyIsCapped) {
  LoopbackServer server;
  constexpr std::size_t kLimit = 1024 * 1024;
  server.serve("/exact", std::string(kLimit, 'a'));
  server.serve("/over", std::string(kLimit + 1, 'a'));
  server.serve_gzip("/small-bomb", test::gzip(std::string(kLimit + 1, '\0')));
  HttpClientOptions options;
  options.max_body_bytes = kLimit;
  HttpClient client = make_client(options);
  auto exact = client.get(server.url("/exact"));
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(exact->body.size(), kLimit);
  expect_failure(client.fetch(server.url("/over")), Phase::Read, "larger than the limit of 1 MiB");
  expect_failure(client.fetch(server.url("/small-bomb")), Phase::Read, "larger than the limit of 1 MiB");
}

TEST(HttpClient, GzipBombStopsAtTheDefaultLimit) {
  LoopbackServer server;
  const std::string bomb = test::gzip(std::string(kDefaultMaxBodyBytes + 4096, '\0'));
  ASSERT_LT(bomb.size(), 100'000u);
  server.serve_gzip("/bomb", bomb, "application/xml");
  auto r = make_client().fetch(server.url("/bomb"));
  expect_failure(r, Phase::Read, "larger than the limit of 32 MiB");
  EXPECT_EQ(r.error(), "Failed to read response: the response body is larger than the limit of 32 MiB");
}

TEST(HttpClient, HttpsWithTheThrowawayCa) {
  LoopbackServer tls(test::Tls::On);
  tls.serve("/feed", "secure", "application/atom+xml");
  const std::string port = std::to_string(tls.port());

  HttpClientOptions trusting;
  trusting.ca_file = tls.ca_file();
  trusting.resolve = {"feeds.example.test:" + port + ":127.0.0.1"};
  HttpClient client = make_client(trusting);
  for (const std::string& url : {tls.url("/feed"), "https://feeds.example.test:" + port + "/feed"}) {
    auto r = client.get(url);
    ASSERT_TRUE(r.ok()) << url << ": " << r.error();
    EXPECT_EQ(r->body, "secure");
  }

  // The system store does not know the throwaway CA.
  HttpClientOptions system_store;
  system_store.resolve = trusting.resolve;
  expect_failure(make_client(system_store).fetch(tls.url("/feed")), Phase::Fetch, "");
  // Nor does the certificate name other hosts.
  HttpClientOptions other_name = trusting;
  other_name.resolve = {"feeds.other.test:" + port + ":127.0.0.1"};
  expect_failure(make_client(other_name).fetch("https://feeds.other.test:" + port + "/feed"), Phase::Fetch,
                 "");
  EXPECT_EQ(tls.hits("/feed"), 2);
}

TEST(HttpClient, ConcurrentFetchesFromOneClient) {
  LoopbackServer server;
  server.serve_gzip("/feed", test::gzip("body"));
  HttpClient client = make_client();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        auto r = client.get(server.url("/feed"));
        if (r.ok() && r->body == "body") ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 20);
}

TEST(Proxies, VariablesInBothCasesLowerCaseFirst) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string http, https, fallback;
  } cases[] = {
      {{}, "", "", ""},
      {{{"HTTP_PROXY", "http://upper:1"}}, "http://upper:1", "", ""},
      {{{"http_proxy", "http://lower:1"}, {"HTTP_PROXY", "http://upper:1"}}, "http://lower:1", "", ""},
      {{{"http_proxy", ""}, {"HTTP_PROXY", "http://upper:1"}}, "http://upper:1", "", ""},
      {{{"HTTPS_PROXY", "http://s:1"}}, "", "http://s:1", ""},
      {{{"https_proxy", "http://s:2"}, {"HTTPS_PROXY", "http://s:1"}}, "", "http://s:2", ""},
      {{{"ALL_PROXY", "socks5://all:1"}}, "socks5://all:1", "socks5://all:1", "socks5://all:1"},
      {{{"all_proxy", "socks5://a:2"}, {"HTTP_PROXY", "http://h:1"}},
       "http://h:1",
       "socks5://a:2",
       "socks5://a:2"},
  };
  for (const auto& c : cases) {
    ProxySettings p = proxy_settings_from([&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(proxy_for_scheme(p, "http"), c.http);
    EXPECT_EQ(proxy_for_scheme(p, "https"), c.https);
    EXPECT_EQ(proxy_for_scheme(p, "ws"), c.fallback);
  }
  ProxySettings none = proxy_settings_from([](const char* name) -> const char* {
    return std::string_view(name) == "NO_PROXY" ? "localhost,.example.test" : nullptr;
  });
  EXPECT_EQ(none.no_proxy, "localhost,.example.test");
}

TEST(Proxies, ProxyIsUsedUnlessTheHostIsExcluded) {
  LoopbackServer server;
  server.serve("/feed", "direct");
  ProxySettings dead;
  dead.http = "http://127.0.0.1:" + std::to_string(closed_port());
  HttpClientOptions via_proxy;
  via_proxy.proxies = dead;
  expect_failure(make_client(via_proxy).fetch(server.url("/feed")), Phase::Fetch, "");
  EXPECT_EQ(server.hits("/feed"), 0);

  dead.no_proxy = "127.0.0.1";
  HttpClientOptions excluded;
  excluded.proxies = dead;
  auto r = make_client(excluded).get(server.url("/feed"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->body, "direct");
}

}  // namespace
}  // namespace quillpost::http
