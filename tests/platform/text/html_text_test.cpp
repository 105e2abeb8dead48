// Plain text out of title-sized HTML: markup read as the tokenizer reads it, references decoded
// as browsers decode them, white space collapsed.
#include "platform/text/html_text.h"

#include <gtest/gtest.h>

namespace quillpost::text {
namespace {

// Per the cases, br and p add a space while i joins its text directly ("fourfive"). Comments,
// processing instructions and doctypes vanish, as does an unterminated tag at the end. Numeric
// references that are zero, surrogates or out of range become the replacement character. Unknown
// named references, lone '&' and '<' followed by a space stay as written. Unknown tags such as
// <template> also stay as written.
TEST(HtmlText, PlainTextAsAReaderSeesIt) {
  const struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"  <b>Bold</b>\n\t news  ", "Bold news"},
      {"<a title=\"x > y\" href='/p'>link</a> text", "link text"},
      {"one<br>two<p>three</p>four<i>five</i>", "one two three fourfive"},
      {"before <!-- a <b>comment</b> --> after", "before after"},
      {"a <?php echo ?> b <!DOCTYPE x> c", "a b c"},
      {"caf&eacute; &amp;amp; &#233;&#xE9; &apos;q&apos; &hellip;",
       "caf\u00e9 &amp; \u00e9\u00e9 'q' \u2026"},
      {"&#0; &#x110000; &#xD800; &#150; &#9999999999999999999;", "\ufffd \ufffd \ufffd \u2013 \ufffd"},
      {"a < b & c &unknown; &#; AT&T", "a < b & c &unknown; &#; AT&T"},
      {"cut <a href=\"x", "cut"},
      {"It&#146;s &#128;5 &#x9C;uvre &#129;", "It\u2019s \u20ac5 \u0153uvre \u0081"},
      {"Re: <foo@bar.com> &amp; <int> <b>x</b><template>t</template>",
       "Re: <foo@bar.com> & <int> x<template>t</template>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(html_to_plain_text(c.html), c.text) << c.html;
  }
}

// True for a character reference or a recognised formatting tag. Per the cases, p and b must be
// opened and then closed, while br and img stand alone. Stray '<' or '&', unknown tags and a
// cut-off tag give false.
TEST(HtmlText, FormattingMarkupTellsAnHtmlTitle) {
  const std::pair<const char*, bool> cases[] = {
      {"x &amp; y", true},
      {"caf&eacute; &#233;", true},
      {"<em>x</em>", true},
      {"<B>Bold</b> news", true},
      {"one<br>two", true},
      {"x <img src=a.png> y", true},
      {"a < b & c; AT&T", false},
      {"std::vector<int> explained", false},
      {"Java Map<K, V> tips", false},
      {"Using the <template> element", false},
      {"A & B <c>", false},
      {"</b>closed before<b>", false},
      {"<p>never closed", false},
      {"<a href='cut", false},
  };
  for (const auto& [text, html] : cases) EXPECT_EQ(holds_formatting_markup(text), html) << text;
}

}  // namespace
}  // namespace quillpost::text
