// Application links: what is written for queries and tables, that every
// written link reads back to what was written, and every way a link from
// outside is refused.
#include "catalogue/deeplink.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

constexpr const char* id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* not_a_link = "Not a Tarvex link";
constexpr const char* nothing_else = "A Tarvex link carries an identifier and nothing else";
constexpr const char* unknown = "Unknown Tarvex link";
constexpr const char* bad_query = "A query link must name one query identifier";
constexpr const char* bad_table = "A table link must name one database identifier and one table";
constexpr const char* not_plain = "A table link must name a table plainly";

Deeplink table(std::string db, std::optional<std::string> schema, std::string name) {
  return Deeplink{Deeplink::Table{std::move(db), std::move(schema), std::move(name)}};
}

TEST(DeeplinkWrite, QueryLinkIsThePrefixAndTheId) {
  EXPECT_EQ(deeplink::query_url(id), std::string("tarvex://query/") + id);
}

TEST(DeeplinkWrite, TableLinksEncodeEachSegment) {
  struct Case {
    std::optional<std::string> schema;
    std::string table;
    std::string tail;  // after "tarvex://databases/<id>"
  };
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(deeplink::table_url(id, c.schema, c.table),
              std::string("tarvex://databases/") + id + c.tail);
  }
}

TEST(DeeplinkRead, WrittenLinksReadBack) {
  EXPECT_EQ(deeplink::parse(deeplink::query_url(id)).value(), Deeplink{Deeplink::Query{id}});
  struct Case {
    std::optional<std::string> schema;
    std::string table;
  };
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
    const std::string link = deeplink::table_url(id, c.schema, c.table);
    auto read = deeplink::parse(link);
    ASSERT_TRUE(read.has_value()) << link << ": " << read.error().display();
    EXPECT_EQ(*read, table(id, c.schema, c.table));
  }
}

TEST(DeeplinkRead, AcceptsWhatTheUrlRulesAllow) {
  struct Case {
    std::string link;
    Deeplink expected;
  };
  const std::string upper = "0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B";
  const std::string simple = "0190a1b2c3d47e5f8a9b0c1d2e3f4a5b";
  const Case cases[] = {
      {std::string("TARVEX://query/") + id, Deeplink{Deeplink::Query{id}}},
      {std::string("tarvex://query//") + id, Deeplink{Deeplink::Query{id}}},
      {"tarvex://query/" + upper, Deeplink{Deeplink::Query{upper}}},  // kept as written
      {"tarvex://query/" + simple, Deeplink{Deeplink::Query{simple}}},
      {std::string("tarvex://query/x/../") + id, Deeplink{Deeplink::Query{id}}},
      {std::string("tarvex://databases/") + id + "/%74ables/t", table(id, std::nullopt, "t")},
      {std::string("tarvex://databases/") + id + "/tables/x/../t", table(id, std::nullopt, "t")},
      {std::string("tarvex://databases/") + id + "/tables/a%2fb", table(id, std::nullopt, "a/b")},
      {"tarvex://databases/" + upper + "/tables/t", table(upper, std::nullopt, "t")},
      {"tarvex://databases/" + simple + "/schemas/s/tables/t", table(simple, "s", "t")},
      {std::string("tarvex://databases/") + id + "/tables/a b", table(id, std::nullopt, "a b")},
      // Unlike a query id, a table link's parts are read decoded.
      {"tarvex://databases/%30190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b/tables/t",
       table(id, std::nullopt, "t")},
      // The authority's user and port are no part of what a link names.
      {std::string("tarvex://user@query:1/") + id, Deeplink{Deeplink::Query{id}}},
  };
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
  const std::string db = std::string("tarvex://databases/") + id;
  const std::string query = std::string("tarvex://query/") + id;
  const Case cases[] = {
      {"", not_a_link},
      {"not a link", not_a_link},
      {"tarvex", not_a_link},
      {"http://query/x", not_a_link},
      {std::string("tarvexx://query/") + id, not_a_link},
      {std::string("other://query/") + id, not_a_link},
      {"tarvex://query:99999/x", not_a_link},
      {"tarvex://[::1/x", not_a_link},
      {"tarvex://query/\xff", not_a_link},
      {query + "?", nothing_else},
      {query + "?x=1", nothing_else},
      {query + "#", nothing_else},
      {query + "#top", nothing_else},
      {db + "/tables/t?x", nothing_else},
      {"tarvex://Query/x?", nothing_else},  // checked before the host
      {std::string("tarvex:query/") + id, unknown},
      {std::string("tarvex:/query/") + id, unknown},
      {std::string("tarvex:///") + id, unknown},
      {std::string("tarvex://Query/") + id, unknown},
      {std::string("tarvex://QUERY/") + id, unknown},
      {std::string("tarvex://queries/") + id, unknown},
      {std::string("tarvex://%71uery/") + id, unknown},
      {"tarvex://query", bad_query},
      {"tarvex://query/", bad_query},
      {query + "/", bad_query},
      {query + "/more", bad_query},
      {"tarvex://query/not-a-uuid", bad_query},
      {"tarvex://query/%30190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", bad_query},  // not decoded
      {std::string("tarvex://query/{") + id + "}", bad_query},
      {std::string("tarvex://query/ ") + id, bad_query},
      {"tarvex://databases", bad_table},
      {"tarvex://databases/", bad_table},
      {db, bad_table},
      {db + "/tables", bad_table},
      {db + "/tables/", not_plain},
      {db + "/views/t", bad_table},
      {db + "/tables/t/u", bad_table},
      {db + "/schemas/s/tables", bad_table},
      {db + "/schemas/s/views/t", bad_table},
      {db + "/tables/s/tables/t", bad_table},
      {db + "/Tables/t", bad_table},
      {db + "/tables/t/", bad_table},
      {db + "/tables/%FF", bad_table},
      {db + "/tables/%C3", bad_table},
      {db + "/schemas/%ED%A0%80/tables/t", bad_table},  // an encoded surrogate
      {"tarvex://databases/not-a-uuid/tables/t", bad_table},
      {db + "/tables/..", bad_table},
      {deeplink::table_url(id, std::nullopt, ".."), bad_table},
      {deeplink::table_url(id, "s", "."), bad_table},
      {db + "/tables/%0A", not_plain},
      {db + "/tables/a%09b", not_plain},
      {db + "/tables/a%E2%80%8Bb", not_plain},  // zero-width space (format)
      {db + "/tables/a%E2%80%A8b", not_plain},  // line separator
      {db + "/tables/a%C2%85b", not_plain},     // a C1 control
      {db + "/schemas//tables/t", not_plain},
      {db + "/schemas/%00/tables/t", not_plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    auto read = deeplink::parse(c.link);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), error::message(c.message));
  }
}

}  // namespace
}  // namespace tarvex
