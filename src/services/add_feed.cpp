// add_feed_from_url: channel-page resolution (on PCRE2, which keeps its backtracking on the heap,
// so a huge page cannot exhaust the stack), the fetch, and three short locked stretches.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "services/add_feed.h"

#include <pcre2.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>

#include "platform/ids.h"
#include "platform/text/charset.h"
#include "services/feed_service.h"
#include "services/refresh.h"
#include "services/service_settings.h"
#include "store/queries.h"
#include "store/sqlite.h"

namespace quillpost::services {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Every character but letters and digits escaped, so the host is matched literally.
std::string regex_literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && static_cast<unsigned char>(c) < 0x80) out += '\\';
    out += c;
  }
  return out;
}

// Group 1 of the leftmost match, if any.
std::optional<std::string> first_capture(const std::string& pattern, std::string_view subject) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> re(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &code, &offset, nullptr),
      &pcre2_code_free);
  if (!re) return std::nullopt;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
      pcre2_match_data_create_from_pattern(re.get(), nullptr), &pcre2_match_data_free);
  if (!md) return std::nullopt;
  // JIT where the platform has it (much faster over a large page); else the interpreter runs.
  (void)pcre2_jit_compile(re.get(), PCRE2_JIT_COMPLETE);
  const int rc = pcre2_match(re.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                             md.get(), nullptr);
  if (rc < 2) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
  return std::string(subject.substr(ov[2], ov[3] - ov[2]));
}

bool is_channel_page(std::string_view url, const std::string& domain) {
  for (std::string_view path : {"/@", "/channel/", "/c/", "/user/"}) {
    if (contains(url, domain + std::string(path))) return true;
  }
  return false;
}

std::string channel_feed_url(const std::string& web_host, std::string_view channel_id) {
  return "https://" + web_host + "/feeds/videos.xml?channel_id=" + std::string(channel_id);
}

// The id written in the URL after "/channel/", when it looks like one.
std::optional<std::string_view> channel_id_in_url(std::string_view url) {
  constexpr std::string_view kChannel = "/channel/";
  const auto at = url.find(kChannel);
  if (at == std::string_view::npos) return std::nullopt;
  auto rest = url.substr(at + kChannel.size());
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.size() < 2 || !rest.starts_with("UC")) return std::nullopt;
  return rest;
}

// The address to fetch as the feed: the URL itself, or a channel page's feed.
Result<std::string> resolve_feed_url(const http::HttpClient& client, const std::string& url) {
  const auto settings = service_settings();
  if (!is_channel_page(url, settings.youtube_domain)) return url;
  if (contains(url, settings.youtube_domain + "/feeds/videos.xml")) return url;
  if (auto id = channel_id_in_url(url)) return channel_feed_url(settings.youtube_web_host, *id);

  // Any status will do: an error page may still name the channel.
  auto fetched = client.fetch(url);
  if (!fetched.ok()) {
    const char* prefix = fetched.failure.phase == http::Phase::Read ? "Failed to read YouTube page: "
                                                                    : "Failed to fetch YouTube page: ";
    return make_error(prefix + fetched.failure.reason);
  }
  const auto& response = *fetched.response;
  const auto charset = text::charset_from_content_type(response.content_type());
  const std::string page = text::decode_as(response.body, charset.value_or("utf-8"));
  auto id = extract_channel_id(page);
  if (!id) return make_error(std::string(kChannelIdNotFound));
  return channel_feed_url(settings.youtube_web_host, *id);
}

// Query-component encoding: everything but the unreserved characters becomes %XX.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// The feeds row under the feed URL, inserted or updated; answers its id.
Result<std::string> write_feed_row(const store::DbGuard& db, const std::string& feed_url,
                                   const feed::ParsedFeed& parsed, const std::string& image_url) {
  auto lookup = find_feed_by_url(db, feed_url);
  if (!lookup) return std::move(lookup).take_error();
  const std::optional<std::string>& found = *lookup;
  if (found) {
    store::Statement update(
        db, "UPDATE feeds SET title = ?1, description = ?2, site_url = ?3, image_url = ?4 WHERE id = ?5");
    if (!update.ok()) return make_error(update.error());
    update.bind(1, parsed.title)
        .bind(2, parsed.description)
        .bind(3, std::string_view(parsed.site_url))
        .bind(4, std::string_view(image_url))
        .bind(5, std::string_view(*found));
    if (auto st = update.run(); !st) return std::move(st).take_error();
    return *found;
  }
  const std::string id = ids::uuid_v4();
  store::Statement insert(
      db,
      "INSERT INTO feeds (id, url, title, description, site_url, image_url) VALUES (?1, ?2, ?3, "
      "?4, ?5, ?6)");
  if (!insert.ok()) return make_error(insert.error());
  insert.bind(1, std::string_view(id))
      .bind(2, std::string_view(feed_url))
      .bind(3, parsed.title)
      .bind(4, parsed.description);
  insert.bind(5, std::string_view(parsed.site_url)).bind(6, std::string_view(image_url));
  if (auto st = insert.run(); !st) return std::move(st).take_error();
  return id;
}

}  // namespace

Result<std::optional<std::string>> find_feed_by_url(const store::DbGuard& db, const std::string& url) {
  store::Statement lookup(db, "SELECT id FROM feeds WHERE url = ?1");
  if (!lookup.ok()) return make_error(lookup.error());
  lookup.bind(1, std::string_view(url));
  if (!lookup.step()) {
    if (lookup.failed()) return make_error(lookup.error());
    return std::optional<std::string>();
  }
  auto id = lookup.text(0);
  if (!id) return std::move(id).take_error();
  return std::optional<std::string>(std::move(id).value());
}

std::optional<std::string> extract_channel_id(std::string_view page) {
  const std::string host = regex_literal(service_settings().youtube_web_host);
  const std::array<std::string, 3> patterns = {
      R"re(<link\s+rel="canonical"\s+href="https?://)re" + host + R"re(/channel/(UC[^"]+)")re",
      R"re(<meta\s+property="og:url"\s+content="https?://)re" + host + R"re(/channel/(UC[^"]+)")re",
      R"re("externalId"\s*:\s*"(UC[^"]+)")re",
  };
  for (const auto& pattern : patterns) {
    if (auto id = first_capture(pattern, page)) return id;
  }
  return std::nullopt;
}

std::string favicon_url(std::string_view site_url) {
  return "https://" + service_settings().favicon_host + "/s2/favicons?domain=" + percent_encode(site_url) +
         "&sz=32";
}

namespace {

// The category of the new subscription, decided inside its transaction.
using CategoryOf = std::function<Result<std::optional<std::string>>(const store::DbGuard&)>;

Result<std::string> add_feed(const http::HttpClient& client, const store::DbHandle& db,
                             const std::string& url, const CategoryOf& category_of) {
  // Before a channel page is asked for, too.
  if (auto st = check_feed_url(url); !st) return std::move(st).take_error();
  auto feed_url = resolve_feed_url(client, url);
  if (!feed_url) return std::move(feed_url).take_error();
  auto parsed = fetch_and_parse_feed(client, *feed_url);
  if (!parsed) return std::move(parsed).take_error();
  const std::string image_url = favicon_url(parsed->site_url);

  // The feeds row and its subscription commit together: a process ended between the two would
  // otherwise leave a feed that nobody subscribes to, which is never listed and cannot be removed.
  std::string feed_id;
  {
    auto guard = db->lock();
    Status written = store::in_transaction(guard, [&]() -> Status {
      auto id = write_feed_row(guard, *feed_url, *parsed, image_url);
      if (!id) return std::move(id).take_error();
      feed_id = std::move(id).value();
      auto category_id = category_of(guard);
      if (!category_id) return std::move(category_id).take_error();
      auto sub = store::insert_subscription(guard, feed_id, *category_id);
      if (!sub) return std::move(sub).take_error();
      return {};
    });
    if (!written) return std::move(written).take_error();
  }
  if (!parsed->entries.empty()) {
    std::vector<feed::ParsedEntry> kept;
    {
      auto guard = db->lock();
      kept = apply_retention(guard, std::move(parsed->entries));
    }
    if (!kept.empty()) {
      auto n = store_entries(*db, feed_id, std::move(kept));
      if (!n) return std::move(n).take_error();
    }
  }
  return feed_id;
}

}  // namespace

Result<std::string> add_feed_from_url(const http::HttpClient& client, const store::DbHandle& db,
                                      const std::string& url, const std::optional<std::string>& category_id) {
  return add_feed(client, db, url,
                  [&](const store::DbGuard&) -> Result<std::optional<std::string>> { return category_id; });
}

Result<std::string> add_feed_from_url(const http::HttpClient& client, const store::DbHandle& db,
                                      const std::string& url, const CategoryName& category) {
  return add_feed(client, db, url, [&](const store::DbGuard& guard) -> Result<std::optional<std::string>> {
    auto id = store::category_named(guard, category.name);
    if (!id) return std::move(id).take_error();
    return std::optional<std::string>(std::move(id).value());
  });
}

}  // namespace quillpost::services
