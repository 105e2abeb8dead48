// From the parser's model to ParsedFeed. The HTML5 parse for a content picture is the expensive
// step, so it runs only when no media object answered and the text contains an "<img".
#include <gumbo.h>

#include <algorithm>
#include <array>

#include "platform/feed/parsed_feed.h"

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

// Where the first "<img" tag candidate starts (case-insensitive), or npos.
std::size_t find_img_tag(std::string_view html) {
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    if (!starts_with_ci(html.substr(at + 1), "img")) continue;
    const char next = at + 4 < html.size() ? html[at + 4] : '>';
    if (next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '\f' || next == '/' ||
        next == '>') {
      return at;
    }
  }
  return std::string_view::npos;
}

// The HTML5 tree builder costs quadratic time and deep recursion on pathological nesting, so only
// texts with at most this many tags get a full parse; beyond it the candidate tag is read alone.
constexpr std::size_t kMaxTagsForTreeParse = 2000;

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

struct ImgSearch {
  bool found = false;
  std::optional<std::string> src;
};

ImgSearch first_img_in_tree(std::string_view html) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // error records are never read
  GumboOutput* out = gumbo_parse_with_options(&options, html.data(), html.size());
  ImgSearch result;
  std::vector<const GumboNode*> stack{out->document};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    const GumboVector* children = nullptr;
    if (n->type == GUMBO_NODE_DOCUMENT) {
      children = &n->v.document.children;
    } else if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
      if (n->v.element.tag == GUMBO_TAG_IMG && n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) {
        result.found = true;
        if (const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, "src"))
          result.src = a->value;
        break;
      }
      children = &n->v.element.children;
    }
    if (!children) continue;
    for (unsigned i = children->length; i-- > 0;)
      stack.push_back(static_cast<const GumboNode*>(children->data[i]));
  }
  gumbo_destroy_output(&options, out);
  return result;
}

std::size_t count_tags(std::string_view html) {
  return static_cast<std::size_t>(std::count(html.begin(), html.end(), '<'));
}

// The src of the first <img> of the HTML5 tree; nullopt when there is none or it has no src.
std::optional<std::string> first_img_src(std::string_view html) {
  const std::size_t at = find_img_tag(html);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t close = html.find('>', at);
  const std::size_t tag_end = close == std::string_view::npos ? html.size() : close + 1;
  // The tokenizer streams, so the text up to the candidate's end yields the same first <img> as
  // the whole text whenever it yields one at all (a candidate inside a comment, script or quoted
  // attribute yields none, and the whole text decides).
  if (count_tags(html.substr(0, at)) <= kMaxTagsForTreeParse) {
    if (auto prefix = first_img_in_tree(html.substr(0, tag_end)); prefix.found) return prefix.src;
    if (count_tags(html) <= kMaxTagsForTreeParse) return first_img_in_tree(html).src;
  }
  return first_img_in_tree(html.substr(at, tag_end - at)).src;
}

std::optional<std::string> resolve_picture(std::string src, const Entry& entry, const url::Url* feed_url) {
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
  auto src = first_img_src(*html);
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
