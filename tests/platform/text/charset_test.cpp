// Decoding by label and byte order mark, UTF-8 repair, and the Content-Type charset parameter.
#include "platform/text/charset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillpost::text {
namespace {

// Input bytes, the label passed to decode, the expected UTF-8 text and the encoding name decode
// must report.
struct DecodeCase {
  std::string bytes;
  const char* label;
  const char* text;
  const char* encoding;
};

// Found by GoogleTest through argument-dependent lookup to name a failing parameter. Only the
// label is printed, since the bytes may not be printable.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << "label \"" << c.label << '"'; }

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

// Whatever the input, the output must also be valid UTF-8.
TEST_P(DecodeTable, DecodesToUtf8) {
  const DecodeCase& c = GetParam();
  Decoded d = decode(c.bytes, c.label);
  EXPECT_EQ(d.text, c.text);
  EXPECT_EQ(d.encoding, c.encoding);
  EXPECT_TRUE(is_valid_utf8(d.text));
}

using namespace std::string_literals;

// Byte strings holding a zero use the s suffix, since a plain literal converted to std::string
// stops at the first zero. "a\xFF" "b" is split so the hex escape does not swallow the b.
INSTANTIATE_TEST_SUITE_P(
    Charset, DecodeTable,
    ::testing::Values(
        // Byte order marks win over the label and are removed.
        DecodeCase{"\xEF\xBB\xBFh\xC3\xA9", "iso-8859-1", "h\xC3\xA9", "UTF-8"},
        DecodeCase{"\xFF\xFEh\0\xE9\0"s, "utf-8", "h\xC3\xA9", "UTF-16LE"},
        DecodeCase{"\xFE\xFF\0h\0\xE9"s, "", "h\xC3\xA9", "UTF-16BE"},
        // Labels: case, whitespace, the latin1 family read as windows-1252 (0x80 is the euro sign).
        DecodeCase{"\x80 caf\xE9", " ISO-8859-1\t", "\xE2\x82\xAC caf\xC3\xA9", "windows-1252"},
        DecodeCase{"\x93q\x94", "us-ascii", "\xE2\x80\x9Cq\xE2\x80\x9D", "windows-1252"},
        DecodeCase{"\x81", "latin1", "\xC2\x81", "windows-1252"},
        DecodeCase{"\xC1\xE3", "windows-1251", "\xD0\x91\xD0\xB3", "windows-1251"},
        DecodeCase{"\xF0\xD2\xC9", "koi8-r", "\xD0\x9F\xD1\x80\xD0\xB8", "KOI8-R"},
        DecodeCase{"\xA4", "ISO-8859-15", "\xE2\x82\xAC", "ISO-8859-15"},
        DecodeCase{"\x82\xA0", "shift_jis", "\xE3\x81\x82", "Shift_JIS"},
        DecodeCase{"\xC4\xE3", "gb2312", "\xE4\xBD\xA0", "GBK"},
        DecodeCase{"\xB0\xA1", "euc-kr", "\xEA\xB0\x80", "EUC-KR"},
        DecodeCase{"\x1B$B$\"\x1B(B!", "iso-2022-jp", "\xE3\x81\x82!", "ISO-2022-JP"},
        DecodeCase{"\x80", "x-user-defined", "\xEF\x9E\x80", "x-user-defined"},
        DecodeCase{"anything", "iso-2022-kr", "\xEF\xBF\xBD", "replacement"},
        // Unknown or missing labels read as UTF-8, with invalid bytes replaced.
        DecodeCase{"ok \xC3\xA9", "no-such-charset", "ok \xC3\xA9", "UTF-8"},
        DecodeCase{"a\xFF"
                   "b",
                   "",
                   "a\xEF\xBF\xBD"
                   "b",
                   "UTF-8"},
        // Invalid sequences inside multi-byte encodings and UTF-16.
        DecodeCase{"a\x82", "shift_jis", "a\xEF\xBF\xBD", "Shift_JIS"},
        DecodeCase{"\x00\xD8x\x00"s, "utf-16le", "\xEF\xBF\xBDx", "UTF-16LE"},
        DecodeCase{"\x3D\xD8\x00\xDE"s, "utf-16", "\xF0\x9F\x98\x80", "UTF-16LE"},
        DecodeCase{"x\0y"s, "utf-16le", "x\xEF\xBF\xBD", "UTF-16LE"}));

// The third argument is used only when the label is empty or unknown. A known label such as
// "utf-8" overrides it.
TEST(Charset, FallbackLabelAppliesOnlyWithoutAUsableLabel) {
  EXPECT_EQ(decode("\xE9", "", "windows-1252").text, "\xC3\xA9");
  EXPECT_EQ(decode("\xE9", "bogus", "windows-1252").text, "\xC3\xA9");
  EXPECT_EQ(decode("\xC3\xA9", "utf-8", "windows-1252").text, "\xC3\xA9");
  // decode_as does no sniffing: a UTF-8 BOM stays as U+FEFF.
  EXPECT_EQ(decode_as("\xEF\xBB\xBFx", "utf-8"), "\xEF\xBB\xBFx");
}

// Each case is checked two ways: repair gives the expected bytes, and is_valid_utf8 holds exactly
// when repair leaves the input unchanged. An embedded zero byte is valid and kept.
TEST(Charset, RepairsInvalidUtf8LikeBrowsers) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                                              // truncated: one replacement
      {"\xE2\x82x", "\xEF\xBF\xBDx"},                                            // the breaking byte is kept
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong: each byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\0b"s, "a\0b"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_valid_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

// Per the cases, the parameter name matches in any case and quotes around the value are removed. A
// trailing space is trimmed, and a "charset=" inside another parameter's quoted value is skipped.
// An empty value, a longer name ending in "charset", or no parameter at all gives nullopt.
TEST(Charset, CharsetParameterOfContentType) {
  struct {
    const char* value;
    std::optional<std::string> charset;
  } cases[] = {
      {"text/html; charset=utf-8", "utf-8"},
      {"text/html;charset=ISO-8859-1 ", "ISO-8859-1"},
      {"application/xml; Charset=\"windows-1251\"; q=1", "windows-1251"},
      {"text/plain; format=flowed; CHARSET=koi8-r", "koi8-r"},
      {"text/plain; x=\"a;charset=bad\"; charset=good", "good"},
      {"text/html", std::nullopt},
      {"text/html; charset=", std::nullopt},
      {"text/html; xcharset=utf-8", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(charset_from_content_type(c.value), c.charset) << c.value;
}

// Aliases map to canonical names. An unsupported label like "utf-32" and the empty label give
// nullopt, which is when decode falls back.
TEST(Charset, LabelsMapToCanonicalNames) {
  EXPECT_EQ(encoding_for_label("UTF8"), "UTF-8");
  EXPECT_EQ(encoding_for_label("ascii"), "windows-1252");
  EXPECT_EQ(encoding_for_label("sjis"), "Shift_JIS");
  EXPECT_EQ(encoding_for_label("utf-32"), std::nullopt);
  EXPECT_EQ(encoding_for_label(""), std::nullopt);
}

}  // namespace
}  // namespace quillpost::text
