/*
 * Checks each diagnosis entry point against an expected problem, position, message and hint, then
 * checks the internal helpers directly. Expected values are built with small helpers that mirror
 * the diagnosis types: v gives the visible form, at a position, and syntax and column a problem.
 * Each Case pairs a computed Diagnosis with its expectation, and check compares the four parts
 * under a trace naming the case. The positions in the tables are worked out by hand from the byte,
 * scalar and UTF-16 counts of the sample statements.
 */
#include "engine/diagnosis.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/diagnosis_internal.h"

namespace tarvex {
namespace {

// Applies the same visible-form conversion as the code under test, so plain expected strings
// compare equal.
EscapedText v(std::string_view text) { return escape::visible(text); }

std::optional<SqlPosition> at(std::uint32_t line, std::uint32_t column, std::uint32_t start,
                              std::uint32_t length) {
  return SqlPosition{line, column, start, length};
}

Problem syntax(std::optional<std::string_view> near, bool keyword) {
  problem::Syntax s;
  if (near) s.near = v(*near);
  s.keyword = keyword;
  return s;
}

// The table defaults to absent, matching an unqualified column name.
Problem column(std::string_view name, std::optional<std::string_view> table = std::nullopt) {
  problem::UnknownColumn c{v(name), std::nullopt};
  if (table) c.table = v(*table);
  return c;
}

// hint defaults to absent, so cases without a hint can leave it out.
struct Case {
  std::string name;
  Diagnosis got;
  Problem problem;
  std::optional<SqlPosition> position;
  std::string message;
  std::optional<std::string> hint = std::nullopt;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.problem, c.problem);
    EXPECT_EQ(c.got.position, c.position);
    EXPECT_EQ(c.got.message, v(c.message));
    // An expected hint is converted to visible form only when present, so a missing hint must stay
    // missing in the result.
    EXPECT_EQ(c.got.hint, c.hint ? std::optional(v(*c.hint)) : std::nullopt);
  }
}

TEST(Diagnosis, FromSqlite) {
  // The four-byte character is one scalar and two UTF-16 units, so offsets after it differ in all
  // three counts.
  const std::string emoji = "SELECT '\xF0\x9F\x98\x80', nme\nFROM t";
  // Byte 15 of the four-byte-character text follows SELECT ' (8 bytes), that character (4) and the
  // quote, comma and space (3). So 12 scalars precede nme, giving column 13, and start is 8 + 2 +
  // 3 = 13. Byte 9 falls inside the character, so the offset is dropped and the first use of nme
  // gives the same place. With no word there is no position at all. An offset equal to the text
  // size places a zero-length mark just past the end.
  check({
      {"column with offset", diagnosis::sqlite("no such column: nme", 7, "SELECT nme FROM users"),
       column("nme"), at(1, 8, 7, 3), "no such column: nme"},
      {"table found by first use",
       diagnosis::sqlite("no such table: user_s", -1, "SELECT * FROM user_s"),
       problem::UnknownTable{v("user_s")}, at(1, 15, 14, 6), "no such table: user_s"},
      {"qualified column",
       diagnosis::sqlite("no such column: u.nme", -1, "SELECT u.nme FROM users u"),
       column("nme", "u"), at(1, 10, 9, 3), "no such column: u.nme"},
      {"emoji counts two UTF-16 units", diagnosis::sqlite("no such column: nme", 15, emoji),
       column("nme"), at(1, 13, 13, 3), "no such column: nme"},
      {"incomplete input without offset", diagnosis::sqlite("incomplete input", -1, "SELECT ("),
       syntax(std::nullopt, false), std::nullopt, "incomplete input"},
      {"incomplete input with offset", diagnosis::sqlite("incomplete input", 8, "SELECT ("),
       syntax(std::nullopt, false), at(1, 9, 8, 0), "incomplete input"},
      {"near word", diagnosis::sqlite("near \"FORM\": syntax error", 9, "SELECT * FORM t"),
       syntax("FORM", false), at(1, 10, 9, 4), "near \"FORM\": syntax error"},
      {"near keyword found by first use",
       diagnosis::sqlite("near \"FROM\": syntax error", -1, "SELECT a, FROM t"),
       syntax("FROM", true), at(1, 11, 10, 4), "near \"FROM\": syntax error"},
      {"near without closing", diagnosis::sqlite("near \"FROM: syntax error", -1, "SELECT FROM"),
       syntax(std::nullopt, false), std::nullopt, "near \"FROM: syntax error"},
      {"offset inside a character, word searched",
       diagnosis::sqlite("no such column: nme", 9, emoji), column("nme"), at(1, 13, 13, 3),
       "no such column: nme"},
      {"offset inside a character, no word", diagnosis::sqlite("database is locked", 9, emoji),
       problem::Other{}, std::nullopt, "database is locked"},
      {"offset beyond the text", diagnosis::sqlite("oops", 99, "SELECT 1"), problem::Other{},
       std::nullopt, "oops"},
      {"offset at the end", diagnosis::sqlite("oops", 8, "SELECT 1"), problem::Other{},
       at(1, 9, 8, 0), "oops"},
      {"message in visible form", diagnosis::sqlite("bad\x01thing", -1, "x"), problem::Other{},
       std::nullopt, "bad\x01thing"},
  });
}

TEST(Diagnosis, FromPostgres) {
  check({
      {"syntax near keyword",
       diagnosis::postgres("42601", "syntax error at or near \"FROM\"", std::nullopt, 11,
                           "SELECT a, FROM t"),
       syntax("FROM", true), at(1, 11, 10, 4), "syntax error at or near \"FROM\""},
      {"syntax at end of input",
       diagnosis::postgres("42601", "syntax error at end of input", std::nullopt, 9, "SELECT ("),
       syntax(std::nullopt, false), at(1, 9, 8, 0), "syntax error at end of input"},
      {"column without quotes",
       diagnosis::postgres("42703", "column does not exist", std::nullopt, std::nullopt,
                           "SELECT x"),
       problem::Other{}, std::nullopt, "column does not exist"},
      {"qualified column with hint",
       diagnosis::postgres("42703", "column \"u.nme\" does not exist",
                           std::string_view("Perhaps you meant \"u.name\"."), 8,
                           "SELECT u.nme FROM users u"),
       column("nme", "u"), at(1, 8, 7, 1), "column \"u.nme\" does not exist",
       "Perhaps you meant \"u.name\"."},
      {"table found by first use",
       diagnosis::postgres("42P01", "relation \"users\" does not exist", std::nullopt, std::nullopt,
                           "SELECT * FROM\n  users"),
       problem::UnknownTable{v("users")}, at(2, 3, 16, 5), "relation \"users\" does not exist"},
      {"table without quotes",
       diagnosis::postgres("42P01", "relation does not exist", std::nullopt, std::nullopt, "x"),
       problem::Other{}, std::nullopt, "relation does not exist"},
      {"position 0 is absent",
       diagnosis::postgres("22012", "division by zero", std::nullopt, 0, "SELECT 1/0"),
       problem::Other{}, std::nullopt, "division by zero"},
  });
}

TEST(Diagnosis, FromParser) {
  using K = ParserFailure::Kind;
  const std::string sql = "SELECT 1\nFROM";
  // é takes two bytes but is one scalar and one UTF-16 unit. The parser's byte 13 for FROM
  // therefore becomes column 13 and start 12, and byte 9 lies inside é.
  const std::string utf8 = "SELECT 'é', FROM";
  // The quoted found token is searched as 1, but a number token is not a word, so there is no
  // position. An empty message with no token still gives a Syntax problem.
  check({
      {"place without word",
       diagnosis::parser({K::Parser, "Expected: an expression", std::nullopt, 11}, sql),
       syntax(std::nullopt, false), at(2, 3, 11, 1), "Expected: an expression"},
      {"found word with place",
       diagnosis::parser({K::Parser, "Expected: end of statement, found: FROM", "FROM", 9}, sql),
       syntax("FROM", true), at(2, 1, 9, 4), "Expected: end of statement, found: FROM"},
      {"byte offset after a two-byte character",
       diagnosis::parser({K::Parser, "Expected: an expression, found: FROM", "FROM", 13}, utf8),
       syntax("FROM", true), at(1, 13, 12, 4), "Expected: an expression, found: FROM"},
      {"found EOF",
       diagnosis::parser(
           {K::Parser, "Expected: a table name, found: EOF", std::nullopt, std::nullopt}, sql),
       syntax(std::nullopt, false), std::nullopt, "Expected: a table name, found: EOF"},
      {"quoted word searched",
       diagnosis::parser({K::Parser, "Expected: something, found: \"1\"", "\"1\"", std::nullopt},
                         sql),
       syntax("1", false), std::nullopt, "Expected: something, found: \"1\""},
      {"recursion limit",
       diagnosis::parser({K::RecursionLimit, "", std::nullopt, std::nullopt}, sql),
       syntax(std::nullopt, false), std::nullopt, ""},
      {"tokenizer failure without place",
       diagnosis::parser({K::Tokenizer, "Unterminated string literal", std::nullopt, std::nullopt},
                         sql),
       syntax(std::nullopt, false), std::nullopt, "Unterminated string literal"},
      {"inside a character", diagnosis::parser({K::Parser, "Bad", std::nullopt, 9}, utf8),
       syntax(std::nullopt, false), std::nullopt, "Bad"},
      {"beyond the text", diagnosis::parser({K::Parser, "Bad", std::nullopt, 99}, sql),
       syntax(std::nullopt, false), std::nullopt, "Bad"},
      {"at the end", diagnosis::parser({K::Parser, "Bad", std::nullopt, 13}, sql),
       syntax(std::nullopt, false), at(2, 5, 13, 0), "Bad"},
  });
}

TEST(Diagnosis, Position) {
  struct P {
    std::string sql;
    std::uint64_t offset;
    std::optional<std::string_view> word;
    std::optional<SqlPosition> want;
  };
  const P cases[] = {
      {"abc", 3, std::nullopt, at(1, 4, 3, 0)},
      {"abc", 4, std::nullopt, std::nullopt},
      {"a\r\nb", 3, std::nullopt, at(2, 1, 3, 1)},
      {"a\r\nb", 2, std::nullopt, at(1, 3, 2, 1)},
      {"x \xF0\x9F\x98\x80y", 2, std::nullopt, at(1, 3, 2, 2)},
      // Characters match one to one: ß is not "SS", so only one unit is lit.
      {"SELECT Straße", 7, "STRASSE", at(1, 8, 7, 1)},
      {"SELECT STRASSE", 7, "straße", at(1, 8, 7, 1)},
      {"SELECT ÉTÉ", 7, "été", at(1, 8, 7, 3)},
      {"select FROM", 7, "from", at(1, 8, 7, 4)},
      {"select fro", 7, "from", at(1, 8, 7, 1)},
  };
  for (const P& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(diagnosis::position(c.sql, c.offset, c.word), c.want);
  }
}

TEST(Diagnosis, Helpers) {
  EXPECT_EQ(diagnosis::character_at("SELECT 1\nFROM", 2, 3), 11u);
  EXPECT_EQ(diagnosis::character_at("é\nx", 2, 1), 2u);
  EXPECT_EQ(diagnosis::character_at("x", 0, 1), std::nullopt);
  EXPECT_EQ(diagnosis::character_at("x", 1, 0), std::nullopt);
  // Column 5 of a one-character text still gives 4. The largest column is accepted because offset
  // 0 leaves room to add the maximum minus 1.
  EXPECT_EQ(diagnosis::character_at("x", 1, 5), 4u);  // not checked against the text
  EXPECT_EQ(diagnosis::character_at("x", 1, std::numeric_limits<std::uint64_t>::max()),
            std::numeric_limits<std::uint64_t>::max() - 1);

  // Words only: never strings, numbers or the parts of a qualified name;
  // quoted words match by their value; a failed tokenization finds nothing.
  EXPECT_EQ(diagnosis::first_use("SELECT 'users', 2 users FROM users", "USERS"), 18u);
  // The qualified name is split into separate word tokens, so no single word equals s.users.
  EXPECT_EQ(diagnosis::first_use("SELECT s.users FROM s.users", "s.users"), std::nullopt);
  EXPECT_EQ(diagnosis::first_use("SELECT \"Users\" FROM t", "users"), 7u);
  EXPECT_EQ(diagnosis::first_use("SELECT 1 FROM t", "1"), std::nullopt);
  // é is two bytes but one scalar, so users at byte 11 is offset 10. Text ending in an
  // unterminated string finds nothing, even though users comes first.
  EXPECT_EQ(diagnosis::first_use("SELECT é, users", "users"), 10u);
  EXPECT_EQ(diagnosis::first_use("SELECT users, 'open", "users"), std::nullopt);
  // The expected 20 holds only if the dollar-quoted string and the ?1 placeholder tokenize in the
  // generic dialect. All characters before users are single-byte.
  EXPECT_EQ(diagnosis::first_use("SELECT\n  $$x$$, ?1, users", "users"), 20u);

  EXPECT_TRUE(diagnosis::starts_with_ignoring_case("SELECT x", "select"));
  // Non-ASCII letters are compared through their lower case, so É matches é. An empty prefix
  // always matches because the loop never runs.
  EXPECT_TRUE(diagnosis::starts_with_ignoring_case("ÉTÉ", "été"));
  EXPECT_TRUE(diagnosis::starts_with_ignoring_case("abc", ""));
  EXPECT_FALSE(diagnosis::starts_with_ignoring_case("ab", "abc"));
  EXPECT_FALSE(diagnosis::starts_with_ignoring_case("abd", "abc"));

  // Upper-casing happens before the lookup, so ſ becomes S and ſelect is found as SELECT.
  for (const char* word : {"select", "Name", "user", "type", "value", "ſelect", "pragma"}) {
    EXPECT_TRUE(diagnosis::is_keyword(word)) << word;
  }
  // Neither SQLite nor PostgreSQL 15 treats these as keywords.
  for (const char* word : {"id", "status", "nme", "", "sel ect", "\xff"}) {
    EXPECT_FALSE(diagnosis::is_keyword(word)) << word;
  }

  EXPECT_EQ(diagnosis::unquoted("  \"FROM\" "), "FROM");
  EXPECT_EQ(diagnosis::unquoted("'a'"), "a");
  EXPECT_EQ(diagnosis::unquoted("`a`"), "a");
  // Only the outer pair of quotes is stripped, so doubled quotes keep one pair. A lone quote or a
  // mismatched pair stays unchanged.
  EXPECT_EQ(diagnosis::unquoted("\"\"a\"\""), "\"a\"");
  EXPECT_EQ(diagnosis::unquoted("\""), "\"");
  EXPECT_EQ(diagnosis::unquoted("'a\""), "'a\"");

  // Only the first quoted text counts. An empty pair gives an empty string, and a single quote
  // gives nothing.
  EXPECT_EQ(diagnosis::between_quotes("relation \"s.t\" does \"x\""), "s.t");
  EXPECT_EQ(diagnosis::between_quotes("a \"\" b"), "");
  EXPECT_EQ(diagnosis::between_quotes("a \" b"), std::nullopt);
}

}  // namespace
}  // namespace tarvex
