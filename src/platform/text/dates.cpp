// Lenient feed date parsing. RFC 822 dates are read token by token so that a wrong or foreign day
// name, a missing comma or seconds, or a zone written as a name still give the intended instant.
#include "platform/text/dates.h"

#include <array>
#include <cctype>
#include <string>

namespace quillpost::text {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

struct Fields {
  std::int64_t year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int offset_minutes = 0;  // local time minus UTC
};

std::optional<std::int64_t> to_unix(const Fields& f) {
  if (f.month < 1 || f.month > 12 || f.day < 1) return std::nullopt;
  if (static_cast<unsigned>(f.day) > days_in_month(f.year, static_cast<unsigned>(f.month)))
    return std::nullopt;
  if (f.hour > 24 || f.minute > 59 || f.second > 60) return std::nullopt;
  if (f.hour == 24 && (f.minute != 0 || f.second != 0)) return std::nullopt;
  if (f.year < -100000 || f.year > 100000) return std::nullopt;
  // A leap second is folded into the last second of its minute.
  const int second = f.second == 60 ? 59 : f.second;
  return days_from_civil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day)) * 86400 +
         f.hour * 3600 + f.minute * 60 + second - std::int64_t{f.offset_minutes} * 60;
}

// A cursor over the text with the small reads both grammars need.
struct Scanner {
  std::string_view s;
  std::size_t i = 0;

  bool done() const { return i >= s.size(); }
  char peek(std::size_t ahead = 0) const { return i + ahead < s.size() ? s[i + ahead] : '\0'; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++i;
    return true;
  }
  void skip_space() {
    while (!done() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  }
  // Spaces and the punctuation that feeds put between the parts of a date.
  void skip_separators(std::string_view extra = "") {
    while (!done()) {
      const char c = s[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' ||
          extra.find(c) != std::string_view::npos) {
        ++i;
      } else {
        break;
      }
    }
  }
  // ".250" or ",250" after the seconds: read and dropped.
  void skip_fraction() {
    if ((peek() == '.' || peek() == ',') && is_digit(peek(1))) {
      ++i;
      while (is_digit(peek())) ++i;
    }
  }
  // min..max digits; nullopt (and nothing consumed) when fewer than min.
  std::optional<int> number(std::size_t min_digits, std::size_t max_digits) {
    std::size_t n = 0;
    int value = 0;
    while (n < max_digits && is_digit(peek(n))) {
      value = value * 10 + (peek(n) - '0');
      ++n;
    }
    if (n < min_digits) return std::nullopt;
    i += n;
    return value;
  }
  std::size_t digits_ahead() const {
    std::size_t n = 0;
    while (is_digit(peek(n))) ++n;
    return n;
  }
  std::string_view word() {
    const std::size_t start = i;
    while (!done() && is_alpha(s[i])) ++i;
    return s.substr(start, i - start);
  }
};

std::optional<int> month_of(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kMonths{"january",   "february", "march",    "april",
                                                            "may",       "june",     "july",     "august",
                                                            "september", "october",  "november", "december"};
  if (word.size() < 3) return std::nullopt;
  for (std::size_t m = 0; m < kMonths.size(); ++m) {
    const std::string_view name = kMonths[m];
    if (word.size() > name.size()) continue;
    bool match = true;
    for (std::size_t k = 0; k < word.size(); ++k) {
      if (lower(word[k]) != name[k]) {
        match = false;
        break;
      }
    }
    // "Sept" is the one abbreviation longer than three letters that feeds use.
    if (match && (word.size() == 3 || word.size() == name.size() || iequals(word, "sept"))) {
      return static_cast<int>(m) + 1;
    }
  }
  return std::nullopt;
}

struct ZoneName {
  std::string_view name;
  int minutes;
};

// RFC 822's names plus the abbreviations feeds commonly print.
constexpr ZoneName kZones[] = {
    {"UT", 0},      {"UTC", 0},    {"GMT", 0},    {"Z", 0},      {"WET", 0},    {"WEST", 60},  {"BST", 60},
    {"CET", 60},    {"MET", 60},   {"CEST", 120}, {"MEST", 120}, {"EET", 120},  {"EEST", 180}, {"MSK", 180},
    {"IST", 330},   {"SGT", 480},  {"HKT", 480},  {"AWST", 480}, {"JST", 540},  {"KST", 540},  {"ACST", 570},
    {"ACDT", 630},  {"AEST", 600}, {"AEDT", 660}, {"NZST", 720}, {"NZDT", 780}, {"EST", -300}, {"EDT", -240},
    {"CST", -360},  {"CDT", -300}, {"MST", -420}, {"MDT", -360}, {"PST", -480}, {"PDT", -420}, {"AKST", -540},
    {"AKDT", -480}, {"HST", -600}, {"AST", -240}, {"ADT", -180}, {"NST", -210}, {"NDT", -150},
};

std::optional<int> zone_of(std::string_view word) {
  for (const auto& z : kZones) {
    if (iequals(word, z.name)) return z.minutes;
  }
  if (word.size() == 1) {
    // RFC 822 military zones: A..I = -1..-9, K..M = -10..-12 (no J), N..Y = +1..+12.
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    if (c >= 'A' && c <= 'I') return -(c - 'A' + 1) * 60;
    if (c >= 'K' && c <= 'M') return -(c - 'K' + 10) * 60;
    if (c >= 'N' && c <= 'Y') return (c - 'N' + 1) * 60;
  }
  return std::nullopt;
}

// "+hhmm", "+hh:mm" or "+hh" at the cursor (sign included).
std::optional<int> numeric_offset(Scanner& p) {
  const char sign = p.peek();
  if (sign != '+' && sign != '-') return std::nullopt;
  Scanner q = p;
  ++q.i;
  const std::size_t n = q.digits_ahead();
  int hours = 0, minutes = 0;
  if (n == 4) {
    hours = *q.number(2, 2);
    minutes = *q.number(2, 2);
  } else if (n == 1 || n == 2) {
    hours = *q.number(1, 2);
    if (q.eat(':')) {
      auto m = q.number(2, 2);
      if (!m) return std::nullopt;
      minutes = *m;
    }
  } else {
    return std::nullopt;
  }
  if (hours > 23 || minutes > 59) return std::nullopt;
  p = q;
  const int total = hours * 60 + minutes;
  return sign == '-' ? -total : total;
}

}  // namespace

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Shift the year to start in March so that the leap day is the last day of the year.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<std::int64_t> parse_rfc822_date(std::string_view text) {
  Scanner p{text};
  Fields f;
  p.skip_separators();

  // Leading word: a day name (any language, any spelling) or, in "Dec 16 2023" order, the month.
  bool month_first = false;
  if (is_alpha(p.peek())) {
    const std::string_view w = p.word();
    p.eat('.');
    p.skip_separators();
    if (auto m = month_of(w)) {
      // "mar, 15 nov 2022": a foreign day name that looks like a month, followed by the real date.
      Scanner q = p;
      const bool day_follows = q.number(1, 2).has_value();
      q.skip_separators("-/");
      if (!(day_follows && is_alpha(q.peek()) && month_of(q.word()))) {
        f.month = *m;
        month_first = true;
      }
    }
  }

  auto day = p.number(1, 2);
  if (!day) return std::nullopt;
  f.day = *day;
  if (!month_first) {
    p.skip_separators("-/");
    auto m = month_of(p.word());
    if (!m) return std::nullopt;
    f.month = *m;
    p.eat('.');
  }
  p.skip_separators("-/");

  const std::size_t year_digits = p.digits_ahead();
  if (year_digits < 2 || year_digits > 4) return std::nullopt;
  const int year = *p.number(2, 4);
  // RFC 2822's reading of short years.
  if (year_digits == 2) {
    f.year = year < 50 ? 2000 + year : 1900 + year;
  } else if (year_digits == 3) {
    f.year = 1900 + year;
  } else {
    f.year = year;
  }
  p.skip_separators();

  if (is_digit(p.peek())) {
    auto hour = p.number(1, 2);
    if (!hour || !p.eat(':')) return std::nullopt;
    auto minute = p.number(1, 2);
    if (!minute) return std::nullopt;
    f.hour = *hour;
    f.minute = *minute;
    if (p.eat(':')) {
      auto second = p.number(1, 2);
      if (!second) return std::nullopt;
      f.second = *second;
      p.skip_fraction();
    }
    p.skip_space();
    Scanner q = p;
    const std::string_view w = q.word();
    if (iequals(w, "am") || iequals(w, "pm")) {
      if (f.hour < 1 || f.hour > 12) return std::nullopt;
      f.hour = (f.hour % 12) + (iequals(w, "pm") ? 12 : 0);
      p = q;
      p.skip_space();
    }
  }

  if (auto off = numeric_offset(p)) {
    f.offset_minutes = *off;
  } else if (is_alpha(p.peek())) {
    const std::string_view w = p.word();
    auto zone = zone_of(w);
    // "GMT+0100" and friends: the name is only a prefix to the offset.
    if (zone && *zone == 0) {
      if (auto off2 = numeric_offset(p)) zone = *off2;
    }
    // An unknown zone name is read as UTC rather than losing the date.
    f.offset_minutes = zone.value_or(0);
  }
  return to_unix(f);
}

std::optional<std::int64_t> parse_iso8601_date(std::string_view text) {
  Scanner p{text};
  p.skip_space();
  Fields f;
  if (p.digits_ahead() < 4) return std::nullopt;
  const bool basic = p.digits_ahead() == 8;
  f.year = *p.number(4, 4);
  f.month = 1;
  f.day = 1;
  if (basic) {
    f.month = *p.number(2, 2);
    f.day = *p.number(2, 2);
  } else if (p.eat('-')) {
    auto month = p.number(2, 2);
    if (!month) return std::nullopt;
    f.month = *month;
    if (p.eat('-')) {
      auto day = p.number(2, 2);
      if (!day) return std::nullopt;
      f.day = *day;
    }
  }

  const char sep = p.peek();
  if (sep == 'T' || sep == 't' || (sep == ' ' && is_digit(p.peek(1)))) {
    ++p.i;
    auto hour = p.number(2, 2);
    if (!hour) return std::nullopt;
    f.hour = *hour;
    const bool colon = p.eat(':');
    auto minute = p.number(2, 2);
    if (!minute) return std::nullopt;
    f.minute = *minute;
    if ((colon && p.eat(':')) || (!colon && is_digit(p.peek()))) {
      auto second = p.number(2, 2);
      if (!second) return std::nullopt;
      f.second = *second;
      p.skip_fraction();
    }
    p.skip_space();
    if (p.eat('Z') || p.eat('z')) {
      f.offset_minutes = 0;
    } else if (p.peek() == '+' || p.peek() == '-') {
      auto off = numeric_offset(p);
      if (!off) return std::nullopt;
      f.offset_minutes = *off;
    } else if (is_alpha(p.peek())) {
      auto zone = zone_of(p.word());
      if (!zone) return std::nullopt;
      f.offset_minutes = *zone;
    }
  }
  p.skip_space();
  if (!p.done()) return std::nullopt;
  return to_unix(f);
}

std::optional<std::int64_t> parse_date(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() &&
         (text[start] == ' ' || text[start] == '\t' || text[start] == '\r' || text[start] == '\n')) {
    ++start;
  }
  const std::string_view t = text.substr(start);
  // "2024-01-02..." or "20240102T..." is ISO; "2 Jan 2024" is not, so the fifth character decides.
  if (t.size() >= 5 && is_digit(t[0]) && is_digit(t[1]) && is_digit(t[2]) && is_digit(t[3]) &&
      (t[4] == '-' || is_digit(t[4]))) {
    if (auto v = parse_iso8601_date(t)) return v;
  }
  if (auto v = parse_rfc822_date(t)) return v;
  return parse_iso8601_date(t);
}

}  // namespace quillpost::text
