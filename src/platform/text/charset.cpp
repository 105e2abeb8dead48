// Decoding to UTF-8: UTF-8, UTF-16, windows-1252 and x-user-defined by hand (browsers' exact
// behaviour, and the common cases stay fast), every other encoding through glibc's iconv.
#include "platform/text/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <unordered_map>

namespace quillpost::text {
namespace {

// One row of the label table: the canonical name that decode reports, the iconv source encoding or
// nullptr for the encodings decoded in this file, and every label that selects it.
struct Encoding {
  std::string_view name;
  const char* iconv_name;   // nullptr: decoded here
  std::string_view labels;  // space-separated, lower case
};

// The label table of the Encoding Standard. UTF-8, UTF-16, windows-1252, x-user-defined and
// replacement are decoded here; iconv's GB18030, CP932 and CP949 are the supersets browsers use
// for the GBK, Shift_JIS and EUC-KR labels.
constexpr Encoding kEncodings[] = {
    {"UTF-8", nullptr, "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"IBM866", "IBM866", "866 cp866 csibm866 ibm866"},
    {"ISO-8859-2", "ISO-8859-2",
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"ISO-8859-3", "ISO-8859-3",
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"ISO-8859-4", "ISO-8859-4",
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"ISO-8859-5", "ISO-8859-5",
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {"ISO-8859-6", "ISO-8859-6",
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
     "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"ISO-8859-7", "ISO-8859-7",
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
     "iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    {"ISO-8859-8", "ISO-8859-8",
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 "
     "iso_8859-8 iso_8859-8:1988 visual"},
    {"ISO-8859-8-I", "ISO-8859-8", "csiso88598i iso-8859-8-i logical"},
    {"ISO-8859-10", "ISO-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"ISO-8859-13", "ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"ISO-8859-14", "ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"ISO-8859-15", "ISO-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"ISO-8859-16", "ISO-8859-16", "iso-8859-16"},
    {"KOI8-R", "KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"KOI8-U", "KOI8-U", "koi8-ru koi8-u"},
    {"macintosh", "MACINTOSH", "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", "CP874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", "CP1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", "CP1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1252", nullptr,
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 "
     "iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", "CP1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254", "CP1254",
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5 "
     "windows-1254 x-cp1254"},
    {"windows-1255", "CP1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", "CP1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", "CP1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", "CP1258", "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", "MAC-CYRILLIC", "x-mac-cyrillic x-mac-ukrainian"},
    {"GBK", "GB18030", "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", "GB18030", "gb18030"},
    {"Big5", "BIG5-HKSCS", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"EUC-JP", "EUC-JP", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"ISO-2022-JP", "ISO-2022-JP", "csiso2022jp iso-2022-jp"},
    {"Shift_JIS", "CP932", "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"EUC-KR", "CP949",
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 "
     "windows-949"},
    {"replacement", nullptr, "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement"},
    {"UTF-16BE", nullptr, "unicodefffe utf-16be"},
    {"UTF-16LE", nullptr, "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    {"x-user-defined", nullptr, "x-user-defined"},
};

// U+FFFD in UTF-8, appended once for each invalid, unmappable or truncated sequence.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Maps each label to its table row. It is built once on first use (a function-local static, so
// concurrent first calls are serialised) and never freed. Its keys are views into the constexpr
// table, so they stay valid for the whole run.
const std::unordered_map<std::string_view, const Encoding*>& label_map() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, const Encoding*>();
    for (const Encoding& e : kEncodings) {
      std::string_view rest = e.labels;
      // Splits the label list on single spaces; the last label has no trailing space, so npos ends
      // the loop after taking the rest.
      while (!rest.empty()) {
        std::size_t space = rest.find(' ');
        // emplace keeps the first row for a label seen twice.
        m->emplace(rest.substr(0, space), &e);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
      }
    }
    return m;
  }();
  return *map;
}

// Returns nullptr for an empty or unknown label, so callers can chain fallbacks.
const Encoding* find_encoding(std::string_view label) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (!label.empty() && ws(label.front())) label.remove_prefix(1);
  while (!label.empty() && ws(label.back())) label.remove_suffix(1);
  // Labels longer than 32 characters are refused before any copy is made.
  if (label.empty() || label.size() > 32) return nullptr;
  std::string lower(label);
  for (char& c : lower) {
    // Only ASCII letters are folded, so a label with non-ASCII bytes never matches a table entry.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  }
  const auto& map = label_map();
  auto it = map.find(lower);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

// Picks the shortest form by range. For example, 0xE9 gives 0xC0|(0xE9>>6) = C3 and
// 0x80|(0xE9&0x3F) = A9. Only the range checks of this function are applied; the caller keeps cp
// at or below U+10FFFF.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// Walks bytes with the Encoding Standard's UTF-8 decoder; on_invalid is called once per
// maximal invalid subsequence with the offset where valid text resumes. Returns true when valid.
template <class Valid, class Invalid>
bool walk_utf8(std::string_view bytes, Valid on_valid, Invalid on_invalid) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  bool valid = true;
  std::size_t i = 0;
  // Start of the current run of valid bytes, which are reported together and never one character
  // at a time.
  std::size_t run_start = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    // Allowed range of the first continuation byte. E0 and F0 raise the low end to reject overlong
    // forms, ED lowers the high end to reject surrogates, and F4 lowers it to stay at or below
    // U+10FFFF.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // Bytes 80..C1 and F5..FF can never start a character, so each is one invalid subsequence of
      // its own.
      need = 0;
    }
    std::size_t j = i + 1;
    std::size_t seen = 0;
    while (need != 0 && seen < need && j < n) {
      unsigned char c = s[j];
      if (c < lo || c > hi) break;
      // Only the second byte has the narrowed range; later continuation bytes take the full
      // 80..BF.
      lo = 0x80;
      hi = 0xBF;
      ++j;
      ++seen;
    }
    if (need != 0 && seen == need) {
      i = j;
      continue;
    }
    valid = false;
    // Flushes the valid run before the marker, so the output keeps the input's order.
    on_valid(run_start, i);
    on_invalid();
    // For example, "A" E0 80 "B": E0 needs A0..BF and sees 80, so E0 alone is invalid. The next
    // pass finds 80 as a lone lead and also invalid, and the result is "A", two U+FFFD, then "B".
    i = j;  // the offending byte (if any) starts the next attempt
    run_start = i;
  }
  // Always called at the end, even with an empty run. make_valid_utf8 relies on a single (0, n)
  // call to mean nothing was invalid.
  on_valid(run_start, n);
  return valid;
}

std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  // Code unit at byte offset i. The callers keep i + 1 below n, so both bytes exist.
  auto unit = [&](std::size_t i) -> std::uint32_t {
    return big_endian ? (s[i] << 8) | s[i + 1] : (s[i + 1] << 8) | s[i];
  };
  std::size_t i = 0;
  while (i + 1 < n) {
    std::uint32_t u = unit(i);
    i += 2;
    // A high surrogate joins a following low one: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // U+1F600. A high surrogate without one becomes U+FFFD, and the next unit is read again on its
    // own.
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < n) {
        std::uint32_t low = unit(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      out += kReplacement;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      out += kReplacement;
    } else {
      append_utf8(out, u);
    }
  }
  // A final odd byte cannot form a code unit and becomes one U+FFFD.
  if (i < n) out += kReplacement;
  return out;
}

// 0x80..0x9F of windows-1252; the five holes map to the C1 controls, as browsers do.
constexpr std::uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string windows1252_to_utf8(std::string_view bytes) {
  std::string out;
  // Guesses room for a quarter of the bytes to grow to several UTF-8 bytes. The string still grows
  // on its own past that.
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      // Bytes A0..FF are the Latin-1 code points of the same value; only 80..9F need the table.
      append_utf8(out, b < 0xA0 ? kWindows1252High[b - 0x80] : b);
    }
  }
  return out;
}

}  // namespace

// Code points outside 80..9F are returned unchanged.
std::uint32_t c1_as_windows1252(std::uint32_t cp) {
  return cp >= 0x80 && cp < 0xA0 ? kWindows1252High[cp - 0x80] : cp;
}

std::string map_c1_controls(std::string text) {
  // U+0080..U+009F are C2 80..C2 9F in UTF-8; a C2 byte always starts a character.
  std::size_t at = text.find('\xC2');
  // No C2 byte means no C1 control, so the text is returned without copying.
  if (at == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t from = 0;
  // A C2 in the last position has no second byte and ends the loop; its tail is appended after the
  // loop.
  for (; at != std::string::npos && at + 1 < text.size(); at = text.find('\xC2', at + 1)) {
    const auto next = static_cast<unsigned char>(text[at + 1]);
    // C2 followed by A0..BF is an ordinary Latin-1 character and is left in place.
    if (next < 0x80 || next >= 0xA0) continue;
    out.append(text, from, at - from);
    append_utf8(out, kWindows1252High[next - 0x80]);
    from = at + 2;
  }
  // A C2 was found but never followed by 80..9F, so nothing was replaced and the input is returned
  // as it stands.
  if (from == 0) return text;
  out.append(text, from, std::string::npos);
  return out;
}

namespace {

std::string iconv_to_utf8(std::string_view bytes, const char* from) {
  iconv_t cd = iconv_open("UTF-8", from);
  // If iconv cannot open this conversion, the bytes are treated as UTF-8 so that decoding still
  // never fails.
  if (cd == reinterpret_cast<iconv_t>(-1)) return make_valid_utf8(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  char buffer[8192];
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (true) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    // Converts into an 8 KiB chunk and appends whatever was produced, also when the call stops
    // with an error. Empty input passes a null source, which only resets the state.
    std::size_t rc = iconv(cd, in_left != 0 ? &in : nullptr, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc != static_cast<std::size_t>(-1)) {
      if (in_left == 0) {
        // Flush any shift state (ISO-2022-JP); a second call with null input does that.
        dst = buffer;
        dst_left = sizeof buffer;
        // Any final shift sequence is appended here before the loop ends.
        iconv(cd, nullptr, nullptr, &dst, &dst_left);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        break;
      }
      continue;
    }
    // E2BIG only means the chunk filled up; the loop goes on with an empty chunk.
    if (errno == E2BIG) continue;
    // An illegal sequence costs one U+FFFD and one skipped byte, and conversion resumes at the
    // next byte.
    if (errno == EILSEQ) {
      out += kReplacement;
      ++in;
      --in_left;
      if (in_left == 0) break;
      continue;
    }
    // EINVAL: an incomplete sequence at the end.
    out += kReplacement;
    // The incomplete tail is dropped after its U+FFFD, and no shift state is flushed on this path.
    break;
  }
  iconv_close(cd);
  return out;
}

// Rows with an iconv name go through iconv. The others are told apart by canonical name, so a new
// in-file row needs its own branch here.
std::string decode_with(std::string_view bytes, const Encoding& e) {
  if (e.iconv_name != nullptr) return iconv_to_utf8(bytes, e.iconv_name);
  if (e.name == "UTF-8") return make_valid_utf8(bytes);
  if (e.name == "windows-1252") return windows1252_to_utf8(bytes);
  if (e.name == "UTF-16LE") return utf16_to_utf8(bytes, false);
  if (e.name == "UTF-16BE") return utf16_to_utf8(bytes, true);
  // The replacement encoding turns any non-empty input into a single U+FFFD and empty input into
  // empty text.
  if (e.name == "replacement") return bytes.empty() ? std::string() : std::string(kReplacement);
  // x-user-defined: ASCII, and the high half in the private use area.
  std::string out;
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      // Bytes 80..FF map to U+F780..U+F7FF; for example, 0xFF gives U+F7FF.
      append_utf8(out, 0xF780 + b - 0x80);
    }
  }
  return out;
}

// The UTF-8 row must stay first in kEncodings.
const Encoding& utf8_encoding() { return kEncodings[0]; }

}  // namespace

std::optional<std::string_view> encoding_for_label(std::string_view label) {
  const Encoding* e = find_encoding(label);
  if (e == nullptr) return std::nullopt;
  // The returned view points into the static table, so it never dangles.
  return e->name;
}

std::optional<Bom> sniff_bom(std::string_view bytes) {
  // substr shortens itself on short input, so inputs of fewer than three bytes are compared safely
  // and simply do not match.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return Bom{"UTF-8", 3};
  if (bytes.substr(0, 2) == "\xFE\xFF") return Bom{"UTF-16BE", 2};
  if (bytes.substr(0, 2) == "\xFF\xFE") return Bom{"UTF-16LE", 2};
  return std::nullopt;
}

Decoded decode(std::string_view bytes, std::string_view label, std::string_view fallback_label) {
  const Encoding* e = nullptr;
  if (auto bom = sniff_bom(bytes)) {
    // The BOM's encoding name also appears in lower case among that row's labels, so this lookup
    // resolves it. The mark is removed only here, so decode_as keeps it.
    e = find_encoding(bom->encoding);
    bytes.remove_prefix(bom->length);
  }
  if (e == nullptr) e = find_encoding(label);
  if (e == nullptr) e = find_encoding(fallback_label);
  // The last fallback needs no lookup, so e is never null when decoding starts.
  if (e == nullptr) e = &utf8_encoding();
  return Decoded{decode_with(bytes, *e), e->name};
}

std::string decode_as(std::string_view bytes, std::string_view label) {
  const Encoding* e = find_encoding(label);
  return decode_with(bytes, e != nullptr ? *e : utf8_encoding());
}

bool is_valid_utf8(std::string_view bytes) {
  // The callbacks do nothing; only the validity flag is wanted.
  return walk_utf8(
      bytes, [](std::size_t, std::size_t) {}, [] {});
}

std::string make_valid_utf8(std::string_view bytes) {
  std::string out;
  bool valid = walk_utf8(
      bytes,
      [&](std::size_t from, std::size_t to) {
        // When there is no invalid byte, walk_utf8 reports a single run covering all of bytes.
        // Nothing is copied then, and the input is returned whole below.
        if (from == 0 && to == bytes.size()) return;  // the common case: no copy until needed
        out.append(bytes.substr(from, to - from));
      },
      [&] { out += kReplacement; });
  // Empty input is valid and gives an empty string.
  return valid ? std::string(bytes) : out;
}

// Each pass looks at the parameter after one semicolon. A segment without '=' before the next
// semicolon is skipped, and the first charset parameter found ends the search.
std::optional<std::string> charset_from_content_type(std::string_view value) {
  auto ws = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t semi = value.find(';');
  while (semi != std::string_view::npos) {
    std::string_view rest = value.substr(semi + 1);
    std::size_t i = 0;
    while (i < rest.size() && ws(rest[i])) ++i;
    std::size_t eq = rest.find('=', i);
    std::size_t next_semi = rest.find(';', i);
    if (eq != std::string_view::npos && (next_semi == std::string_view::npos || eq < next_semi)) {
      std::string_view name = rest.substr(i, eq - i);
      while (!name.empty() && ws(name.back())) name.remove_suffix(1);
      std::string_view raw = rest.substr(eq + 1);
      std::string v;
      std::size_t end;
      // The closing quote is searched with escapes honoured, so a semicolon inside the quotes does
      // not end the value. A missing closing quote takes the value to the end of the text.
      if (!raw.empty() && raw.front() == '"') {
        // A quoted string; a backslash escapes the next character.
        std::size_t k = 1;
        for (; k < raw.size() && raw[k] != '"'; ++k) {
          if (raw[k] == '\\' && k + 1 < raw.size()) ++k;
          v += raw[k];
        }
        end = raw.find(';', k);
      } else {
        end = raw.find(';');
        v = std::string(raw.substr(0, end));
        while (!v.empty() && ws(v.back())) v.pop_back();
      }
      // The name is compared ASCII case-insensitively by OR-ing 0x20, so "Charset" and "CHARSET"
      // match.
      bool is_charset = name.size() == 7;
      for (std::size_t k = 0; is_charset && k < 7; ++k) {
        is_charset = (name[k] | 0x20) == "charset"[k];
      }
      // An empty charset value counts as absent, and no later charset parameter is looked at.
      if (is_charset) return v.empty() ? std::nullopt : std::optional<std::string>(v);
      // raw and rest are views into value, so the offset of the next semicolon in value is their
      // pointer difference.
      semi = end == std::string_view::npos ? std::string_view::npos
                                           : static_cast<std::size_t>(raw.data() + end - value.data());
    } else {
      semi = next_semi == std::string_view::npos
                 ? std::string_view::npos
                 : static_cast<std::size_t>(rest.data() + next_semi - value.data());
    }
  }
  return std::nullopt;
}

}  // namespace quillpost::text
