// OPML export and import of the subscriptions.
#include "services/opml.h"

#include <cstddef>
#include <unordered_map>
#include <utility>

#include "platform/text/charset.h"
#include "services/add_feed.h"
#include "services/service_settings.h"
#include "store/database.h"

namespace quillpost::services {

namespace {

constexpr const char* kExportQuery =
    "SELECT f.url, f.title, c.name\n"
    "         FROM subscriptions s\n"
    "         JOIN feeds f ON s.feed_id = f.id\n"
    "         LEFT JOIN categories c ON s.category_id = c.id";

// One category name and its rows, in the order the rows came.
struct Group {
  std::string name;
  std::vector<OpmlRow> rows;
};

void write_feed_outline(std::string& out, const char* indent, const OpmlRow& row) {
  out += indent;
  out += "<outline type=\"rss\" text=\"";
  out += escape_xml_attr(row.title ? *row.title : row.url);
  out += "\" xmlUrl=\"";
  out += escape_xml_attr(row.url);
  out += "\" />\n";
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point of the reference body between "&#" and ";" ("65", "x41"); nullopt unless it
// is well formed and names a Unicode scalar value other than NUL.
std::optional<char32_t> numeric_reference(std::string_view body) {
  const bool hex = !body.empty() && body.front() == 'x';
  if (hex) body.remove_prefix(1);
  if (body.empty()) return std::nullopt;
  char32_t cp = 0;
  for (char c : body) {
    const int digit = hex ? hex_value(c) : (is_ascii_digit(c) ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    if (cp > 0x10FFFF) return std::nullopt;
  }
  if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return cp;
}

}  // namespace

std::string escape_xml_attr(std::string_view raw) {
  // A value read back from the database may hold bytes that are no UTF-8 (the file says it is).
  const std::string text = text::make_valid_utf8(raw);
  // One pass gives what replacing "&" first and then the other four over the whole text gives.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\t':
      case '\n':
      case '\r':
        out += c;
        break;
      default:
        // Valid UTF-8 holds no surrogates, so besides the C0 controls XML 1.0 forbids only the
        // non-characters U+FFFE and U+FFFF (EF BF BE, EF BF BF).
        if (static_cast<unsigned char>(c) < 0x20) break;
        if (c == '\xEF' && i + 2 < text.size() && text[i + 1] == '\xBF' &&
            (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
          i += 2;
          break;
        }
        out += c;
        break;
    }
  }
  return out;
}

Result<OpmlRow> opml_row_from_row(const store::Statement& stmt) {
  auto url = stmt.text(0);
  if (!url) return std::move(url).take_error();
  auto title = stmt.optional_text(1);
  if (!title) return std::move(title).take_error();
  auto category = stmt.optional_text(2);
  if (!category) return std::move(category).take_error();
  return OpmlRow{std::move(*url), std::move(*title), std::move(*category)};
}

Result<std::string> export_opml(store::DbState& state) {
  // The lock stays held until the text is written, so the document shows one moment.
  store::DbGuard db = state.lock();
  store::Statement stmt(db, kExportQuery);
  if (!stmt.ok()) return make_error(stmt.error());

  // Groups in the order their names first appear; any order would do.
  std::vector<Group> groups;
  std::unordered_map<std::string, std::size_t> group_of;
  std::vector<OpmlRow> uncategorised;
  while (stmt.step()) {
    auto row = opml_row_from_row(stmt);
    if (!row) return std::move(row).take_error();
    if (!row->category_name) {
      uncategorised.push_back(std::move(*row));
      continue;
    }
    auto [it, added] = group_of.try_emplace(*row->category_name, groups.size());
    if (added) groups.push_back(Group{*row->category_name, {}});
    groups[it->second].rows.push_back(std::move(*row));
  }
  if (stmt.failed()) return make_error(stmt.error());

  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<opml version=\"2.0\">\n"
      "<head>\n"
      "  <title>Quillpost Subscriptions</title>\n"
      "</head>\n"
      "<body>\n";
  for (const Group& g : groups) {
    out += "  <outline text=\"" + escape_xml_attr(g.name) + "\">\n";
    for (const OpmlRow& row : g.rows) write_feed_outline(out, "    ", row);
    out += "  </outline>\n";
  }
  for (const OpmlRow& row : uncategorised) write_feed_outline(out, "  ", row);
  out += "</body>\n</opml>";
  return out;
}

std::string decode_xml_references(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    out.append(text.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i));
    if (amp == std::string_view::npos) break;
    i = amp + 1;
    const std::size_t semi = text.find(';', i);
    if (semi == std::string_view::npos) {
      out += '&';
      continue;
    }
    const std::string_view body = text.substr(i, semi - i);
    bool decoded = false;
    if (!body.empty() && body.front() == '#') {
      if (auto cp = numeric_reference(body.substr(1))) {
        text::append_utf8(out, *cp);
        decoded = true;
      }
    } else {
      for (const auto& [name, c] : kNamed) {
        if (body == name) {
          out += c;
          decoded = true;
          break;
        }
      }
    }
    if (decoded) {
      i = semi + 1;
    } else {
      out += '&';  // not a reference we know: keep the ampersand and go on after it
    }
  }
  return out;
}

namespace {

// Calls found(position, value) for each xmlUrl value in document order; the position is that of
// the attribute's name.
template <class Found>
void scan_xml_urls(std::string_view content, Found&& found) {
  static constexpr std::string_view kAttribute = "xmlUrl=";
  std::size_t pos = 0;
  while ((pos = content.find(kAttribute, pos)) != std::string_view::npos) {
    const std::size_t open = pos + kAttribute.size();
    if (open >= content.size()) break;
    const char quote = content[open];
    if (quote != '"' && quote != '\'') {
      pos = open;
      continue;
    }
    const std::size_t close = content.find(quote, open + 1);
    if (close == std::string_view::npos) break;  // an unterminated last value is not taken
    found(pos, decode_xml_references(content.substr(open + 1, close - open - 1)));
    pos = close + 1;
  }
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The attributes of one start tag that decide about a folder.
struct OutlineTag {
  std::optional<std::string> text, title;
  bool has_xml_url = false;
  bool self_closing = false;
};

// `body` is a tag's text between "<outline" and ">". Values are quoted with either quote (an
// unquoted one runs to the next blank); blanks may stand around "=".
OutlineTag read_outline_tag(std::string_view body) {
  OutlineTag tag;
  std::size_t end = body.size();
  while (end > 0 && is_xml_space(body[end - 1])) --end;
  tag.self_closing = end > 0 && body[end - 1] == '/';
  std::size_t i = 0;
  while (i < end) {
    while (i < end && (is_xml_space(body[i]) || body[i] == '/')) ++i;
    const std::size_t name_start = i;
    while (i < end && !is_xml_space(body[i]) && body[i] != '=' && body[i] != '/') ++i;
    const std::string_view name = body.substr(name_start, i - name_start);
    std::size_t j = i;
    while (j < end && is_xml_space(body[j])) ++j;
    if (j >= end || body[j] != '=') {
      if (i == name_start) ++i;  // a lone "=" or the like: step over it
      continue;
    }
    ++j;
    while (j < end && is_xml_space(body[j])) ++j;
    std::string_view value;
    if (j < end && (body[j] == '"' || body[j] == '\'')) {
      const std::size_t close = body.find(body[j], j + 1);
      const std::size_t value_end = close == std::string_view::npos ? end : close;
      value = body.substr(j + 1, value_end - j - 1);
      i = value_end == end ? end : value_end + 1;
    } else {
      const std::size_t value_start = j;
      while (j < end && !is_xml_space(body[j])) ++j;
      value = body.substr(value_start, j - value_start);
      i = j;
    }
    if (name == "xmlUrl") tag.has_xml_url = true;
    if (name == "text") tag.text = decode_xml_references(value);
    if (name == "title") tag.title = decode_xml_references(value);
  }
  return tag;
}

// Follows the outline elements of a text up to a position. Only the open outlines that name a
// folder are kept (with the depth they opened at), so the memory stays within the text's size.
class OutlineWalk {
 public:
  explicit OutlineWalk(std::string_view text) : text_(text) {}

  // The folder around `pos`: every tag that ends at or before it is taken in first; the tag that
  // holds `pos` (an outline carrying the URL, or a comment) is not.
  std::optional<std::string> folder_at(std::size_t pos) {
    while (next_ < text_.size()) {
      const std::size_t lt = text_.find('<', next_);
      if (lt == std::string_view::npos) {
        next_ = text_.size();
        break;
      }
      // The tag that holds a position may hold many more (a comment full of URLs, a tag left
      // open): its end is found once, so the walk stays linear in the text.
      if (lt != held_lt_) {
        held_lt_ = lt;
        held_end_ = tag_end(lt);
      }
      const std::size_t end = held_end_;
      if (end > pos) break;
      take(text_.substr(lt + 1, end - lt - 2));
      next_ = end;
    }
    if (folders_.empty()) return std::nullopt;
    return folders_.back().second;
  }

 private:
  // One past the tag's closing ">" (comments, CDATA and processing instructions by their own
  // ends, quotes respected inside tags); the text's end for a tag left open.
  std::size_t tag_end(std::size_t lt) const {
    const std::string_view rest = text_.substr(lt);
    for (const auto& [open, close] :
         {std::pair<std::string_view, std::string_view>{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}}) {
      if (!rest.starts_with(open)) continue;
      const std::size_t at = text_.find(close, lt + open.size());
      return at == std::string_view::npos ? text_.size() : at + close.size();
    }
    char quote = 0;
    for (std::size_t i = lt + 1; i < text_.size(); ++i) {
      const char c = text_[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return i + 1;
      }
    }
    return text_.size();
  }

  static bool names_element(std::string_view body, std::string_view name) {
    return body.starts_with(name) && (body.size() == name.size() || is_xml_space(body[name.size()]) ||
                                      body[name.size()] == '/' || body[name.size()] == '>');
  }

  // body: the tag between "<" and ">" (or the text's end).
  void take(std::string_view body) {
    if (names_element(body, "/outline")) {
      if (depth_ == 0) return;  // a stray end tag
      if (!folders_.empty() && folders_.back().first == depth_) folders_.pop_back();
      --depth_;
      return;
    }
    if (!names_element(body, "outline")) return;
    const OutlineTag tag = read_outline_tag(body.substr(std::string_view("outline").size()));
    if (tag.self_closing) return;
    ++depth_;
    if (tag.has_xml_url) return;
    if (tag.text && !tag.text->empty()) {
      folders_.emplace_back(depth_, *tag.text);
    } else if (tag.title && !tag.title->empty()) {
      folders_.emplace_back(depth_, *tag.title);
    }
  }

  std::string_view text_;
  std::size_t next_ = 0;
  std::size_t held_lt_ = std::string_view::npos, held_end_ = 0;  // the last tag measured
  std::size_t depth_ = 0;                                        // open outline elements
  std::vector<std::pair<std::size_t, std::string>> folders_;     // depth opened at, name
};

}  // namespace

std::vector<std::string> find_xml_urls(std::string_view content) {
  std::vector<std::string> urls;
  scan_xml_urls(content, [&](std::size_t, std::string url) { urls.push_back(std::move(url)); });
  return urls;
}

std::vector<ImportUrl> find_import_urls(std::string_view content) {
  std::vector<ImportUrl> found;
  OutlineWalk walk(content);
  scan_xml_urls(content, [&](std::size_t pos, std::string url) {
    found.push_back(ImportUrl{std::move(url), walk.folder_at(pos)});
  });
  return found;
}

ImportResult import_feed_urls(const std::vector<ImportUrl>& urls, const FeedAdder& add,
                              const ProgressSink& progress) {
  ImportResult result;
  ImportProgress p;
  p.total = static_cast<std::int32_t>(urls.size());
  for (const ImportUrl& found : urls) {
    auto added = add(found);
    if (added) {
      ++result.imported;
    } else {
      result.errors.push_back(found.url + ": " + added.error());
    }
    p.errors = static_cast<std::int32_t>(result.errors.size());
    p.imported = result.imported;
    if (progress) progress(p);
  }
  return result;
}

ImportResult import_opml(const store::DbHandle& db, std::string_view content, const ProgressSink& progress) {
  ImportResult result = import_feed_urls(
      find_import_urls(content),
      [&db](const ImportUrl& found) {
        // A client per feed, dropped when the feed is done.
        const http::HttpClient client = new_http_client();
        if (found.category) return add_feed_from_url(client, db, found.url, CategoryName{*found.category});
        return add_feed_from_url(client, db, found.url, std::nullopt);
      },
      progress);
  // The imported rows go into the database file now rather than at the program's end.
  (void)store::checkpoint(db->lock());
  return result;
}

}  // namespace quillpost::services
