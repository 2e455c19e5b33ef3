/*
 * Table-driven GoogleTest checks of the URL code: each row goes through parse and is checked part
 * by part, by error code, by its cleaning flags, or by the segments and decoded bytes it yields.
 * Each successful parse in PartsTable is also serialized and read back with parse_strict, which
 * checks that both the Url and its text survive the round trip.
 */
#include "util/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvex::url {
namespace {

using std::nullopt;

// Mirrors the Url fields in the order the tables fill them by aggregate initialization;
// opaque_path comes last with a default, so most rows omit it, and host_is_ipv6 and the two
// cleaning flags are left out.
struct Parts {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  bool opaque_path = false;
};

// Comparing the optionals directly keeps absent apart from empty, so a host of nullopt and a host
// of "" are different expectations.
void expect_parts(const Url& url, const Parts& want) {
  EXPECT_EQ(url.scheme, want.scheme);
  EXPECT_EQ(url.username, want.username);
  EXPECT_EQ(url.password, want.password);
  EXPECT_EQ(url.host, want.host);
  EXPECT_EQ(url.port, want.port);
  EXPECT_EQ(url.path, want.path);
  EXPECT_EQ(url.query, want.query);
  EXPECT_EQ(url.fragment, want.fragment);
  EXPECT_EQ(url.opaque_path, want.opaque_path);
}

// Parsing the serialization gives the same parts back.
void expect_round_trip(const Url& url) {
  // parse_strict refuses text that needed cleaning, so a successful reparse always has both flags
  // false; clearing them on the copy makes the defaulted == compare only the parts, host_is_ipv6
  // included.
  const std::string text = serialize(url);
  const auto again = parse_strict(text);
  // A failed ASSERT here returns from this helper only, and the calling loop goes on to the next
  // row.
  ASSERT_TRUE(again.has_value()) << text;
  Url plain = url;
  plain.stripped_outer = false;
  plain.removed_tab_or_newline = false;
  EXPECT_EQ(*again, plain) << text;
  // Serializing the reparsed Url must give identical text, so serialization settles after one
  // pass.
  EXPECT_EQ(serialize(*again), text);
}

TEST(UrlParse, PartsTable) {
  struct Case {
    const char* text;
    Parts parts;
    const char* serialized;
  };
  const std::vector<Case> cases = {
      {"postgres://user:pw@db.example.com:5432/app?sslmode=require",
       {"postgres", "user", "pw", "db.example.com", 5432, "/app", "sslmode=require", nullopt},
       "postgres://user:pw@db.example.com:5432/app?sslmode=require"},
      {"PostgreSQL://Db.Example.COM/App",
       {"postgresql", "", "", "Db.Example.COM", nullopt, "/App", nullopt, nullopt},
       "postgresql://Db.Example.COM/App"},
      // Absent and empty parts told apart.
      {"x://", {"x", "", "", "", nullopt, "", nullopt, nullopt}, "x://"},
      {"x:///db", {"x", "", "", "", nullopt, "/db", nullopt, nullopt}, "x:///db"},
      {"x://h", {"x", "", "", "h", nullopt, "", nullopt, nullopt}, "x://h"},
      {"x://h/", {"x", "", "", "h", nullopt, "/", nullopt, nullopt}, "x://h/"},
      {"x://h?", {"x", "", "", "h", nullopt, "", "", nullopt}, "x://h?"},
      {"x://h#", {"x", "", "", "h", nullopt, "", nullopt, ""}, "x://h#"},
      {"x://h/p?#", {"x", "", "", "h", nullopt, "/p", "", ""}, "x://h/p?#"},
      {"x://h/p?a=1#frag?#",
       {"x", "", "", "h", nullopt, "/p", "a=1", "frag?#"},
       "x://h/p?a=1#frag?#"},
      {"x:", {"x", "", "", nullopt, nullopt, "", nullopt, nullopt, true}, "x:"},
      {"x:db", {"x", "", "", nullopt, nullopt, "db", nullopt, nullopt, true}, "x:db"},
      {"x:/db", {"x", "", "", nullopt, nullopt, "/db", nullopt, nullopt}, "x:/db"},
      {"x:/", {"x", "", "", nullopt, nullopt, "/", nullopt, nullopt}, "x:/"},
      {"mailto:A b?c d#e f",
       {"mailto", "", "", nullopt, nullopt, "A b", "c%20d", "e%20f", true},
       "mailto:A b?c%20d#e%20f"},
      {"a+b-c.9://h", {"a+b-c.9", "", "", "h", nullopt, "", nullopt, nullopt}, "a+b-c.9://h"},
      // Ports.
      {"x://h:0", {"x", "", "", "h", 0, "", nullopt, nullopt}, "x://h:0"},
      {"x://h:65535/", {"x", "", "", "h", 65535, "/", nullopt, nullopt}, "x://h:65535/"},
      {"x://h:00080", {"x", "", "", "h", 80, "", nullopt, nullopt}, "x://h:80"},
      {"x://h:/d", {"x", "", "", "h", nullopt, "/d", nullopt, nullopt}, "x://h/d"},
      // IPv6 hosts, in their compressed lower-case form.
      {"x://[::1]:5432/d",
       {"x", "", "", "[::1]", 5432, "/d", nullopt, nullopt},
       "x://[::1]:5432/d"},
      {"x://[2001:DB8:0:0:0:0:0:1]",
       {"x", "", "", "[2001:db8::1]", nullopt, "", nullopt, nullopt},
       "x://[2001:db8::1]"},
      {"x://[::ffff:192.168.0.1]",
       {"x", "", "", "[::ffff:c0a8:1]", nullopt, "", nullopt, nullopt},
       "x://[::ffff:c0a8:1]"},
      {"x://[0:0:1:0:0:0:1:0]",
       {"x", "", "", "[0:0:1::1:0]", nullopt, "", nullopt, nullopt},
       "x://[0:0:1::1:0]"},
      {"x://[1:0:0:2:0:0:3:4]",
       {"x", "", "", "[1::2:0:0:3:4]", nullopt, "", nullopt, nullopt},
       "x://[1::2:0:0:3:4]"},
      {"x://[1:2:3:4:5:6:7:8]",
       {"x", "", "", "[1:2:3:4:5:6:7:8]", nullopt, "", nullopt, nullopt},
       "x://[1:2:3:4:5:6:7:8]"},
      {"x://[::]", {"x", "", "", "[::]", nullopt, "", nullopt, nullopt}, "x://[::]"},
      {"x://[1::]", {"x", "", "", "[1::]", nullopt, "", nullopt, nullopt}, "x://[1::]"},
      // Opaque hosts keep their case; only C0 controls and non-ASCII are encoded.
      {"x://caf\xC3\xA9.Example",
       {"x", "", "", "caf%C3%A9.Example", nullopt, "", nullopt, nullopt},
       "x://caf%C3%A9.Example"},
      {"x://a%zz{b}", {"x", "", "", "a%zz{b}", nullopt, "", nullopt, nullopt}, "x://a%zz{b}"},
      // User info.
      {"x://us er:p:w@h",
       {"x", "us%20er", "p%3Aw", "h", nullopt, "", nullopt, nullopt},
       "x://us%20er:p%3Aw@h"},
      {"x://a@b@h", {"x", "a%40b", "", "h", nullopt, "", nullopt, nullopt}, "x://a%40b@h"},
      {"x://:pw@h", {"x", "", "pw", "h", nullopt, "", nullopt, nullopt}, "x://:pw@h"},
      {"x://u:@h", {"x", "u", "", "h", nullopt, "", nullopt, nullopt}, "x://u@h"},
      // Dot segments.
      {"x://h/a/./b/../c", {"x", "", "", "h", nullopt, "/a/c", nullopt, nullopt}, "x://h/a/c"},
      {"x://h/a/..", {"x", "", "", "h", nullopt, "/", nullopt, nullopt}, "x://h/"},
      {"x://h/..", {"x", "", "", "h", nullopt, "/", nullopt, nullopt}, "x://h/"},
      {"x://h/a/.", {"x", "", "", "h", nullopt, "/a/", nullopt, nullopt}, "x://h/a/"},
      {"x://h/a/%2E%2e/b", {"x", "", "", "h", nullopt, "/b", nullopt, nullopt}, "x://h/b"},
      {"x://h/a/..?q", {"x", "", "", "h", nullopt, "/", "q", nullopt}, "x://h/?q"},
      {"x:/a/../../b", {"x", "", "", nullopt, nullopt, "/b", nullopt, nullopt}, "x:/b"},
      {"x:/.//p", {"x", "", "", nullopt, nullopt, "//p", nullopt, nullopt}, "x:/.//p"},
      // Percent-encoding of each part.
      {"x://h/a b\"<>`{}^?q r\"'<#f g`\"",
       {"x", "", "", "h", nullopt, "/a%20b%22%3C%3E%60%7B%7D%5E", "q%20r%22'%3C", "f%20g%60%22"},
       "x://h/a%20b%22%3C%3E%60%7B%7D%5E?q%20r%22'%3C#f%20g%60%22"},
      {"x://h/\xC3\xA9%41",
       {"x", "", "", "h", nullopt, "/%C3%A9%41", nullopt, nullopt},
       "x://h/%C3%A9%41"},
      // Application links.
      {"tarvex://query//017f22e2-79b0-7cc3-98c4-dc0c0c07398f",
       {"tarvex", "", "", "query", nullopt, "//017f22e2-79b0-7cc3-98c4-dc0c0c07398f", nullopt,
        nullopt},
       "tarvex://query//017f22e2-79b0-7cc3-98c4-dc0c0c07398f"},
  };
  // SCOPED_TRACE labels every failure with the input text; the error code is cast to int so it
  // prints as a number.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = parse(c.text);
    ASSERT_TRUE(url.has_value()) << static_cast<int>(url.error());
    expect_parts(*url, c.parts);
    // No row needs stripping or tab removal, so both flags must be false, and the round trip then
    // compares like with like.
    EXPECT_FALSE(url->stripped_outer);
    EXPECT_FALSE(url->removed_tab_or_newline);
    EXPECT_EQ(serialize(*url), c.serialized);
    expect_round_trip(*url);
  }
}

TEST(UrlParse, Failures) {
  struct Case {
    const char* text;
    Failure failure;
  };
  const std::vector<Case> cases = {
      {"", Failure::NoScheme},
      {"   ", Failure::NoScheme},
      {"noscheme", Failure::NoScheme},
      {"/path/only", Failure::NoScheme},
      {"1x://h", Failure::NoScheme},
      {"://h", Failure::NoScheme},
      {"x_y://h", Failure::NoScheme},
      {"http://h", Failure::SpecialScheme},
      {"HTTPS://h", Failure::SpecialScheme},
      {"file:///etc/passwd", Failure::SpecialScheme},
      {"x://h:65536", Failure::InvalidPort},
      {"x://h:99999999999999999999", Failure::InvalidPort},
      {"x://h:-1", Failure::InvalidPort},
      {"x://h:80a", Failure::InvalidPort},
      {"x://h: 80", Failure::InvalidPort},
      {"x://user@", Failure::MissingHost},
      {"x://user:pw@/db", Failure::MissingHost},
      {"x://:5432/db", Failure::MissingHost},
      {"x://u@:1", Failure::MissingHost},
      {"x://a b/", Failure::InvalidHost},
      {"x://a<b", Failure::InvalidHost},
      {"x://a^b", Failure::InvalidHost},
      {"x://a|b", Failure::InvalidHost},
      {"x://a]b", Failure::InvalidHost},
      {"x://[::1", Failure::InvalidHost},
      {"x://[::1]x", Failure::InvalidHost},
      {"x://[]", Failure::InvalidIpv6},
      {"x://[1:::2]", Failure::InvalidIpv6},
      {"x://[1::2::3]", Failure::InvalidIpv6},
      {"x://[12345::]", Failure::InvalidIpv6},
      {"x://[1:2:3:4:5:6:7:8:9]", Failure::InvalidIpv6},
      {"x://[1:2:3:4:5:6:7]", Failure::InvalidIpv6},
      {"x://[:1]", Failure::InvalidIpv6},
      {"x://[1:]", Failure::InvalidIpv6},
      {"x://[g::]", Failure::InvalidIpv6},
      {"x://[::1.2.3]", Failure::InvalidIpv6},
      {"x://[::1.2.3.4.5]", Failure::InvalidIpv6},
      {"x://[::01.2.3.4]", Failure::InvalidIpv6},
      {"x://[::256.1.1.1]", Failure::InvalidIpv6},
      {"x://[1:2:3:4:5:6:7:1.2.3.4]", Failure::InvalidIpv6},
      {"x://[example.com]", Failure::InvalidIpv6},
      {"x://h/\xFF", Failure::NotUtf8},
      {"x://h/\xED\xA0\x80", Failure::NotUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = parse(c.text);
    // The streamed text is built only when the assertion fails, which is when url holds a value,
    // so *url is read only then.
    ASSERT_FALSE(url.has_value()) << serialize(*url);
    EXPECT_EQ(url.error(), c.failure);
  }
}

TEST(UrlParse, StrippingAndTabRemovalAreReportedAndRefusedWhenStrict) {
  struct Case {
    const char* text;
    const char* serialized;
    bool stripped;
    bool removed;
    std::optional<Failure> strict;
  };
  // Each row gives the input, its serialized text, whether outer stripping and inner removal
  // happened, and the parse_strict failure, if any. A trailing "\n" counts as outer stripping,
  // being a control at the end, and not as an inner removal.
  const std::vector<Case> cases = {
      {" x://h/p", "x://h/p", true, false, Failure::OuterControlOrSpace},
      {"x://h/p ", "x://h/p", true, false, Failure::OuterControlOrSpace},
      {"\x01x://h\x1F", "x://h", true, false, Failure::OuterControlOrSpace},
      {"x://h/p\n", "x://h/p", true, false, Failure::OuterControlOrSpace},
      {"x://h/a\tb", "x://h/ab", false, true, Failure::TabOrNewline},
      {"x://h\n/db", "x://h/db", false, true, Failure::TabOrNewline},
      {"x://h/d\rb?q\n=1", "x://h/db?q=1", false, true, Failure::TabOrNewline},
      {"x://h/p", "x://h/p", false, false, nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = parse(c.text);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(serialize(*url), c.serialized);
    EXPECT_EQ(url->stripped_outer, c.stripped);
    EXPECT_EQ(url->removed_tab_or_newline, c.removed);
    const auto strict = parse_strict(c.text);
    // An empty optional means parse_strict must accept the text as written.
    if (c.strict) {
      ASSERT_FALSE(strict.has_value());
      EXPECT_EQ(strict.error(), *c.strict);
    } else {
      EXPECT_TRUE(strict.has_value());
    }
  }
}

TEST(UrlParse, ControlCharactersInsideArePercentEncoded) {
  // The literal is split so that 'b' is not read as one more hex digit of "\x01", and the length
  // 15 keeps the final NUL, where a C string would end.
  const auto url =
      parse(std::string("x://h/a\x01"
                        "b?c\x7F#d\x00",
                        15));
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->path, "/a%01b");
  // 0x7F is above the printable range in_set leaves alone, so it is encoded even in the query.
  EXPECT_EQ(url->query, "c%7F");
  EXPECT_EQ(url->fragment, "d");
  // The trailing NUL is stripped as an outer C0 control rather than encoded, which leaves the
  // fragment as "d".
  EXPECT_TRUE(url->stripped_outer);  // the trailing NUL is a C0 control
}

TEST(UrlSegments, SplitsTheListPath) {
  struct Case {
    const char* text;
    std::vector<std::string_view> segments;
  };
  // segments does not decode, so "a%2Fb" stays one segment; a trailing '/' adds an empty segment,
  // and an empty or opaque path gives none.
  const std::vector<Case> cases = {
      {"tarvex://databases/id/schemas/sales/tables/order%20items",
       {"id", "schemas", "sales", "tables", "order%20items"}},
      {"tarvex://databases/id/tables/a%2Fb", {"id", "tables", "a%2Fb"}},
      {"tarvex://databases/id/tables/", {"id", "tables", ""}},
      {"tarvex://databases/", {""}},
      {"tarvex://databases", {}},
      {"tarvex:opaque/path", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = parse(c.text);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(segments(*url), c.segments);
  }
}

TEST(UrlPercentDecode, BytesAndUtf8) {
  struct Case {
    std::string text;
    std::string bytes;
    bool utf8;
  };
  // Each row gives the text, its decoded bytes and whether those bytes are well-formed UTF-8.
  // "%zz%4" is kept as is because neither '%' has two hex digits after it. The NUL row states its
  // length so the byte is not lost. "%C0%80" and "%ED%A0%80" decode to bytes that utf8::valid is
  // expected to refuse.
  const std::vector<Case> cases = {
      {"", "", true},
      {"order%20items", "order items", true},
      {"a%2Fb", "a/b", true},
      {"100%25", "100%", true},
      {"%C3%A9t%c3%a9", "\xC3\xA9t\xC3\xA9", true},
      {"%zz%4", "%zz%4", true},
      {"%%41", "%A", true},
      {"%0A", "\n", true},
      {"%00", std::string("\0", 1), true},
      {"%FF", "\xFF", false},
      {"%C3", "\xC3", false},
      {"%C0%80", "\xC0\x80", false},
      {"%ED%A0%80", "\xED\xA0\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percent_decode(c.text), c.bytes);
    // percent_decode_utf8 must agree with percent_decode whenever it gives a value.
    const auto text = percent_decode_utf8(c.text);
    EXPECT_EQ(text.has_value(), c.utf8);
    if (text) {
      EXPECT_EQ(*text, c.bytes);
    }
  }
}

}  // namespace
}  // namespace tarvex::url
