// OPML export and import of the subscriptions.
#include "services/opml.h"

#include <cstddef>
#include <unordered_map>
#include <utility>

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

void append_utf8(std::string& out, char32_t cp) {
  auto byte = [&](char32_t b) { out += static_cast<char>(b); };
  if (cp < 0x80) {
    byte(cp);
  } else if (cp < 0x800) {
    byte(0xC0 | (cp >> 6));
    byte(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    byte(0xE0 | (cp >> 12));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  } else {
    byte(0xF0 | (cp >> 18));
    byte(0x80 | ((cp >> 12) & 0x3F));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string escape_xml_attr(std::string_view text) {
  // One pass gives what replacing "&" first and then the other four over the whole text gives.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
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
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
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
        append_utf8(out, *cp);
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

std::vector<std::string> find_xml_urls(std::string_view content) {
  static constexpr std::string_view kAttribute = "xmlUrl=";
  std::vector<std::string> urls;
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
    urls.push_back(decode_xml_references(content.substr(open + 1, close - open - 1)));
    pos = close + 1;
  }
  return urls;
}

ImportResult import_feed_urls(const std::vector<std::string>& urls, const FeedAdder& add,
                              const ProgressSink& progress) {
  ImportResult result;
  ImportProgress p;
  p.total = static_cast<std::int32_t>(urls.size());
  for (const std::string& url : urls) {
    auto added = add(url);
    if (added) {
      ++result.imported;
    } else {
      result.errors.push_back(url + ": " + added.error());
    }
    p.errors = static_cast<std::int32_t>(result.errors.size());
    p.imported = result.imported;
    if (progress) progress(p);
  }
  return result;
}

ImportResult import_opml(const store::DbHandle& db, std::string_view content, const ProgressSink& progress) {
  ImportResult result = import_feed_urls(
      find_xml_urls(content),
      [&db](const std::string& url) {
        // A client per feed, dropped when the feed is done.
        const http::HttpClient client = new_http_client();
        return add_feed_from_url(client, db, url, std::nullopt);
      },
      progress);
  // The imported rows go into the database file now rather than at the program's end.
  (void)store::checkpoint(db->lock());
  return result;
}

}  // namespace quillpost::services
