// From the parser's model to ParsedFeed. The search for a content picture reads the entry's HTML
// only when no media object answered.
#include <algorithm>
#include <array>

#include "platform/feed/parsed_feed.h"
#include "platform/html/first_img.h"

namespace quillpost::feed {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != prefix[i]) return false;
  }
  return true;
}

bool is_image(const MediaContent& c, const url::Url& u) {
  const bool has_medium = c.medium && !c.medium->empty();
  const bool has_type = c.type && !c.type->empty();
  if (has_medium && *c.medium == "image") return true;
  if (has_type && starts_with_ci(*c.type, "image/")) return true;
  if (has_medium || has_type) return false;
  std::string path = u.path;
  std::transform(path.begin(), path.end(), path.begin(), lower);
  static constexpr std::array<std::string_view, 6> kExtensions{".jpg", ".jpeg", ".png",
                                                               ".gif", ".webp", ".avif"};
  return std::any_of(kExtensions.begin(), kExtensions.end(), [&path](std::string_view ext) {
    return path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
  });
}

std::optional<std::string> resolve_picture(std::string src, const Entry& entry, const url::Url* feed_url) {
  // An empty src resolves to the page it stands on, which is no picture: it stays empty.
  if (src.find_first_not_of(" \t\n\f\r") == std::string::npos) return src;
  if (url::parse(src)) return src;  // absolute: as written
  if (const Link* link = choose_link(entry.links)) {
    if (auto entry_url = url::parse(link->href, feed_url)) {
      if (auto r = url::parse(src, &*entry_url)) return r->href();
    }
  }
  if (feed_url) {
    if (auto r = url::parse(src, feed_url)) return r->href();
  }
  return src;
}

}  // namespace

const Link* choose_link(const std::vector<Link>& links) {
  for (const auto& l : links) {
    if (l.rel && *l.rel == "alternate") return &l;
  }
  return links.empty() ? nullptr : &links.front();
}

std::optional<std::string> extract_thumbnail(const Entry& entry, const url::Url* feed_url) {
  for (const auto& m : entry.media) {
    if (!m.thumbnails.empty()) return m.thumbnails.front();
    if (m.contents.empty() || !m.contents.front().url) continue;
    // Only a picture may stand for the entry; audio and video pass the walk on.
    const MediaContent& c = m.contents.front();
    if (auto u = url::parse(*c.url); u && is_image(c, *u)) return u->href();
  }
  const std::string* html = nullptr;
  if (entry.content && entry.content->body) {
    html = &*entry.content->body;
  } else if (entry.summary) {
    html = &*entry.summary;
  }
  if (!html) return std::nullopt;
  auto src = html::first_img_src(*html);
  if (!src) return std::nullopt;
  return resolve_picture(std::move(*src), entry, feed_url);
}

ParsedFeed map_feed(const Feed& feed, std::string_view requested_url) {
  ParsedFeed out;
  const auto requested = url::parse(requested_url);
  const url::Url* base = requested ? &*requested : nullptr;
  out.title = feed.title;
  out.description = feed.description;
  if (const Link* link = choose_link(feed.links)) {
    out.site_url = link->href;
  } else if (requested) {
    out.site_url = requested->scheme + "://" + requested->host;
  }
  out.entries.reserve(feed.entries.size());
  for (const auto& e : feed.entries) {
    ParsedEntry p;
    p.title = e.title;
    if (const Link* link = choose_link(e.links)) p.url = link->href;
    p.published_at = e.published ? e.published : e.updated;
    if (e.content && e.content->body) {
      p.content = e.content->body;
    } else {
      for (const auto& m : e.media) {
        if (m.description) {
          p.content = m.description;
          break;
        }
      }
    }
    if (!e.authors.empty()) p.author = e.authors.front();
    p.thumbnail = extract_thumbnail(e, base);
    out.entries.push_back(std::move(p));
  }
  return out;
}

}  // namespace quillpost::feed
