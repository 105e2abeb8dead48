// RSS text for tests.
#include "support/rss_document.h"

#include <chrono>
#include <ctime>

namespace quillpost::test {
namespace {

// Replaces &, <, > and " with entities and leaves other bytes, including the single quote,
// unchanged. Each character is handled once, so "a&lt;" becomes "a&amp;lt;" rather than being left
// alone.
std::string escape(const std::string& text) {
  std::string out;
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
      default:
        out += c;
    }
  }
  return out;
}

// Formats a time in UTC through gmtime_r, with English names indexed by tm_wday (0 is Sunday) and
// tm_mon (0 is January). For example, 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
std::string rfc822(std::int64_t unix_seconds) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  // tm_year counts years since 1900, hence the added 1900.
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

// The channel title is always written; the link and description only when present. Each item
// writes only the fields it has, in the order title, link, pubDate, description. An empty items
// list yields a channel with no item elements.
std::string rss_document(const std::string& title, const std::optional<std::string>& site_link,
                         const std::vector<RssItem>& items, const std::optional<std::string>& description) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>";
  out += "<title>" + escape(title) + "</title>";
  if (site_link) out += "<link>" + escape(*site_link) + "</link>";
  if (description) out += "<description>" + escape(*description) + "</description>";
  for (const auto& item : items) {
    out += "<item>";
    if (item.title) out += "<title>" + escape(*item.title) + "</title>";
    if (item.link) out += "<link>" + escape(*item.link) + "</link>";
    // The date is not escaped because rfc822 output holds only letters, digits, spaces, commas and
    // colons.
    if (item.published) out += "<pubDate>" + rfc822(*item.published) + "</pubDate>";
    if (item.description) out += "<description>" + escape(*item.description) + "</description>";
    out += "</item>";
  }
  out += "</channel></rss>\n";
  return out;
}

// Whole seconds since the system clock's epoch, truncated toward zero by duration_cast.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace quillpost::test
