// Application links: what is written for queries and tables, that every
// written link reads back to what was written, and every way a link from
// outside is refused.
#include "catalogue/deeplink.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

// A hyphenated id that uuid::parse_lenient accepts, so in each case only the part under test
// decides the outcome.
constexpr const char* kId = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
// Copies of the refusal texts in deeplink.cpp; these must change whenever those do.
constexpr const char* kNotALink = "Not a Tarvex link";
constexpr const char* kNothingElse = "A Tarvex link carries an identifier and nothing else";
constexpr const char* kUnknown = "Unknown Tarvex link";
constexpr const char* kBadQuery = "A query link must name one query identifier";
constexpr const char* kBadTable = "A table link must name one database identifier and one table";
constexpr const char* kNotPlain = "A table link must name a table plainly";

// Builds the expected value of a table link from its three parts.
Deeplink table(std::string db, std::optional<std::string> schema, std::string name) {
  return Deeplink{Deeplink::Table{std::move(db), std::move(schema), std::move(name)}};
}

TEST(DeeplinkWrite, QueryLinkIsThePrefixAndTheId) {
  EXPECT_EQ(deeplink::query_url(kId), std::string("tarvex://query/") + kId);
}

TEST(DeeplinkWrite, TableLinksEncodeEachSegment) {
  struct Case {
    std::optional<std::string> schema;
    std::string table;
    std::string tail;  // after "tarvex://databases/<id>"
  };
  // Space, the listed punctuation, DEL and each byte of a UTF-8 character become %XX, while
  // backslash, "[]", "^", "|" and the sub-delimiters stay as they are. "a\x7f" "b" is two literals
  // because "\x7fb" would read as one longer hex escape. A "." schema drops only its own segment,
  // leaving "/schemas/tables/t".
  const Case cases[] = {
      {"sales", "order items", "/schemas/sales/tables/order%20items"},
      {std::nullopt, "a/b", "/tables/a%2Fb"},
      {std::nullopt, "100%", "/tables/100%25"},
      {std::nullopt, "q?x#y", "/tables/q%3Fx%23y"},
      {std::nullopt, "<\"`{}>", "/tables/%3C%22%60%7B%7D%3E"},
      {std::nullopt, "caf\xc3\xa9", "/tables/caf%C3%A9"},
      {std::nullopt,
       "a\x7f"
       "b",
       "/tables/a%7Fb"},
      {std::nullopt, "a\\b", "/tables/a\\b"},
      {std::nullopt, "a.b-c_d~e!$&'()*+,;=:@[]^|", "/tables/a.b-c_d~e!$&'()*+,;=:@[]^|"},
      {std::nullopt, "...", "/tables/..."},
      {std::nullopt, ".", "/tables"},  // a dot segment is not written
      {std::nullopt, "..", "/tables"},
      {".", "t", "/schemas/tables/t"},
  };
  // The trace labels a failure with its table name, since all the cases share one loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(deeplink::table_url(kId, c.schema, c.table),
              std::string("tarvex://databases/") + kId + c.tail);
  }
}

TEST(DeeplinkRead, WrittenLinksReadBack) {
  // The query link must read back to the same id, unchanged.
  EXPECT_EQ(deeplink::parse(deeplink::query_url(kId)).value(), Deeplink{Deeplink::Query{kId}});
  struct Case {
    std::optional<std::string> schema;
    std::string table;
  };
  // "%2e%2e" is written as "%252e%252e" and decodes back to its own text. "tables" and "schemas"
  // as names show that only position, not content, marks the fixed words.
  const Case cases[] = {
      {"sales", "order items"},
      {std::nullopt, "a/b"},
      {"public", "100%"},
      {std::nullopt, "%2e%2e"},  // a per cent sign keeps the text from being a dot segment
      {std::nullopt, "..."},
      {"s p", "q?x#y<\"`{}>\\"},
      {"\xe5\x90\x8d", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {std::nullopt, "tables"},
      {"schemas", "schemas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string link = deeplink::table_url(kId, c.schema, c.table);
    auto read = deeplink::parse(link);
    // ASSERT ends the whole test at the first link that fails to read, printing the link and its
    // error.
    ASSERT_TRUE(read.has_value()) << link << ": " << read.error().display();
    EXPECT_EQ(*read, table(kId, c.schema, c.table));
  }
}

TEST(DeeplinkRead, AcceptsWhatTheUrlRulesAllow) {
  struct Case {
    std::string link;
    Deeplink expected;
  };
  // Both are other spellings of kId that the lenient UUID check accepts; the expected values keep
  // them as written, so the parser does not normalise.
  const std::string upper = "0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B";
  const std::string simple = "0190a1b2c3d47e5f8a9b0c1d2e3f4a5b";
  // These links are never written by query_url or table_url but follow URL rules: scheme case,
  // doubled slashes, "x/../" resolution, encoded letters and an authority with user and port.
  const Case cases[] = {
      {std::string("TARVEX://query/") + kId, Deeplink{Deeplink::Query{kId}}},
      {std::string("tarvex://query//") + kId, Deeplink{Deeplink::Query{kId}}},
      {"tarvex://query/" + upper, Deeplink{Deeplink::Query{upper}}},  // kept as written
      {"tarvex://query/" + simple, Deeplink{Deeplink::Query{simple}}},
      {std::string("tarvex://query/x/../") + kId, Deeplink{Deeplink::Query{kId}}},
      {std::string("tarvex://databases/") + kId + "/%74ables/t", table(kId, std::nullopt, "t")},
      {std::string("tarvex://databases/") + kId + "/tables/x/../t", table(kId, std::nullopt, "t")},
      {std::string("tarvex://databases/") + kId + "/tables/a%2fb", table(kId, std::nullopt, "a/b")},
      {"tarvex://databases/" + upper + "/tables/t", table(upper, std::nullopt, "t")},
      {"tarvex://databases/" + simple + "/schemas/s/tables/t", table(simple, "s", "t")},
      {std::string("tarvex://databases/") + kId + "/tables/a b", table(kId, std::nullopt, "a b")},
      // Unlike a query id, a table link's parts are read decoded.
      {"tarvex://databases/%30190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b/tables/t",
       table(kId, std::nullopt, "t")},
      // The authority's user and port are no part of what a link names.
      {std::string("tarvex://user@query:1/") + kId, Deeplink{Deeplink::Query{kId}}},
  };
  // Each link must parse and equal the expected value exactly.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    auto read = deeplink::parse(c.link);
    ASSERT_TRUE(read.has_value()) << read.error().display();
    EXPECT_EQ(*read, c.expected);
  }
}

TEST(DeeplinkRead, RefusesEveryOtherLink) {
  struct Case {
    std::string link;
    const char* message;
  };
  // Valid prefixes, so each case below changes only its tail.
  const std::string db = std::string("tarvex://databases/") + kId;
  const std::string query = std::string("tarvex://query/") + kId;
  // Cases are grouped by the first check they fail, in parse order: URL and scheme, query or
  // fragment, host, query id, table shape and id, then plain names. An out-of-range port and a raw
  // 0xFF byte already fail url::parse. A ".." table, whether given directly or written by
  // table_url, leaves too few parts.
  const Case cases[] = {
      {"", kNotALink},
      {"not a link", kNotALink},
      {"tarvex", kNotALink},
      {"http://query/x", kNotALink},
      {std::string("tarvexx://query/") + kId, kNotALink},
      {std::string("other://query/") + kId, kNotALink},
      {"tarvex://query:99999/x", kNotALink},
      {"tarvex://[::1/x", kNotALink},
      {"tarvex://query/\xff", kNotALink},
      {query + "?", kNothingElse},
      {query + "?x=1", kNothingElse},
      {query + "#", kNothingElse},
      {query + "#top", kNothingElse},
      {db + "/tables/t?x", kNothingElse},
      {"tarvex://Query/x?", kNothingElse},  // checked before the host
      {std::string("tarvex:query/") + kId, kUnknown},
      {std::string("tarvex:/query/") + kId, kUnknown},
      {std::string("tarvex:///") + kId, kUnknown},
      {std::string("tarvex://Query/") + kId, kUnknown},
      {std::string("tarvex://QUERY/") + kId, kUnknown},
      {std::string("tarvex://queries/") + kId, kUnknown},
      {std::string("tarvex://%71uery/") + kId, kUnknown},
      {"tarvex://query", kBadQuery},
      {"tarvex://query/", kBadQuery},
      {query + "/", kBadQuery},
      {query + "/more", kBadQuery},
      {"tarvex://query/not-a-uuid", kBadQuery},
      {"tarvex://query/%30190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", kBadQuery},  // not decoded
      {std::string("tarvex://query/{") + kId + "}", kBadQuery},
      {std::string("tarvex://query/ ") + kId, kBadQuery},
      {"tarvex://databases", kBadTable},
      {"tarvex://databases/", kBadTable},
      {db, kBadTable},
      {db + "/tables", kBadTable},
      {db + "/tables/", kNotPlain},
      {db + "/views/t", kBadTable},
      {db + "/tables/t/u", kBadTable},
      {db + "/schemas/s/tables", kBadTable},
      {db + "/schemas/s/views/t", kBadTable},
      {db + "/tables/s/tables/t", kBadTable},
      {db + "/Tables/t", kBadTable},
      {db + "/tables/t/", kBadTable},
      {db + "/tables/%FF", kBadTable},
      {db + "/tables/%C3", kBadTable},
      {db + "/schemas/%ED%A0%80/tables/t", kBadTable},  // an encoded surrogate
      {"tarvex://databases/not-a-uuid/tables/t", kBadTable},
      {db + "/tables/..", kBadTable},
      {deeplink::table_url(kId, std::nullopt, ".."), kBadTable},
      {deeplink::table_url(kId, "s", "."), kBadTable},
      {db + "/tables/%0A", kNotPlain},
      {db + "/tables/a%09b", kNotPlain},
      {db + "/tables/a%E2%80%8Bb", kNotPlain},  // zero-width space (format)
      {db + "/tables/a%E2%80%A8b", kNotPlain},  // line separator
      {db + "/tables/a%C2%85b", kNotPlain},     // a C1 control
      {db + "/schemas//tables/t", kNotPlain},
      {db + "/schemas/%00/tables/t", kNotPlain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    auto read = deeplink::parse(c.link);
    ASSERT_FALSE(read.has_value());
    // The refusal is compared as a whole Error, against error::message built from the expected
    // text.
    EXPECT_EQ(read.error(), error::message(c.message));
  }
}

}  // namespace
}  // namespace tarvex
