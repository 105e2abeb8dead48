// Feed dates as real documents write them, against the instants they mean.
#include "platform/text/dates.h"

#include <gtest/gtest.h>

#include <string>

namespace quillpost::text {
namespace {

struct DateCase {
  const char* text;
  std::optional<std::int64_t> expected;
};

TEST(ParseDate, Table) {
  const DateCase cases[] = {
      // RFC 822 / 2822 and what feeds make of it
      {"Wed, 16 Nov 2022 00:38:15 +0100", 1668555495},
      {"Tue, 10 Jun 2003 04:00:00 GMT", 1055217600},
      {"Tue, 10 Jun 2003 04:00 GMT", 1055217600},       // no seconds
      {"Sat, 6 Jul 2024 9:05:00 UT", 1720256700},       // single-digit day and hour, "UT"
      {"mer, 16 nov 2022 00:38:15 +0100", 1668555495},  // foreign day name, lower-case month
      {"Fri, 16 Nov 2022 00:38:15 +0100", 1668555495},  // wrong day name
      {"16 Nov 2022 00:38:15 +0100", 1668555495},       // no day name
      {"Wed,16 Nov 2022 00:38:15 EST", 1668577095},
      {"Wed, 16 Nov 2022 00:38:15 PDT", 1668584295},
      {"Wed, 16 Nov 2022 00:38:15 CEST", 1668551895},
      {"  Wed,  16   Nov  2022  00:38:15  +01:00 ", 1668555495},
      {"Wed, 16 Nov 22 00:38:15 Z", 1668559095},  // two-digit year
      {"Thu, 01 Jan 98 12:00:00 A", 883659600},   // military letters as RFC 822 defines them
      {"Thu, 01 Jan 98 12:00:00 N", 883652400},
      {"Thu, 01 Jan 98 12:00:00 M", 883699200},
      {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
      {"Wed, 16 November 2022 00:38:15.250 +0100", 1668555495},
      {"Wed, 16-Nov-2022 00:38:15 GMT", 1668559095},
      {"Wed, 16 Nov 2022 00:38:15 GMT+0200", 1668551895},
      {"Wed, 16 Nov 2022", 1668556800},
      {"mar, 15 nov 2022 10:00:00 +0000", 1668506400},  // French "mardi" is not March
      {"Sat, 16 Dec 2023 02:02:33 PM -0500", 1702753353},
      {"Wed, 30 Feb 2022 00:00:00 GMT", std::nullopt},
      {"Wed, 16 Nov 2022 25:00:00 GMT", std::nullopt},
      {"Wed, 16 Foo 2022 00:00:00 GMT", std::nullopt},
      // RFC 3339 / ISO 8601
      {"2003-12-13T18:30:02Z", 1071340202},
      {"2003-12-13T18:30:02.25Z", 1071340202},
      {"2003-12-13t18:30:02-05:00", 1071358202},
      {"2003-12-13 18:30:02+0530", 1071320402},
      {"2003-12-13T18:30Z", 1071340200},
      {"2003-12-13T18:30:02", 1071340202},
      {"2023-12-16", 1702684800},
      {"1969-12-31T23:59:59.999Z", -1},
      {"1900-01-01T00:00:00Z", -2208988800},
      {"2000-02-29T12:00:00Z", 951825600},
      {"20240701T120000Z", 1719835200},
      {"2017-06-13T03:18:00+00:0", std::nullopt},
      {"2001-02-29T00:00:00Z", std::nullopt},
      {"2003-12-13T18:30:02Z trailing", std::nullopt},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_date(c.text), c.expected) << c.text;
  }
}

TEST(DaysFromCivil, MatchesKnownDays) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(1600, 1, 1), -135140);
  // Every day of four centuries follows the one before.
  std::int64_t previous = days_from_civil(1899, 12, 31);
  for (std::int64_t y = 1900; y < 2300; ++y) {
    for (unsigned m = 1; m <= 12; ++m) {
      const unsigned last = m == 2 ? ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0 ? 29 : 28)
                                   : (m == 4 || m == 6 || m == 9 || m == 11 ? 30 : 31);
      for (unsigned d = 1; d <= last; ++d) {
        const std::int64_t day = days_from_civil(y, m, d);
        ASSERT_EQ(day, previous + 1) << y << "-" << m << "-" << d;
        previous = day;
      }
    }
  }
}

}  // namespace
}  // namespace quillpost::text
