// Format detection, in one place: JSON Feed by its first character, XML formats by the root element.
#include "platform/feed/readers.h"
#include "platform/text/charset.h"

namespace quillpost::feed {
namespace {

constexpr std::size_t kEntityBudget = 8u << 20;

bool is_feed_root(const xmlNode* root) { return is_rss_root(root) || is_atom_root(root); }

bool looks_like_json(std::string_view bytes) {
  std::size_t i = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
    ++i;
  return i < bytes.size() && bytes[i] == '{';
}

}  // namespace

Result<Feed> parse_feed(std::string_view bytes) {
  if (looks_like_json(bytes)) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // JSON is UTF-8 by definition; a stray bad byte should not cost the whole feed.
    if (!text::is_valid_utf8(bytes)) return read_json_feed(text::make_valid_utf8(bytes));
    return read_json_feed(bytes);
  }
  auto loaded = xml::load(bytes, &is_feed_root);
  if (!loaded.ok()) return std::move(loaded).take_error();
  const xmlNode* root = xmlDocGetRootElement(loaded->doc.get());
  xml::TextReader text(kEntityBudget, loaded->recovered);
  Feed feed = is_rss_root(root) ? read_rss(root, text) : read_atom(root, text);
  // A text cut at the budget is not the document's text: refuse it rather than store it.
  if (text.exhausted()) {
    return make_error("entity expansion beyond the limit of " + std::to_string(kEntityBudget >> 20) + " MiB");
  }
  return feed;
}

}  // namespace quillpost::feed
