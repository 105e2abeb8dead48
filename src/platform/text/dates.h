// Date-times as feeds write them (RFC 822/2822, RFC 3339 / ISO 8601 and the sloppy variants seen in
// the wild) turned into whole Unix seconds, with our own calendar arithmetic (no locale, no TZ).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillpost::text {

// Days since 1970-01-01 of a proleptic Gregorian date (negative before 1970).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// RFC 822/2822 dates: optional (possibly wrong or foreign) day name, day, month name, two- or
// four-digit year, optional time with or without seconds, numeric zone, zone name or military letter.
std::optional<std::int64_t> parse_rfc822_date(std::string_view text);

// RFC 3339 / ISO 8601: date alone (midnight UTC), or date and time with an optional zone (UTC when
// none); fractions of a second are dropped.
std::optional<std::int64_t> parse_iso8601_date(std::string_view text);

// Either of the above, whichever the text looks like.
std::optional<std::int64_t> parse_date(std::string_view text);

}  // namespace quillpost::text
