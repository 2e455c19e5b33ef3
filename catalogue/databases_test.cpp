// PostgreSQL URL rules (which texts are PostgreSQL URLs with a host, and when
// two name the same target), the connection text handed to the client, and
// the stored SQLite details read back.
#include "catalogue/databases.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

constexpr const char* expected_url =
    "Expected a PostgreSQL URL with a host (postgres:// or postgresql://)";

TEST(ValidateUrl, AcceptsPostgresUrlsWithAHost) {
  const char* accepted[] = {
      "postgres://db.example.com/app",
      "postgresql://user:secret@db.example.com:6543/app",
      "POSTGRES://db.example.com/app",  // the parser lowers the scheme
      "PostgreSQL://db.example.com",
      "postgres://h/app?sslmode=require&application_name=x",
      "postgres://[::1]:5432/app",
      "postgres://h",
      "postgres://h/",
      "postgres://h/caf\xc3\xa9",
      "postgres://h/a b",  // an inner blank is not surrounding white space
  };
  for (const char* text : accepted) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(databases::validate_url(text).has_value());
  }
}

TEST(ValidateUrl, RefusesEverythingElseWithOneMessage) {
  const std::string refused[] = {
      "mysql://h/app",
      "http://h/app",
      "postgres:app",  // no host
      "postgres:/app",
      "postgres:///app",  // empty host
      "postgres://",
      "postgres://h/app#frag",
      "postgres://h/app#",  // even an empty fragment
      " postgres://h/app",
      "postgres://h/app ",
      "postgres://h/app\n",
      "postgres://h/a\npp",
      "postgres://h/a\tpp",
      "postgres://h/app\xc2\xa0",      // trailing no-break space
      "\xe2\x80\x83postgres://h/app",  // leading em space
      "postgres://h/a\xc2\x85pp",      // a C1 control
      std::string("postgres://h/a\0pp", 17),
      "postgres://h/\xff",  // not UTF-8
      "postgres://h:99999/app",
      "postgres://h:port/app",
      "postgres://[::1/app",
      "",
      "h/app",
  };
  for (const auto& text : refused) {
    SCOPED_TRACE(text);
    auto result = databases::validate_url(text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), error::message(expected_url));
  }
}

TEST(SameTarget, ComparesHostPortAndDatabaseOnly) {
  struct Case {
    const char* read;
    const char* write;
    bool same;
  };
  const Case cases[] = {
      {"postgres://r:1@h/app", "postgres://w:2@h/app", true},
      {"postgres://h/app", "postgresql://h:5432/app", true},
      {"postgres://h:5432/app", "postgres://h/app?sslmode=require", true},
      {"postgres://h/app", "postgres://h//app", true},  // leading slashes dropped
      {"postgres://[::1]/app", "postgres://[0:0::1]/app", true},
      {"postgres://h/app", "postgres://H/app", false},  // hosts as written
      {"postgres://h/app", "postgres://h:5433/app", false},
      {"postgres://h/app", "postgres://h/other", false},
      {"postgres://h/app", "postgres://h/app/", false},
      {"postgres://h/app", "postgres://g/app", false},
      {"postgres://h", "postgres://h/app", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.read) + " vs " + c.write);
    auto result = databases::same_target(c.read, c.write);
    EXPECT_EQ(result.has_value(), c.same);
    if (!c.same && !result) {
      EXPECT_EQ(result.error().message(),
                "The write connection string must name the same host, port, and database as the "
                "read one");
    }
  }
}

TEST(SameTarget, NamesWhichUrlDoesNotParse) {
  EXPECT_EQ(databases::same_target("not a url", "postgres://h/app").error().message(),
            "Invalid saved PostgreSQL connection string");
  EXPECT_EQ(databases::same_target("postgres://h/app", "not a url").error().message(),
            "Invalid PostgreSQL connection string");
}

TEST(ConnectionText, LowersTheSchemeOnly) {
  struct Case {
    const char* url;
    const char* text;
  };
  const Case cases[] = {
      {"POSTGRES://User:PW@Host/DB?App=X", "postgres://User:PW@Host/DB?App=X"},
      {"PostgreSQL://h/db", "postgresql://h/db"},
      {"postgres://h/db", "postgres://h/db"},
      {"host=H dbname=D", "host=H dbname=D"},  // no scheme: untouched
      {"host=H password=a:b", "host=H password=a:b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(databases::connection_text(c.url), c.text);
  }
}

TEST(SqliteDetails, WrittenCompactlyAndReadBack) {
  auto json = databases::sqlite_details_json(SqliteDetails{"/data/a \"b\".sqlite"});
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(*json, R"({"path":"/data/a \"b\".sqlite"})");
  EXPECT_EQ(databases::parse_sqlite_details(*json)->path, "/data/a \"b\".sqlite");
}

TEST(SqliteDetails, ReadingIgnoresOtherMembersAndRefusesABadPath) {
  struct Case {
    const char* json;
    const char* path;  // null: invalid
  };
  const Case cases[] = {
      {R"({"path":"/a"})", "/a"},
      {R"({"extra":1,"path":"/a","more":{"path":2}})", "/a"},
      {R"({"extra":1,"extra":2,"path":"/a"})", "/a"},
      {R"({"path":"/a","path":"/b"})", nullptr},  // repeated: neither wins
      {R"({"path":"/a","nested":{"x":1},"path":"/a"})", nullptr},
      {R"({})", nullptr},
      {R"({"path":1})", nullptr},
      {R"({"path":null})", nullptr},
      {R"(["/a"])", nullptr},
      {R"("/a")", nullptr},
      {R"({"path":"/a")", nullptr},
      {"not json", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto details = databases::parse_sqlite_details(c.json);
    if (c.path) {
      ASSERT_TRUE(details.has_value());
      EXPECT_EQ(details->path, c.path);
    } else {
      ASSERT_FALSE(details.has_value());
      EXPECT_EQ(details.error().message(), "Invalid saved SQLite connection details");
    }
  }
}

TEST(ParseName, TrimsWhiteSpaceAndRefusesUnsafeCharacters) {
  constexpr const char* refused =
      "Name must not be empty or contain control, invisible, or line-breaking characters";
  struct Case {
    const char* text;
    const char* name;  // nullptr: refused
  };
  const Case cases[] = {
      {"Sales", "Sales"},
      {"  Sales  ", "Sales"},
      {"Sales and  Ops", "Sales and  Ops"},
      {"\t\n Sales \r", "Sales"},
      {"\xc2\xa0\xe3\x80\x80Sales\xe2\x80\xa8", "Sales"},  // NBSP, ideographic space, U+2028
      {"\xc3\x89quipe \xe6\x95\xb0\xe6\x8d\xae", "\xc3\x89quipe \xe6\x95\xb0\xe6\x8d\xae"},
      {"", nullptr},
      {"   ", nullptr},
      {"\t", nullptr},
      {"Sa\tles", nullptr},
      {"Sa\nles", nullptr},
      {"Sa\xe2\x80\x8bles", nullptr},  // zero-width space (format)
      {"\xe2\x80\x8b", nullptr},       // only a zero-width space: not white space
      {"Sa\xe2\x80\xa8les", nullptr},  // line separator inside
      {"Sa\x7fles", nullptr},
      {"Sa\xffles", nullptr},  // not UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto name = databases::parse_name(c.text);
    if (c.name != nullptr) {
      ASSERT_TRUE(name.has_value());
      EXPECT_EQ(*name, c.name);
    } else {
      ASSERT_FALSE(name.has_value());
      EXPECT_EQ(name.error(), error::hide(refused));
    }
  }
}

}  // namespace
}  // namespace tarvex
