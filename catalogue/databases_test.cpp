// PostgreSQL URL rules (which texts are PostgreSQL URLs with a host, and when
// two name the same target), the connection text handed to the client, and
// the stored SQLite details read back.
#include "catalogue/databases.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

constexpr const char* kExpectedUrl =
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
    EXPECT_EQ(result.error(), error::message(kExpectedUrl));
  }
}

// Each spelling of a target, as the PostgreSQL client reads it: the query's
// parameters count as much as the path, and its defaults fill what a text
// leaves out.
TEST(SameTarget, ComparesWhereTheClientConnects) {
  enum class Verdict { Same, Differs, Unknown };
  struct Case {
    const char* read;
    const char* write;
    Verdict verdict;
  };
  using enum Verdict;
  const Case cases[] = {
      // user, password and the other parameters may differ
      {"postgres://r:1@h/app", "postgres://w:2@h/app", Same},
      {"postgres://h:5432/app", "postgres://h/app?sslmode=require&application_name=x", Same},
      // the client's defaults: port 5432, the database named after the user
      {"postgres://h/app", "postgresql://h:5432/app", Same},
      {"postgres://h/app", "postgres://h:05432/app", Same},
      {"postgres://h/app", "postgres://h/app?port=5432", Same},
      {"postgres://u@h", "postgres://u@h/u", Same},
      {"postgres://u@h", "postgres://h/u?user=u", Same},
      {"postgres://u@h", "postgres://h/u", Same},  // the users differ, the database not
      {"postgres://h", "postgres://h", Same},      // both from the same environment
      // the query's parameters override the path's
      {"postgres://h/app", "postgres://h/other?dbname=app", Same},
      {"postgres://h/app", "postgres://g/app?host=h", Same},
      {"postgres://h/app?hostaddr=10.0.0.1", "postgres://h/app?hostaddr=10.0.0.1", Same},
      // decoded and numeric spellings
      {"postgres://h/%61pp", "postgres://h/app", Same},
      {"postgres://[::1]/app", "postgres://[0:0::1]/app", Same},
      {"postgres://h/app", "postgres://h/app?hostaddr=&port=", Same},  // empty is not given

      {"postgres://h/app", "postgres://H/app", Differs},  // hosts as written
      {"postgres://h/app", "postgres://g/app", Differs},
      {"postgres://h/app", "postgres://h:5433/app", Differs},
      {"postgres://h/app", "postgres://h/other", Differs},
      {"postgres://h/app", "postgres://h/app/", Differs},
      {"postgres://h/app", "postgres://h//app", Differs},  // the database "/app"
      {"postgres://h", "postgres://h/app", Differs},
      {"postgres://h/app", "postgres://h/app?dbname=other", Differs},
      {"postgres://h/app", "postgres://h/app?host=other", Differs},
      {"postgres://h/app", "postgres://h/app?hostaddr=10.0.0.1", Differs},
      {"postgres://h/app", "postgres://h/app?port=5433", Differs},
      {"postgres://h/app", "postgres://h/app?host=", Differs},  // the client's own default
      {"postgres://r@h", "postgres://w@h", Differs},            // two users' databases
      {"postgres://u@h", "postgres://h", Differs},              // the environment user's database
      {"postgres://h/app", "postgres://h/app?host=/tmp", Differs},  // a socket folder

      {"postgres://h/app", "postgres://h/app?service=s", Unknown},
      {"postgres://h/app?service=s", "postgres://h/app?service=s", Unknown},
      {"postgres://h1,h2/app", "postgres://h1,h2/app", Unknown},
      {"postgres://h/app", "postgres://h/app?host=h,g", Unknown},
      {"postgres://h/app", "postgres://h/app?port=5432,5433", Unknown},
      {"postgres://h/app", "postgres://h/app?hostaddr=10.0.0.1,10.0.0.2", Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.read) + " vs " + c.write);
    for (const CredentialRole changed : {CredentialRole::Write, CredentialRole::Read}) {
      auto result = databases::same_target(c.read, c.write, changed);
      ASSERT_EQ(result.has_value(), c.verdict == Same) << (result ? "" : result.error().display());
      if (c.verdict == Differs) {
        EXPECT_EQ(result.error(),
                  error::message(changed == CredentialRole::Write
                                     ? "The write connection string must name the same host, "
                                       "port, and database as the read one"
                                     : "The read connection string must name the same host, "
                                       "port, and database as the write one; remove the write "
                                       "user first"));
      }
      if (c.verdict == Unknown) {
        EXPECT_EQ(result.error(),
                  error::message("The read and write connection strings must each name one host "
                                 "and no service, so that both reach the same database"));
      }
    }
  }
}

// The saved URL is the read one when the write user is set, and the other
// way round.
TEST(SameTarget, NamesWhichUrlDoesNotParse) {
  const char* saved = "Invalid saved PostgreSQL connection string";
  const char* given = "Invalid PostgreSQL connection string";
  for (const char* bad : {"not a url", "postgres://h/app?bogus_option=1"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(databases::same_target(bad, "postgres://h/app").error().message(), saved);
    EXPECT_EQ(databases::same_target("postgres://h/app", bad).error().message(), given);
    EXPECT_EQ(
        databases::same_target(bad, "postgres://h/app", CredentialRole::Read).error().message(),
        given);
    EXPECT_EQ(
        databases::same_target("postgres://h/app", bad, CredentialRole::Read).error().message(),
        saved);
  }
}

// What every connection would refuse is refused when the URL is given, with
// the text each connection gives.
TEST(ValidateUrl, RefusesWhatTheClientRefusesAsEveryUseDoes) {
  const char* refused[] = {
      "postgres://u:pw%zz@h/db",
      "postgres://h/db?sslmode=bogus",
      "postgres://h/db?sslmode=allow",  // no weaker TLS than the rules allow
      "postgres://h/db?bogus_option=1",
      "postgres://h/db?application_name=%zz",
      "postgres://h/db?connect_timeout=soon",
      "postgres://h/db?port",  // a parameter without a value
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    auto result = databases::validate_url(text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), error::message("Invalid PostgreSQL connection string"));
  }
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
  constexpr const char* kRefused =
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
      EXPECT_EQ(name.error(), error::hide(kRefused));
    }
  }
}

}  // namespace
}  // namespace tarvex
