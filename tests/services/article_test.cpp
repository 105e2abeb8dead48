// The full-text fetch against a loopback server: fixture pages reduced to their article, and the
// ways a fetch fails.
#include "services/article.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "platform/runtime/clock.h"
#include "platform/text/charset.h"
#include "support/fixture_file.h"
#include "support/loopback_server.h"

namespace quillpost::services {
namespace {

std::string read_fixture(const std::string& name) { return test::read_fixture("article/" + name); }

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct PageCase {
  const char* name;
  const char* fixture;
  const char* content_type;
  bool article;                   // false: the answer is the whole decoded page
  std::vector<std::string> kept;  // "{root}" stands for the server's http://127.0.0.1:port
  std::vector<std::string> gone;
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class ArticlePages : public testing::TestWithParam<PageCase> {
 protected:
  test::LoopbackServer server_;
};

TEST_P(ArticlePages, AnswerTheArticleWithAbsoluteAddresses) {
  const PageCase& c = GetParam();
  const std::string path = "/2024/walls/" + std::string(c.fixture);
  server_.serve(path, read_fixture(c.fixture), c.content_type);
  const std::string root = server_.url("/");
  const std::string base = root.substr(0, root.size() - 1);  // without the path's "/"

  Result<std::string> answer = fetch_article_content(server_.url(path));
  ASSERT_TRUE(answer.ok()) << answer.error();
  const std::string& html = *answer;
  EXPECT_TRUE(text::is_valid_utf8(html));
  for (const std::string& text : c.kept)
    EXPECT_NE(html.find(replace_all(text, "{root}", base)), std::string::npos) << text << "\n" << html;
  for (const std::string& text : c.gone)
    EXPECT_EQ(html.find(text), std::string::npos) << text << "\n" << html;
  if (!c.article) {
    EXPECT_EQ(html, read_fixture(c.fixture));
    return;
  }
  // Only the extractor's own wrapper keeps a class.
  std::regex classes("class=\"([^\"]*)\"");
  for (std::sregex_iterator it(html.begin(), html.end(), classes), end; it != end; ++it)
    EXPECT_EQ((*it)[1], "page");
  std::regex addresses("(href|src)=\"([^\"]*)\"");
  for (std::sregex_iterator it(html.begin(), html.end(), addresses), end; it != end; ++it) {
    std::string address = (*it)[2];
    EXPECT_TRUE(address.starts_with("http://") || address.starts_with("https://") || address.starts_with("#"))
        << address;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ArticlePages,
    testing::Values(
        PageCase{"NewsPage",
                 "news.html",
                 "text/html; charset=utf-8",
                 true,
                 {"The old harbour bridge opened to traffic again", "The speed limit stays at forty"},
                 {"Subscribe today", "Most read", "commenter one", "Privacy policy", "holiday cottages",
                  "analytics"}},
        PageCase{"RelativeAddresses",
                 "links.html",
                 "text/html",
                 true,
                 {"href=\"{root}/2024/walls/foundation.html\"", "href=\"#batter\"",
                  "href=\"{root}/guides/tools\"", "src=\"{root}/2024/walls/images/wall.jpg\"",
                  "href=\"{root}/2024/frames/batter-frame.html?size=large\"",
                  "href=\"https://other.example/walls\"", "src=\"http://cdn.example.net/pictures/cope.png\""},
                 {}},
        PageCase{
            "ShortPage", "short.html", "text/html", true, {"The town library will be closed on Friday"}, {}},
        PageCase{"NoText", "no-text.html", "text/html", false, {}, {}},
        PageCase{"CharsetInHeader",
                 "windows-1252.html",
                 "text/html; charset=iso-8859-1",
                 true,
                 {"The caf\u00e9s on the old square", "2,50 \u20ac", "\u201clatte\u201d", "na\u00efve"},
                 {"Archive"}},
        PageCase{"NoCharsetMeansUtf8",
                 "windows-1252.html",
                 "text/html",
                 true,
                 {"The caf\ufffds on the old square"},
                 {}},
        PageCase{"Utf16ByteOrderMarkWins",
                 "utf-16le-bom.html",
                 "text/html; charset=utf-8",
                 true,
                 {"The caf\u00e9s on the old square", "(\u65e5\u672c\u306e\u5e83\u5834)"},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The client's texts carry the milliseconds a connection attempt took.
std::string without_timing(const std::string& error) {
  return std::regex_replace(error, std::regex("after [0-9]+ ms"), "after ? ms");
}

// The client's own text for a URL, for failures whose wording is the client's.
std::string client_error(const std::string& url, http::HttpClientOptions options = {}) {
  Result<http::HttpClient> client = http::build_http_client(std::move(options));
  EXPECT_TRUE(client.ok());
  http::FetchResult fetched = client->fetch(url);
  EXPECT_FALSE(fetched.ok()) << url;
  return without_timing(fetched.failure.reason);
}

TEST(ArticleFailures, AnswerTheirErrorTexts) {
  test::LoopbackServer server;
  server.serve("/story", read_fixture("news.html"), "text/html");
  server.serve("/missing", read_fixture("news.html"), "text/html", 404);
  server.serve("/broken", "<html><body><p>Internal error</p></body></html>", "text/html", 500);
  server.serve("/large", std::string(4096, 'x'), "text/html");
  std::string closed_url;
  {
    test::LoopbackServer gone;
    closed_url = gone.url("/story");
  }
  http::HttpClientOptions small;
  small.max_body_bytes = 1024;
  const std::string no_slashes = "http:" + server.url("/story").substr(std::string("http://").size());

  struct Case {
    const char* name;
    std::string url;
    http::HttpClientOptions options;
    std::string error;
  };
  const Case cases[] = {
      {"NoScheme", "127.0.0.1/story", {}, client_error("127.0.0.1/story")},
      {"NoSlashesAfterScheme", no_slashes, {}, "Readability init error: the document URL must be absolute"},
      {"NotFound", server.url("/missing"), {}, "HTTP status 404"},
      {"ServerError", server.url("/broken"), {}, "HTTP status 500"},
      {"ClosedPort", closed_url, {}, client_error(closed_url)},
      {"OverSizeBody", server.url("/large"), small, client_error(server.url("/large"), small)},
  };
  for (const Case& c : cases) {
    Result<std::string> answer = fetch_article_content(c.url, c.options);
    ASSERT_FALSE(answer.ok()) << c.name;
    EXPECT_FALSE(answer.error().empty()) << c.name;
    EXPECT_EQ(without_timing(answer.error()), c.error) << c.name;
  }
  // The URL without slashes was fetched before the extractor refused it; the one without a
  // scheme never reached the server.
  EXPECT_EQ(server.hits("/story"), 1);
}

// Answers one request on loopback with a response written byte for byte, which the HTTP server
// library cannot do without a Content-Type header.
class OneResponseServer {
 public:
  explicit OneResponseServer(std::string response) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, response = std::move(response)] {
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      for (std::size_t sent = 0; sent < response.size();) {
        const ssize_t n = send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      close(connection);
    });
  }
  ~OneResponseServer() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  OneResponseServer(const OneResponseServer&) = delete;
  OneResponseServer& operator=(const OneResponseServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/page"; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(ArticleContentTypes, OnlyHtmlPagesAreExtracted) {
  const std::string page = read_fixture("short.html");
  // The start of an MP3 file: an ID3 tag, then frames.
  std::string mp3 = std::string("ID3\x04\x00\x00\x00\x00\x01\x7f", 10) + "TIT2";
  for (int i = 0; i < 4096; ++i) mp3.push_back(static_cast<char>((i * 37) & 0xff));
  const std::string plain_text = "Just some plain text, with no markup at all.\n";
  // The page as UTF-16LE after its byte order mark and a line break: FF FE 0A 00 also reads as
  // an MPEG audio frame header.
  std::string utf16 = "\xFF\xFE";
  for (char c : "\n" + page) utf16 += std::string{c, '\0'};
  // What a download script sends as "text/html": each file's opening bytes, then noise.
  std::string noise;
  for (int i = 0; i < 2048; ++i) noise.push_back(static_cast<char>((i * 37) & 0xff));
  const std::pair<const char*, std::string> files[] = {
      {"Id3", mp3},
      {"MpegFrame", std::string("\xFF\xFB\x90\x64", 4)},
      {"Ogg", std::string("OggS\0\x02", 6)},
      {"RiffWave", std::string("RIFF\x24\x08\0\0WAVEfmt ", 16)},
      {"Flac", std::string("fLaC\0\0\0\x22", 8)},
      {"Mp4", std::string("\0\0\0\x20"
                          "ftypisom\0\0\x02\0",
                          16)},
      {"Matroska", "\x1A\x45\xDF\xA3"},
      {"Pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"},
      {"Png", "\x89PNG\r\n\x1a\n"},
      {"Gif", "GIF89a"},
      {"Jpeg", "\xFF\xD8\xFF\xE0"},
      {"Zip", "PK\x03\x04"},
      {"Gzip", "\x1F\x8B\x08"},
  };

  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> content_type;  // nullopt: no Content-Type header
    std::string error;                        // empty: the article is answered
  };
  const Case cases[] = {
      {"Html", page, "text/html; charset=utf-8", ""},
      {"HtmlTypeInCapitals", page, " TEXT/HTML ;charset=utf-8", ""},
      {"Xhtml", page, "application/xhtml+xml", ""},
      {"NoTypeButHtml", "\n  " + page, std::nullopt, ""},
      {"Audio", mp3, "audio/mpeg", "Not an HTML page (audio/mpeg)"},
      {"Download", mp3, "application/octet-stream", "Not an HTML page (application/octet-stream)"},
      {"PlainText", plain_text, "text/plain", "Not an HTML page (text/plain)"},
      {"Picture", "\x89PNG\r\n\x1a\n", "image/png", "Not an HTML page (image/png)"},
      {"DeclaredHtmlWithControlByte",
       "<html><head><script>var s='\x01';</script></head>" + page.substr(page.find("<body")),
       "text/html; charset=utf-8", ""},
      {"DeclaredHtmlInUtf16", utf16, "text/html", ""},
      // Those words, as the start of a page's text, are no signatures.
      {"DeclaredHtmlOpeningWithSignatureWords", "ID3 RIFF fLaC GIF8 PK " + page, "text/html", ""},
      {"BinaryWithoutType", mp3, std::nullopt, "Not an HTML page (binary content)"},
      {"TextWithoutType", plain_text, std::nullopt, "Not an HTML page (no content type)"},
      {"OddType", page, "x/\xff\xfe" + std::string(200, 'y'),
       "Not an HTML page (x/\ufffd\ufffd" + std::string(96, 'y') + ")"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const auto& [name, start] : files) {
    all.push_back({name, start + noise, "text/html; charset=utf-8", "Not an HTML page (binary content)"});
  }
  for (const Case& c : all) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n";
    if (c.content_type) head += "Content-Type: " + *c.content_type + "\r\n";
    OneResponseServer server(head + "Connection: close\r\n\r\n" + c.body);
    Result<std::string> answer = fetch_article_content(server.url());
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error();
      EXPECT_NE(answer->find("The town library will be closed on Friday"), std::string::npos) << c.name;
    } else {
      ASSERT_FALSE(answer.ok()) << c.name << ": answered " << answer->size() << " bytes";
      EXPECT_EQ(answer.error(), c.error) << c.name;
    }
  }
}

TEST(ArticleFailures, HostilePagesAreStillAnswered) {
  test::LoopbackServer server;
  const std::string paragraph =
      "<p>" + std::string(40, 'w') + " words of an article that is long enough to keep.</p>";
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  deep += paragraph + paragraph + paragraph + paragraph + paragraph + paragraph + paragraph + paragraph;
  server.serve("/deep", deep, "text/html");
  std::string invalid = "<html><body><article>";
  for (int i = 0; i < 12; ++i)
    invalid += "<p>Bytes \xff\xc3 that are no UTF-8 sit among ordinary words here.</p>";
  server.serve("/invalid", invalid + "</article></body></html>", "text/html; charset=utf-8");

  Result<std::string> answer = fetch_article_content(server.url("/deep"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_NE(answer->find("words of an article that is long enough to keep."), std::string::npos);

  answer = fetch_article_content(server.url("/invalid"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(text::is_valid_utf8(*answer));
  EXPECT_NE(answer->find("Bytes \ufffd\ufffd that are no UTF-8"), std::string::npos) << *answer;
}

TEST(ArticleFailures, ARunawayPatternEndsAtTheTimeLimit) {
  // The extractor's metadata pattern backtracks over these spaces for minutes, where no engine
  // watchdog reaches: the extraction's process is ended at the limit.
  test::LoopbackServer server;
  server.serve("/meta",
               "<html><head><meta property=\"" + std::string(200000, ' ') +
                   "x\" content=\"y\"></head><body>" + read_fixture("short.html") + "</body></html>",
               "text/html");
  server.serve("/story", read_fixture("short.html"), "text/html");
  const auto started = std::chrono::steady_clock::now();
  Result<std::string> answer = fetch_article_content(server.url("/meta"));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Article extraction took too long: not done within 20 s");
  EXPECT_LT(took, std::chrono::seconds(21));
  answer = fetch_article_content(server.url("/story"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_NE(answer->find("The town library will be closed on Friday"), std::string::npos);
}

// Polls until `done` holds; the bound only keeps a broken build from hanging.
template <typename Condition>
bool eventually(Condition done) {
  for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// Holds every extraction slot, as long extractions would, until released.
class HeldSlots {
 public:
  HeldSlots() {
    runtime::Clock& clock = runtime::system_clock();
    for (std::size_t i = 0; i < article::kMaxConcurrentExtractions; ++i)
      EXPECT_TRUE(queue_.acquire(queue_.take_number(), clock, clock.now() + std::chrono::hours(1)));
    held_ = article::kMaxConcurrentExtractions;
  }
  ~HeldSlots() {
    while (held_ > 0) release_one();
  }
  HeldSlots(const HeldSlots&) = delete;
  HeldSlots& operator=(const HeldSlots&) = delete;
  void release_one() {
    queue_.release();
    --held_;
  }

 private:
  article::ExtractionQueue& queue_ = article::extraction_queue();
  std::size_t held_ = 0;
};

TEST(ArticleTurns, TheLatestCallIsExtractedFirstAndEveryCallIsAnswered) {
  test::LoopbackServer server;
  server.serve("/story", read_fixture("short.html"), "text/html");
  article::ExtractionQueue& queue = article::extraction_queue();
  std::optional<HeldSlots> held(std::in_place);

  std::mutex mutex;
  std::vector<int> answered;
  std::vector<std::thread> calls;
  for (int i = 0; i < 4; ++i) {
    calls.emplace_back([&, i] {
      Result<std::string> answer = fetch_article_content(server.url("/story"));
      EXPECT_TRUE(answer.ok()) << i << ": " << answer.error();
      std::lock_guard lock(mutex);
      answered.push_back(i);
    });
    // Fetched and waiting before the reader moves on to the next entry.
    ASSERT_TRUE(eventually([&] { return queue.waiting() == static_cast<std::size_t>(i + 1); }));
  }
  held->release_one();  // one slot: the waiting calls run one at a time
  for (std::thread& t : calls) t.join();
  EXPECT_EQ(answered, (std::vector<int>{3, 2, 1, 0}));
  held.reset();
  EXPECT_EQ(queue.in_use(), 0u);
}

TEST(ArticleTurns, AnExtractionPastItsTimeLimitIsAnsweredWithAnError) {
  test::LoopbackServer server;
  server.serve("/story", read_fixture("short.html"), "text/html");
  article::ExtractionQueue& queue = article::extraction_queue();
  runtime::FakeClock clock;
  HeldSlots held;

  Result<std::string> answer = make_error("not answered");
  std::thread call([&] {
    answer = fetch_article_content(server.url("/story"), {}, {&clock, std::chrono::seconds(20)});
  });
  ASSERT_TRUE(eventually([&] { return queue.waiting() == 1u; }));
  clock.advance(std::chrono::seconds(19));
  // Still waiting: nineteen seconds are within the limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(queue.waiting(), 1u);
  clock.advance(std::chrono::seconds(2));
  call.join();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Article extraction took too long: not done within 20 s");
  EXPECT_EQ(queue.waiting(), 0u);
  EXPECT_EQ(queue.in_use(), article::kMaxConcurrentExtractions);
}

}  // namespace
}  // namespace quillpost::services
