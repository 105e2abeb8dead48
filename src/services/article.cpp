// The full-text fetch: request, decoding by byte order mark and charset, article extraction.
#include "services/article.h"

#include <optional>
#include <utility>

#include "platform/article/extract.h"
#include "platform/text/charset.h"

namespace quillpost::services {

Result<std::string> fetch_article_content(std::string_view url, http::HttpClientOptions options) {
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

  std::optional<std::string> charset = text::charset_from_content_type(response.content_type());
  std::string page = text::decode(response.body, charset.value_or("")).text;

  Result<std::optional<std::string>> article = article::extract_article(page, url);
  if (!article) return std::move(article).take_error();
  if (!article->has_value()) return page;
  return std::move(**article);
}

}  // namespace quillpost::services
