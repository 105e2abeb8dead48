// The full-text fetch: request, decoding by byte order mark and charset, article extraction.
#include "services/article.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/article/extract.h"
#include "platform/text/charset.h"

namespace quillpost::services {
namespace {

using namespace std::string_view_literals;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The media type of a Content-Type value, without parameters, in lower case ("" when absent).
std::string media_type(std::string_view content_type) {
  content_type = content_type.substr(0, content_type.find(';'));
  while (!content_type.empty() && is_space(content_type.front())) content_type.remove_prefix(1);
  while (!content_type.empty() && is_space(content_type.back())) content_type.remove_suffix(1);
  std::string type(content_type);
  std::transform(type.begin(), type.end(), type.begin(), lower);
  return type;
}

// Control characters that no text document holds (the binary data bytes of the MIME Sniffing
// Standard), looked for in the decoded start of the page so that UTF-16 text passes.
bool looks_binary(std::string_view text) {
  text = text.substr(0, 1024);
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
  });
}

// The HTML signatures of the MIME Sniffing Standard: after leading white space, one of these
// (any case) followed by a space or ">".
bool sniffs_as_html(std::string_view text) {
  static constexpr std::string_view kSignatures[] = {
      "<!doctype html", "<html",  "<head", "<script", "<iframe", "<h1", "<div", "<font", "<table", "<a",
      "<style",         "<title", "<b",    "<body",   "<br",     "<p",  "<!--"};
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  return std::any_of(std::begin(kSignatures), std::end(kSignatures), [text](std::string_view signature) {
    if (text.size() <= signature.size()) return false;
    for (std::size_t i = 0; i < signature.size(); ++i) {
      if (lower(text[i]) != signature[i]) return false;
    }
    const char next = text[signature.size()];
    return next == ' ' || next == '>';
  });
}

// Whether `body` opens with the signature of a picture, a sound or video file, a PDF document or
// an archive, as the MIME Sniffing Standard's tables give them: the bytes a download script sends
// under its default "text/html". A body that opens with a byte order mark is text.
bool starts_with_binary_signature(std::string_view body) {
  auto byte = [body](std::size_t i) {
    return i < body.size() ? static_cast<unsigned char>(body[i]) : 0x100u;
  };
  auto at = [body](std::size_t i, std::string_view signature) {
    return body.substr(i).starts_with(signature);
  };
  if (at(0, "\xEF\xBB\xBF") || at(0, "\xFE\xFF") || at(0, "\xFF\xFE")) return false;
  static constexpr std::string_view kSignatures[] = {
      "OggS\0"sv,             // Ogg
      "fLaC"sv,               // FLAC
      "\x1A\x45\xDF\xA3"sv,   // Matroska, WebM
      "%PDF-"sv,              // PDF
      "\x89PNG\r\n\x1A\n"sv,  // PNG
      "GIF87a"sv,             // GIF
      "GIF89a"sv,             // GIF
      "\xFF\xD8\xFF"sv,       // JPEG
      "PK\x03\x04"sv,         // ZIP, and the formats built on it
      "\x1F\x8B\x08"sv,       // gzip
  };
  for (std::string_view signature : kSignatures) {
    if (at(0, signature)) return true;
  }
  // ID3v2 of an MP3 file: a major version of 2 to 4 follows.
  if (at(0, "ID3") && byte(3) >= 2 && byte(3) <= 4) return true;
  // RIFF: a WAVE, AVI or WebP form, named after the chunk's size.
  if (at(0, "RIFF") && (at(8, "WAVE") || at(8, "AVI ") || at(8, "WEBPVP"))) return true;
  // MP4 and its kin: a first box "ftyp" whose size is a multiple of 4, at least 12.
  if (at(4, "ftyp") && body.size() >= 12) {
    const std::uint32_t box = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    if (box >= 12 && box % 4 == 0) return true;
  }
  // An MPEG audio frame header without a tag: eleven set bits of frame sync, then a version,
  // layer, bit rate and sample rate that are not reserved.
  if (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0 && byte(2) < 0x100) {
    const unsigned version = (byte(1) >> 3) & 3, layer = (byte(1) >> 1) & 3;
    const unsigned bit_rate = byte(2) >> 4, sample_rate = (byte(2) >> 2) & 3;
    if (version != 1 && layer != 0 && bit_rate != 15 && sample_rate != 3) return true;
  }
  return false;
}

}  // namespace

Result<std::string> fetch_article_content(std::string_view url, http::HttpClientOptions options,
                                          ExtractionLimits limits) {
  // The call's place is taken before the fetch: the reader's latest call goes first even when an
  // earlier page arrives later.
  const std::uint64_t number = article::extraction_queue().take_number();
  runtime::Clock& clock = limits.clock ? *limits.clock : runtime::system_clock();
  // A client that cannot be built fails this call only, unlike the feed operations' client.
  Result<http::HttpClient> client = http::build_http_client(std::move(options));
  if (!client) return make_error(client.error());

  http::FetchResult fetched = client->fetch(url);
  if (!fetched.ok()) return make_error(fetched.failure.reason);
  const http::Response& response = *fetched.response;
  // An error page or a bot wall would otherwise be kept as the entry's article for good.
  if (response.status < 200 || response.status > 299) {
    return make_error("HTTP status " + std::to_string(response.status));
  }

  // Anything but a web page (an audio file, a picture, a download) decodes to text that would be
  // kept as the entry's article for good. Without a Content-Type the page must look like HTML.
  const std::string type = media_type(response.content_type());
  if (!type.empty() && type != "text/html" && type != "application/xhtml+xml") {
    // The server's own text: cut short and kept valid UTF-8 for the answer.
    return make_error("Not an HTML page (" + text::make_valid_utf8(std::string_view(type).substr(0, 100)) +
                      ")");
  }
  // A declared page gets no byte test (below), but a file that opens like a picture, a sound or
  // an archive is none, whatever its server calls it.
  if (starts_with_binary_signature(response.body)) return make_error("Not an HTML page (binary content)");
  std::optional<std::string> charset = text::charset_from_content_type(response.content_type());
  std::string page = text::decode(response.body, charset.value_or("")).text;
  // Only the decoded page is needed from here on: a large body is not held twice while it is
  // extracted.
  fetched.response.reset();
  // A page the server declares as HTML is taken at its word: a stray control byte in a script
  // is no sign of a download. Only an undeclared body is sniffed.
  if (type.empty()) {
    if (looks_binary(page)) return make_error("Not an HTML page (binary content)");
    if (!sniffs_as_html(page)) return make_error("Not an HTML page (no content type)");
  }

  Result<std::optional<std::string>> article =
      article::extract_article(page, url, {number, &clock, clock.now() + limits.time_limit});
  if (!article) return std::move(article).take_error();
  if (!article->has_value()) return page;
  return std::move(**article);
}

}  // namespace quillpost::services
