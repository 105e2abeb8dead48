// URL parsing and serialisation: a table of standard cases (relative resolution, hosts, encoding,
// special and non-special schemes), plus IDN and IPv6 hosts and the fields the reader relies on.
#include "platform/url/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillpost::url {
namespace {

// input is resolved against base when one is given.
struct Case {
  const char* input;
  const char* base;      // nullptr: parsed on its own
  const char* expected;  // nullptr: failure
};

// Found by GoogleTest to name a failing parameter, with "-" when there is no base.
void PrintTo(const Case& c, std::ostream* os) {
  *os << '"' << c.input << "\" against " << (c.base ? c.base : "-");
}

class UrlTable : public ::testing::TestWithParam<Case> {};

TEST_P(UrlTable, ParsesAndSerialises) {
  const Case& c = GetParam();
  // Both calls return nullopt when the URL cannot be parsed.
  std::optional<std::string> got = c.base ? resolve(c.base, c.input) : normalize(c.input);
  if (c.expected == nullptr) {
    // On failure got holds a value, so the message shows the unexpected serialisation.
    EXPECT_FALSE(got.has_value()) << *got;
  } else {
    // ASSERT stops the case before an empty result is dereferenced.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
    // The serialisation is a fixed point.
    EXPECT_EQ(normalize(*got), *got);
  }
}

// The base for the reference and dot-segment cases below.
constexpr const char* kRfcBase = "http://a/b/c/d;p?q";

// Per the cases, leading and trailing spaces, tabs and newlines are stripped, while an inner space
// is encoded. Backslashes act as slashes in special schemes. The base's own scheme without slashes
// stays relative ("http:foo.com"), while another special scheme is absolute. An opaque base such
// as mailto accepts only a fragment. ".." cannot climb above a file drive letter. No base and no
// scheme fails.
const Case kRelative[] = {
    {"g", kRfcBase, "http://a/b/c/g"},
    {"./g", kRfcBase, "http://a/b/c/g"},
    {"g/", kRfcBase, "http://a/b/c/g/"},
    {"/g", kRfcBase, "http://a/g"},
    {"//g", kRfcBase, "http://g/"},
    {"?y", kRfcBase, "http://a/b/c/d;p?y"},
    {"g?y", kRfcBase, "http://a/b/c/g?y"},
    {"#s", kRfcBase, "http://a/b/c/d;p?q#s"},
    {"g;x?y#s", kRfcBase, "http://a/b/c/g;x?y#s"},
    {"", kRfcBase, "http://a/b/c/d;p?q"},
    {".", kRfcBase, "http://a/b/c/"},
    {"..", kRfcBase, "http://a/b/"},
    {"../g", kRfcBase, "http://a/b/g"},
    {"../../../../g", kRfcBase, "http://a/g"},
    {"/./g", kRfcBase, "http://a/g"},
    {"g..", kRfcBase, "http://a/b/c/g.."},
    {"./../g", kRfcBase, "http://a/b/g"},
    {"g/../h", kRfcBase, "http://a/b/c/h"},
    {"  \t/x y\n ", kRfcBase, "http://a/x%20y"},
    {"\\\\server\\file", "http://example.com/a", "http://server/file"},
    {"https:host/path", "http://other.example/dir/", "https://host/path"},
    {"https:/path", "https://a.example/b/c", "https://a.example/path"},
    {"http:foo.com", "http://example.org/foo/bar", "http://example.org/foo/foo.com"},
    {"//cdn.example/img.png", "https://site.example/post", "https://cdn.example/img.png"},
    {"img.png", "https://site.example", "https://site.example/img.png"},
    {"x", "mailto:someone@example.com", nullptr},
    {"#top", "mailto:someone@example.com", "mailto:someone@example.com#top"},
    {"c", "foo://host/a/b", "foo://host/a/c"},
    {"/x", "file:///a/b", "file:///x"},
    {"..", "file:///C:/", "file:///C:/"},
    {"file:c:\\foo\\bar.html", "file:///tmp/mock/path", "file:///c:/foo/bar.html"},
    {"/x", nullptr, nullptr},
    {"x", nullptr, nullptr},
    {"1http://x/", nullptr, nullptr},
    {"http://x/", "not a url", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Relative, UrlTable, ::testing::ValuesIn(kRelative));

// Per the cases, default ports are dropped per scheme, leading zeros are stripped and an empty
// port is removed. A port above 65535 or written in hex fails. Percent-encoded dots count as dot
// segments. The host is percent-decoded, then lower-cased, keeping a trailing dot. A forbidden
// host character, a decoded zero or '%' fails. Every '@' but the last is encoded as %40.
// Credentials with an empty host fail. A file host "localhost" becomes empty, and "C|" becomes
// "C:".
const Case kSpecial[] = {
    {"HTTP://EXAMPLE.COM:80/", nullptr, "http://example.com/"},
    {"https://example.com:443/x", nullptr, "https://example.com/x"},
    {"https://example.com:8443", nullptr, "https://example.com:8443/"},
    {"ws://h:80/", nullptr, "ws://h/"},
    {"wss://h:443/x", nullptr, "wss://h/x"},
    {"ftp://h:21/", nullptr, "ftp://h/"},
    {"http://h:08/", nullptr, "http://h:8/"},
    {"http://h:/", nullptr, "http://h/"},
    {"http://h:65536/", nullptr, nullptr},
    {"http://h:0x1/", nullptr, nullptr},
    {"http:/example.com/", nullptr, "http://example.com/"},
    {"http:///x", nullptr, "http://x/"},
    {"http://", nullptr, nullptr},
    {"http://user:pa ss@h/", nullptr, "http://user:pa%20ss@h/"},
    {"http://@h/", nullptr, "http://h/"},
    {"http://a@b@h/", nullptr, "http://a%40b@h/"},
    {"http://user@/", nullptr, nullptr},
    {"http://example.com/foo/%2e%2E/bar", nullptr, "http://example.com/bar"},
    {"http://example.com/a/./b/../c", nullptr, "http://example.com/a/c"},
    {"http://example.com/%zz", nullptr, "http://example.com/%zz"},
    {"http://example.com/\xC3\xA4{}^", nullptr, "http://example.com/%C3%A4%7B%7D%5E"},
    {"http://example.com/?q=a b'\"<>", nullptr, "http://example.com/?q=a%20b%27%22%3C%3E"},
    {"http://example.com/#a b`", nullptr, "http://example.com/#a%20b%60"},
    {"http://example.com/?q#f?#", nullptr, "http://example.com/?q#f?#"},
    {"http://Ex%41mple.com./", nullptr, "http://example.com./"},
    {"http://a b/", nullptr, nullptr},
    {"http://a<b/", nullptr, nullptr},
    {"http://ex%00ample/", nullptr, nullptr},
    {"http://a%25b/", nullptr, nullptr},
    {"file:///etc/passwd", nullptr, "file:///etc/passwd"},
    {"file://localhost/etc/x", nullptr, "file:///etc/x"},
    {"file://Host/share", nullptr, "file://host/share"},
    {"file:///C|/x/../y", nullptr, "file:///C:/y"},
    {"FILE:etc", nullptr, "file:///etc"},
};
INSTANTIATE_TEST_SUITE_P(Special, UrlTable, ::testing::ValuesIn(kSpecial));

// Non-special schemes keep the host's case and percent-encode non-ASCII bytes instead of mapping
// them. Backslashes stay as written, though "a:/b/../c" still loses its dot segment. "/." is kept
// so that a path starting "//" is not read as a host. A quote in the query is not encoded, unlike
// in special schemes.
const Case kNonSpecial[] = {
    {"mailto:Joe@Example.COM", nullptr, "mailto:Joe@Example.COM"},
    {"data:text/plain,hello world", nullptr, "data:text/plain,hello world"},
    {"data:text/html,test#test", nullptr, "data:text/html,test#test"},
    {"javascript:alert(1)", nullptr, "javascript:alert(1)"},
    {"about:blank", nullptr, "about:blank"},
    {"foo://EXAMPLE.com/", nullptr, "foo://EXAMPLE.com/"},
    {"foo://", nullptr, "foo://"},
    {"foo:///x", nullptr, "foo:///x"},
    {"sc://\xC3\xB1/", nullptr, "sc://%C3%B1/"},
    {"sc://a b/", nullptr, nullptr},
    {"sc:\\../", nullptr, "sc:\\../"},
    {"a:/b/../c", nullptr, "a:/c"},
    {"web+demo:/.//not-a-host/", nullptr, "web+demo:/.//not-a-host/"},
    {"foo://h/?q='", nullptr, "foo://h/?q='"},
};
INSTANTIATE_TEST_SUITE_P(NonSpecial, UrlTable, ::testing::ValuesIn(kNonSpecial));

// An IPv4 part may be hex or octal, and the last part fills the remaining bytes: 257 in
// "192.168.257" becomes 1.1. 2130706433 is 0x7F000001, hence 127.0.0.1. "09" is not valid octal,
// so a host ending in it fails. A non-numeric ending like "4x" makes the host a domain. IPv6
// compresses the longest zero run, only when it is longer than one group. Embedded IPv4 is written
// as hex. IDNA maps case and width, decodes percent-encoding first, and rejects invalid UTF-8.
const Case kHosts[] = {
    // IPv4 in its many spellings, and names that only look like numbers.
    {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
    {"http://192.168.257/", nullptr, "http://192.168.1.1/"},
    {"http://2130706433/", nullptr, "http://127.0.0.1/"},
    {"http://0300.0250.0.1/", nullptr, "http://192.168.0.1/"},
    {"http://127.0.0.1./", nullptr, "http://127.0.0.1/"},
    {"http://256.0.0.1/", nullptr, nullptr},
    {"http://1.2.3.4.5/", nullptr, nullptr},
    {"http://1.2.3.09/", nullptr, nullptr},
    {"http://foo.09/", nullptr, nullptr},
    {"http://4294967296/", nullptr, nullptr},
    {"http://99999999999999999999999/", nullptr, nullptr},
    {"http://1.2.3.4x/", nullptr, "http://1.2.3.4x/"},
    // IPv6: compression, case, embedded IPv4, malformed.
    {"http://[::1]:8080/", nullptr, "http://[::1]:8080/"},
    {"http://[2001:DB8:0:0:0:0:0:1]/", nullptr, "http://[2001:db8::1]/"},
    {"http://[1:0:0:2:0:0:0:3]/", nullptr, "http://[1:0:0:2::3]/"},
    {"http://[1:0:2:3:4:5:6:7]/", nullptr, "http://[1:0:2:3:4:5:6:7]/"},
    {"http://[::ffff:192.168.0.1]/", nullptr, "http://[::ffff:c0a8:1]/"},
    {"http://[0:0:0:0:0:0:0:0]/", nullptr, "http://[::]/"},
    {"http://[::1/", nullptr, nullptr},
    {"http://[1::2::3]/", nullptr, nullptr},
    {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, nullptr},
    {"http://[::1.2.3]/", nullptr, nullptr},
    {"http://[::01.2.3.4]/", nullptr, nullptr},
    {"http://[g::1]/", nullptr, nullptr},
    // IDNA: to punycode, mapped (case, width, ideographic full stop), non-transitional sharp s.
    {"http://b\xC3\xBC"
     "cher.example/",
     nullptr, "http://xn--bcher-kva.example/"},
    {"https://M\xC3\x9CNCHEN.de", nullptr, "https://xn--mnchen-3ya.de/"},
    {"http://fa\xC3\x9F.de/", nullptr, "http://xn--fa-hia.de/"},
    {"http://%C3%BC.com/", nullptr, "http://xn--tda.com/"},
    {"http://a\xE3\x80\x82"
     "b/",
     nullptr, "http://a.b/"},
    {"http://\xEF\xBC\xA5\xEF\xBC\xB8.com/", nullptr, "http://ex.com/"},
    {"http://XN--BCHER-KVA.example/", nullptr, "http://xn--bcher-kva.example/"},
    {"http://\xFF.com/", nullptr, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Hosts, UrlTable, ::testing::ValuesIn(kHosts));

TEST(Url, FieldsOfASpecialUrl) {
  // Scheme and host come back lower-cased, and a non-default port is kept. Query and fragment have
  // no separators. The origin leaves out credentials and path.
  auto u = parse("HTTPS://user:pw@Example.COM:8443/a/b?q=1#f");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->username, "user");
  EXPECT_EQ(u->password, "pw");
  EXPECT_EQ(u->host, "example.com");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path, "/a/b");
  EXPECT_EQ(u->query, "q=1");
  EXPECT_EQ(u->fragment, "f");
  EXPECT_TRUE(u->is_special());
  EXPECT_EQ(u->origin(), "https://example.com:8443");

  // The IPv6 host keeps its brackets. A missing port or query is nullopt rather than empty.
  auto v6 = parse("http://[::1]/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "[::1]");
  EXPECT_EQ(v6->port, std::nullopt);
  EXPECT_EQ(v6->path, "/");
  EXPECT_EQ(v6->query, std::nullopt);
}

// mailto has no host, and its opaque path is everything after the scheme. file has a host that is
// empty. Both report the origin "null".
TEST(Url, OpaqueAndNullHosts) {
  auto mail = parse("mailto:a@b");
  ASSERT_TRUE(mail);
  EXPECT_FALSE(mail->has_host);
  EXPECT_TRUE(mail->opaque_path);
  EXPECT_EQ(mail->path, "a@b");
  EXPECT_EQ(mail->origin(), "null");

  auto file = parse("file:///x");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->has_host);
  EXPECT_EQ(file->host, "");
  EXPECT_EQ(file->origin(), "null");
}

// A parsed Url can serve as the base of several parses through a pointer. ".." from
// /blog/post.html climbs to the root. Empty input gives the base itself.
TEST(Url, ParsedBaseIsReusable) {
  auto base = parse("https://site.example/blog/post.html");
  ASSERT_TRUE(base);
  auto img = parse("../img/a.png", &*base);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->href(), "https://site.example/img/a.png");
  auto same = parse("", &*base);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->href(), base->href());
}

}  // namespace
}  // namespace quillpost::url
