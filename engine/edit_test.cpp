/*
 * Tests the sort and page edits through query_shape and apply_edit, and the internal parse and
 * number, mostly as tables of cases. Each case gives a text, its dialect and either the expected
 * shape or the expected edited text or error message. describe turns a shape into a string so a
 * failed comparison shows which part differs, and check runs one edit and compares either the new
 * text or the refusal, which must carry no detail or diagnosis. Later tests chain edits so each
 * output is read back as the next input, and prepare edited texts in an in-memory SQLite database,
 * also comparing edits from a checked statement's tree with those from the text.
 */
#include "engine/edit.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/edit_internal.h"
#include "engine/statement.h"

namespace tarvex::edit {
namespace {

// Short names keep the case tables on one line each.
constexpr SqlDialect kSqlite = SqlDialect::Sqlite;
constexpr SqlDialect kPostgres = SqlDialect::Postgres;

// The same wordings as the edit code's messages, written out again because those live in an
// anonymous namespace there; the check compares them exactly.
constexpr const char* kNotOne = "Only one statement at a time can be changed";
constexpr const char* kNotQuery = "Only a query that returns rows can be sorted";
constexpr const char* kNotPageable =
    "Only a query whose LIMIT and OFFSET are plain numbers, or absent, can be paged";
constexpr const char* kNoNext = "There is no page after this one";
constexpr const char* kNoPrevious = "There is no page before the first one";

// Columns are 0-based, so "ORDER BY 1 ASC" in a case table reads back as asc(0).
std::optional<ColumnSort> asc(std::uint32_t column) {
  return ColumnSort{column, SortDirection::Ascending};
}
std::optional<ColumnSort> desc(std::uint32_t column) {
  return ColumnSort{column, SortDirection::Descending};
}
std::optional<Page> page(std::uint64_t limit, std::uint64_t offset) { return Page{limit, offset}; }
QueryShape editable(std::optional<ColumnSort> sort, std::optional<Page> page) {
  return QueryShape{true, sort, page};
}

// Gives strings such as "editable sort 1DESC page 100+0"; comparing these instead of QueryShape
// values makes a failure print both shapes readably.
std::string describe(const QueryShape& shape) {
  std::string out = shape.editable ? "editable" : "not editable";
  if (shape.sort) {
    out +=
        " sort " + std::to_string(shape.sort->column) + std::string(as_sql(shape.sort->direction));
  }
  if (shape.page) {
    out += " page " + std::to_string(shape.page->limit) + "+" + std::to_string(shape.page->offset);
  }
  return out;
}

TEST(EditShape, WhatATextAllows) {
  struct Case {
    std::string sql;
    SqlDialect dialect;
    QueryShape shape;
  };
  // Notable cases: 4294967295 is the largest position accepted and 4294967296 gives no sort; an
  // ORDER BY inside a subquery, an aggregate call or a dollar-quoted string is not the query's
  // own; "LIMIT 10, 20" has no page on SQLite and, failing to parse on PostgreSQL, the default
  // shape there.
  const Case cases[] = {
      {"SELECT * FROM t", kSqlite, editable(std::nullopt, page(100, 0))},
      {"SELECT * FROM t ORDER BY 2 DESC", kSqlite, editable(desc(1), page(100, 0))},
      {"select * from t order by 1 asc;", kPostgres, editable(asc(0), page(100, 0))},
      {"SELECT * FROM t ORDER BY 1 DESC NULLS LAST", kPostgres, editable(desc(0), page(100, 0))},
      {"SELECT * FROM t ORDER BY 4294967295 ASC", kSqlite,
       editable(asc(4294967294u), page(100, 0))},
      // Sorts this module cannot express.
      {"SELECT a, b FROM t ORDER BY b DESC LIMIT 10", kSqlite, editable(std::nullopt, page(10, 0))},
      {"SELECT * FROM t ORDER BY 2", kSqlite, editable(std::nullopt, page(100, 0))},
      {"SELECT * FROM t ORDER BY 1 ASC, 2 DESC", kSqlite, editable(std::nullopt, page(100, 0))},
      {"SELECT * FROM t ORDER BY 0 ASC", kSqlite, editable(std::nullopt, page(100, 0))},
      {"SELECT * FROM t ORDER BY 4294967296 ASC", kSqlite, editable(std::nullopt, page(100, 0))},
      {"SELECT * FROM t ORDER BY -1 ASC", kSqlite, editable(std::nullopt, page(100, 0))},
      {"SELECT * FROM t ORDER BY 1.0 ASC", kSqlite, editable(std::nullopt, page(100, 0))},
      {"SELECT * FROM t ORDER BY 1e0 ASC", kPostgres, editable(std::nullopt, page(100, 0))},
      {"SELECT * FROM t ORDER BY 0x1 ASC", kSqlite, editable(std::nullopt, page(100, 0))},
      {"SELECT * FROM t ORDER BY ? ASC", kSqlite, editable(std::nullopt, page(100, 0))},
      {"SELECT * FROM t ORDER BY 1 USING <", kPostgres, editable(std::nullopt, page(100, 0))},
      {"SELECT * FROM (SELECT * FROM t ORDER BY 1 ASC LIMIT 5) s", kSqlite,
       editable(std::nullopt, page(100, 0))},
      // Pages.
      {"SELECT * FROM t LIMIT 50 OFFSET 100", kSqlite, editable(std::nullopt, page(50, 100))},
      {"SELECT * FROM t OFFSET 20", kPostgres, editable(std::nullopt, page(100, 20))},
      {"SELECT * FROM t OFFSET 20 LIMIT 5", kPostgres, editable(std::nullopt, page(5, 20))},
      {"SELECT * FROM t LIMIT ALL", kPostgres, editable(std::nullopt, page(100, 0))},
      {"SELECT * FROM t LIMIT 18446744073709551615", kSqlite,
       editable(std::nullopt, page(18446744073709551615u, 0))},
      {"SELECT * FROM t LIMIT 18446744073709551616", kSqlite, editable(std::nullopt, std::nullopt)},
      {"SELECT * FROM t LIMIT 0", kSqlite, editable(std::nullopt, std::nullopt)},
      {"SELECT * FROM t LIMIT -1", kSqlite, editable(std::nullopt, std::nullopt)},
      {"SELECT * FROM t LIMIT ?", kSqlite, editable(std::nullopt, std::nullopt)},
      {"SELECT * FROM t LIMIT $1", kPostgres, editable(std::nullopt, std::nullopt)},
      {"SELECT * FROM t LIMIT 10 OFFSET :skip", kSqlite, editable(std::nullopt, std::nullopt)},
      {"SELECT * FROM t LIMIT 5 + 5", kSqlite, editable(std::nullopt, std::nullopt)},
      {"SELECT * FROM t LIMIT 10, 20", kSqlite, editable(std::nullopt, std::nullopt)},
      {"SELECT * FROM t FETCH FIRST 3 ROWS ONLY", kPostgres, editable(std::nullopt, std::nullopt)},
      // Digit separators, ORDER BY inside a call and comparisons in BETWEEN.
      {"SELECT 1_000 AS n FROM t ORDER BY 1_0 DESC LIMIT 1_0 OFFSET 2_0", kSqlite,
       editable(desc(9), page(10, 20))},
      {"SELECT 1_000 AS n LIMIT 1_000", kPostgres, editable(std::nullopt, page(1000, 0))},
      {"SELECT 0x1F AS n LIMIT 0x10", kPostgres, editable(std::nullopt, std::nullopt)},
      {"SELECT group_concat(a ORDER BY a DESC) FROM t", kSqlite,
       editable(std::nullopt, page(100, 0))},
      {"SELECT string_agg(a, ',' ORDER BY a) FROM t ORDER BY 1 ASC", kSqlite,
       editable(asc(0), page(100, 0))},
      {"SELECT * FROM t WHERE a BETWEEN 0 = 1 AND 2 ORDER BY 1 ASC LIMIT 5", kSqlite,
       editable(asc(0), page(5, 0))},
      {"SELECT 1 BETWEEN 0 < 1 AND 2 ORDER BY 1 DESC", kPostgres, editable(desc(0), page(100, 0))},
      // Every kind of query.
      // SQLite takes no ORDER BY or LIMIT after VALUES; PostgreSQL does.
      {"VALUES (1), (2)", kSqlite, QueryShape{}},
      {"SELECT 1 UNION VALUES (2)", kSqlite, QueryShape{}},
      {"VALUES (1) UNION SELECT 2", kSqlite, editable(std::nullopt, page(100, 0))},
      {"VALUES (1), (2)", kPostgres, editable(std::nullopt, page(100, 0))},
      {"TABLE t", kPostgres, editable(std::nullopt, page(100, 0))},
      {"WITH x AS (SELECT 1) SELECT * FROM x ORDER BY 1 DESC", kSqlite,
       editable(desc(0), page(100, 0))},
      {"SELECT 1 UNION SELECT 2 ORDER BY 1 DESC LIMIT 1", kPostgres, editable(desc(0), page(1, 0))},
      // Text the tokenizer keeps out of the code.
      {"SELECT $$ ORDER BY 1 ASC LIMIT 3 $$", kPostgres, editable(std::nullopt, page(100, 0))},
      {"SELECT [order] FROM t /* LIMIT 3 */ ORDER BY 1 ASC", kSqlite,
       editable(asc(0), page(100, 0))},
      {"SELECT 1 /* a /* LIMIT 3 */ ORDER BY 1 ASC */", kPostgres,
       editable(std::nullopt, page(100, 0))},
      {"SELECT *\r\nFROM t\r\nORDER BY 1 ASC\r\nLIMIT 20 OFFSET 40\r\n", kSqlite,
       editable(asc(0), page(20, 40))},
      {"SELECT 'Grüße', \"名前\" FROM t ORDER BY 2 DESC", kPostgres,
       editable(desc(1), page(100, 0))},
      {"SELECT * FROM t LIMIT 5 -- five", kSqlite, editable(std::nullopt, page(5, 0))},
      // Not one query: the default shape.
      {"", kSqlite, QueryShape{}},
      {"-- only a comment", kPostgres, QueryShape{}},
      {";", kSqlite, QueryShape{}},
      {"SELECT 1; SELECT 2", kSqlite, QueryShape{}},
      {"EXPLAIN SELECT 1", kSqlite, QueryShape{}},
      {"SHOW ALL", kPostgres, QueryShape{}},
      {"DELETE FROM t", kSqlite, QueryShape{}},
      {"PRAGMA user_version", kSqlite, QueryShape{}},
      {"SELEC * FROM t", kSqlite, QueryShape{}},
      {"SELECT 'unterminated", kPostgres, QueryShape{}},
      {"SELECT * FROM t LIMIT 10, 20", kPostgres, QueryShape{}},
  };
  // The trace puts the SQL of the failing case into the failure message, since every case shares
  // one loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(describe(query_shape(c.sql, c.dialect)), describe(c.shape));
  }
}

// Deep nesting stops at the parser's limit instead of the stack: the shape
// is simply not editable.
TEST(EditShape, NeverFailsOnDeepNesting) {
  // 100000 parentheses, and below 5000 nested subqueries, must end in an ordinary refusal rather
  // than a crash from recursion.
  const std::string deep = "SELECT " + std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_EQ(query_shape(deep, kPostgres), QueryShape{});
  const std::string subqueries = [] {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "SELECT * FROM (";
    s += "SELECT 1";
    for (int i = 0; i < 5000; ++i) s += ")";
    return s;
  }();
  EXPECT_EQ(query_shape(subqueries, kSqlite), QueryShape{});
  // apply_edit passes on the parser's explanation, so its display names the nesting limit.
  const auto refused = apply_edit(deep, kSqlite, NextPage{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(),
            "Could not parse the SQL statement: The statement nests too deeply");
}

// expected is the new text when fails is false and the error's message when it is true.
struct EditCase {
  std::string sql;
  SqlDialect dialect;
  QueryEdit edit;
  std::string expected;  // the new text, or the error's message
  bool fails = false;
};

std::string name(const QueryEdit& edit) {
  // Indexed by the variant's index, so this order must stay that of QueryEdit's alternatives.
  constexpr const char* kNames[] = {"SortBy", "Unsorted", "NextPage", "PreviousPage"};
  return kNames[edit.index()];
}

void check(const EditCase& c) {
  SCOPED_TRACE(c.sql + " / " + name(c.edit));
  const std::expected<std::string, Error> out = apply_edit(c.sql, c.dialect, c.edit);
  if (c.fails) {
    // When an edit that should fail succeeds, the produced text is printed.
    ASSERT_FALSE(out.has_value()) << *out;
    EXPECT_EQ(out.error().message(), c.expected);
    // Refusals of edits are plain messages: they carry neither detail nor diagnosis, unlike parse
    // failures.
    EXPECT_FALSE(out.error().detail().has_value());
    EXPECT_FALSE(out.error().diagnosis().has_value());
  } else {
    ASSERT_TRUE(out.has_value()) << out.error().display();
    EXPECT_EQ(*out, c.expected);
  }
}

// A new ORDER BY goes right after the body's last token, so a trailing comment or semicolon stays
// after it; Unsorted on a text with no ORDER BY returns the text unchanged, and the rewritten sort
// always has an explicit direction.
TEST(EditApply, SortEdits) {
  const EditCase cases[] = {
      {"SELECT * FROM t", kSqlite, SortBy{{1, SortDirection::Descending}},
       "SELECT * FROM t ORDER BY 2 DESC"},
      {"SELECT a, b FROM t ORDER BY b DESC LIMIT 10", kSqlite,
       SortBy{{0, SortDirection::Ascending}}, "SELECT a, b FROM t ORDER BY 1 ASC LIMIT 10"},
      {"SELECT * FROM t ORDER BY 1 ASC LIMIT 10;", kSqlite, Unsorted{},
       "SELECT * FROM t LIMIT 10;"},
      {"SELECT * FROM t LIMIT 10", kPostgres, SortBy{{0, SortDirection::Ascending}},
       "SELECT * FROM t ORDER BY 1 ASC LIMIT 10"},
      {"SELECT * FROM t;", kSqlite, SortBy{{0, SortDirection::Ascending}},
       "SELECT * FROM t ORDER BY 1 ASC;"},
      {"SELECT * FROM (SELECT * FROM t ORDER BY 1 LIMIT 5) s", kSqlite,
       SortBy{{0, SortDirection::Ascending}},
       "SELECT * FROM (SELECT * FROM t ORDER BY 1 LIMIT 5) s ORDER BY 1 ASC"},
      {"SELECT * FROM t -- every row", kSqlite, SortBy{{0, SortDirection::Ascending}},
       "SELECT * FROM t ORDER BY 1 ASC -- every row"},
      {"SELECT * FROM t", kSqlite, Unsorted{}, "SELECT * FROM t"},
      // Sorting is possible where paging is not.
      {"SELECT * FROM t LIMIT 5, 10", kSqlite, SortBy{{0, SortDirection::Ascending}},
       "SELECT * FROM t ORDER BY 1 ASC LIMIT 5, 10"},
      {"SELECT * FROM t ORDER BY a FETCH FIRST 3 ROWS ONLY", kPostgres,
       SortBy{{2, SortDirection::Descending}},
       "SELECT * FROM t ORDER BY 3 DESC FETCH FIRST 3 ROWS ONLY"},
      {"SELECT $$ ORDER BY 1 $$ AS s FROM t ORDER BY s", kPostgres,
       SortBy{{0, SortDirection::Descending}},
       "SELECT $$ ORDER BY 1 $$ AS s FROM t ORDER BY 1 DESC"},
      {"SELECT * /* a /* ORDER BY 1 */ b */ FROM t ORDER BY 1 ASC", kPostgres, Unsorted{},
       "SELECT * /* a /* ORDER BY 1 */ b */ FROM t"},
      {"SELECT [order by], `limit` FROM t", kSqlite, SortBy{{1, SortDirection::Ascending}},
       "SELECT [order by], `limit` FROM t ORDER BY 2 ASC"},
      {"SELECT group_concat(a ORDER BY a) FROM t", kSqlite, SortBy{{0, SortDirection::Descending}},
       "SELECT group_concat(a ORDER BY a) FROM t ORDER BY 1 DESC"},
      {"SELECT string_agg(a, ',' ORDER BY a) FROM t ORDER BY 1 ASC", kSqlite, Unsorted{},
       "SELECT string_agg(a, ',' ORDER BY a) FROM t"},
      {"SELECT * FROM t WHERE a BETWEEN 0 IS 1 AND 2", kSqlite,
       SortBy{{0, SortDirection::Ascending}},
       "SELECT * FROM t WHERE a BETWEEN 0 IS 1 AND 2 ORDER BY 1 ASC"},
      {"SELECT 'Grüße 日本' AS \"名前\"\r\nFROM t\r\nORDER BY 1 ASC\r\n", kPostgres,
       SortBy{{0, SortDirection::Descending}},
       "SELECT 'Grüße 日本' AS \"名前\"\r\nFROM t\r\nORDER BY 1 DESC\r\n"},
  };
  for (const EditCase& c : cases) check(c);
}

// Paging from no LIMIT starts at the default 100; a step back to offset 0 drops OFFSET; "1_0" and
// "2_0" are rewritten as plain digits, giving "LIMIT 10 OFFSET 30"; the overflow cases sit at 2^64
// - 1.
TEST(EditApply, PageEdits) {
  const EditCase cases[] = {
      {"SELECT * FROM t", kSqlite, NextPage{}, "SELECT * FROM t LIMIT 100 OFFSET 100"},
      {"SELECT * FROM t LIMIT 50 OFFSET 100;", kSqlite, NextPage{},
       "SELECT * FROM t LIMIT 50 OFFSET 150;"},
      {"SELECT * FROM t LIMIT 50 OFFSET 30", kSqlite, PreviousPage{}, "SELECT * FROM t LIMIT 50"},
      {"SELECT * FROM t LIMIT 50 OFFSET 120", kPostgres, PreviousPage{},
       "SELECT * FROM t LIMIT 50 OFFSET 70"},
      {"SELECT * FROM t OFFSET 20", kPostgres, NextPage{}, "SELECT * FROM t LIMIT 100 OFFSET 120"},
      {"SELECT * FROM t LIMIT ALL", kPostgres, NextPage{}, "SELECT * FROM t LIMIT 100 OFFSET 100"},
      {"SELECT * FROM t ORDER BY 2 DESC -- sorted", kSqlite, NextPage{},
       "SELECT * FROM t ORDER BY 2 DESC LIMIT 100 OFFSET 100 -- sorted"},
      {"SELECT [limit 5] FROM t LIMIT 5", kSqlite, NextPage{},
       "SELECT [limit 5] FROM t LIMIT 5 OFFSET 5"},
      {"SELECT $q$ LIMIT 5 $q$ FROM t", kPostgres, NextPage{},
       "SELECT $q$ LIMIT 5 $q$ FROM t LIMIT 100 OFFSET 100"},
      {"SELECT * FROM t /* x /* LIMIT 5 */ y */ LIMIT 10 OFFSET 10", kPostgres, PreviousPage{},
       "SELECT * FROM t /* x /* LIMIT 5 */ y */ LIMIT 10"},
      {"SELECT 'ñ'\r\nFROM t\r\nLIMIT 20\r\n", kSqlite, NextPage{},
       "SELECT 'ñ'\r\nFROM t\r\nLIMIT 20 OFFSET 20\r\n"},
      {"SELECT * FROM t LIMIT 5 OFFSET 18446744073709551610", kSqlite, NextPage{},
       "SELECT * FROM t LIMIT 5 OFFSET 18446744073709551615"},
      {"SELECT * FROM t LIMIT 10 OFFSET 18446744073709551610", kSqlite, NextPage{}, kNoNext, true},
      {"SELECT * FROM t LIMIT 18446744073709551615 OFFSET 1", kPostgres, NextPage{}, kNoNext, true},
      {"SELECT * FROM t LIMIT 50", kSqlite, PreviousPage{}, kNoPrevious, true},
      {"SELECT * FROM t", kPostgres, PreviousPage{}, kNoPrevious, true},
      {"SELECT * FROM t LIMIT 0", kSqlite, NextPage{}, kNotPageable, true},
      {"SELECT * FROM t LIMIT ? OFFSET 5", kSqlite, PreviousPage{}, kNotPageable, true},
      {"SELECT * FROM t LIMIT 10, 20", kSqlite, NextPage{}, kNotPageable, true},
      {"SELECT * FROM t FETCH FIRST 3 ROWS ONLY", kPostgres, NextPage{}, kNotPageable, true},
      {"SELECT 1_000 AS n FROM t LIMIT 1_0 OFFSET 2_0", kSqlite, NextPage{},
       "SELECT 1_000 AS n FROM t LIMIT 10 OFFSET 30"},
      {"SELECT 0b101 AS n, 1 BETWEEN 0 < 1 AND 2 AS b", kPostgres, NextPage{},
       "SELECT 0b101 AS n, 1 BETWEEN 0 < 1 AND 2 AS b LIMIT 100 OFFSET 100"},
      // On SQLite "for" and "offset" can be column names.
      {"SELECT for FROM t LIMIT 10", kSqlite, NextPage{}, "SELECT for FROM t LIMIT 10 OFFSET 10"},
      {"SELECT offset, for FROM t ORDER BY 1 ASC", kSqlite, SortBy{{1, SortDirection::Descending}},
       "SELECT offset, for FROM t ORDER BY 2 DESC"},
  };
  for (const EditCase& c : cases) check(c);
}

// Where the clauses sit among parentheses, set operations, WITH, comments,
// empty statements and the clauses around them: every byte but the replaced
// clause's stays as written.
TEST(EditApply, ClausesAmongOtherShapes) {
  // Named for the 1-based position they write: asc1 is column 0 and writes "ORDER BY 1 ASC".
  const SortBy asc1{{0, SortDirection::Ascending}};
  const SortBy desc1{{0, SortDirection::Descending}};
  const SortBy asc2{{1, SortDirection::Ascending}};
  const EditCase cases[] = {
      // Parenthesised bodies: their own clauses stay inside.
      {"(SELECT * FROM t ORDER BY 2 LIMIT 5) ORDER BY 1 DESC", kPostgres, Unsorted{},
       "(SELECT * FROM t ORDER BY 2 LIMIT 5)"},
      {"(SELECT * FROM t ORDER BY 2 LIMIT 5)", kPostgres, asc1,
       "(SELECT * FROM t ORDER BY 2 LIMIT 5) ORDER BY 1 ASC"},
      {"((SELECT 1)) LIMIT 4", kPostgres, NextPage{}, "((SELECT 1)) LIMIT 4 OFFSET 4"},
      // Set operations: the clauses after the last operand are the whole query's.
      {"SELECT a FROM t UNION ALL SELECT b FROM u", kSqlite, desc1,
       "SELECT a FROM t UNION ALL SELECT b FROM u ORDER BY 1 DESC"},
      {"(SELECT a FROM t LIMIT 2) UNION (SELECT b FROM u LIMIT 3) LIMIT 4 OFFSET 1", kPostgres,
       PreviousPage{}, "(SELECT a FROM t LIMIT 2) UNION (SELECT b FROM u LIMIT 3) LIMIT 4"},
      {"SELECT 1 INTERSECT SELECT 2 EXCEPT SELECT 3 ORDER BY 1", kPostgres, NextPage{},
       "SELECT 1 INTERSECT SELECT 2 EXCEPT SELECT 3 ORDER BY 1 LIMIT 100 OFFSET 100"},
      // WITH: the clauses of a common table expression are its own.
      {"WITH x AS (SELECT * FROM t ORDER BY 1 LIMIT 5) SELECT * FROM x", kSqlite, asc2,
       "WITH x AS (SELECT * FROM t ORDER BY 1 LIMIT 5) SELECT * FROM x ORDER BY 2 ASC"},
      {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT 10) SELECT n FROM r",
       kPostgres, NextPage{},
       "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT 10) SELECT n FROM r "
       "LIMIT 100 OFFSET 100"},
      // Comments between and inside the clauses.
      {"SELECT * FROM t /* a */ ORDER /* b */ BY 1 -- c\n ASC /* d */ LIMIT /* e */ 10", kSqlite,
       Unsorted{}, "SELECT * FROM t /* a */ /* d */ LIMIT /* e */ 10"},
      {"SELECT * FROM t /* a */ ORDER /* b */ BY 1 -- c\n ASC /* d */ LIMIT /* e */ 10", kSqlite,
       NextPage{},
       "SELECT * FROM t /* a */ ORDER /* b */ BY 1 -- c\n ASC /* d */ LIMIT 10 OFFSET 10"},
      {"SELECT * FROM t -- c\n/* d */ LIMIT 5", kSqlite, asc1,
       "SELECT * FROM t ORDER BY 1 ASC -- c\n/* d */ LIMIT 5"},
      {"SELECT * FROM t ORDER -- c\n BY 1 LIMIT /**/ ALL", kPostgres, Unsorted{},
       "SELECT * FROM t LIMIT /**/ ALL"},
      {"SELECT * FROM t ORDER -- c\n BY 1 LIMIT /**/ ALL", kPostgres, NextPage{},
       "SELECT * FROM t ORDER -- c\n BY 1 LIMIT 100 OFFSET 100"},
      // SQLite's LIMIT offset, count.
      {"SELECT * FROM t ORDER BY 1 ASC LIMIT 5, 10", kSqlite, Unsorted{},
       "SELECT * FROM t LIMIT 5, 10"},
      // PostgreSQL's OFFSET before LIMIT, with ROWS.
      {"SELECT * FROM t ORDER BY 1 OFFSET 5 ROWS LIMIT 10", kPostgres, NextPage{},
       "SELECT * FROM t ORDER BY 1 LIMIT 10 OFFSET 15"},
      {"SELECT * FROM t OFFSET 5 LIMIT 10", kPostgres, asc1,
       "SELECT * FROM t ORDER BY 1 ASC OFFSET 5 LIMIT 10"},
      // Semicolons and comments after the query, empty statements before it.
      {"SELECT * FROM t ORDER BY 1 ASC ; -- done\n", kSqlite, desc1,
       "SELECT * FROM t ORDER BY 1 DESC ; -- done\n"},
      {"SELECT * FROM t /* x */;;\n-- end", kPostgres, NextPage{},
       "SELECT * FROM t LIMIT 100 OFFSET 100 /* x */;;\n-- end"},
      {";; SELECT * FROM t", kSqlite, asc1, ";; SELECT * FROM t ORDER BY 1 ASC"},
      {"; SELECT * FROM t LIMIT 5", kPostgres, NextPage{}, "; SELECT * FROM t LIMIT 5 OFFSET 5"},
      // PostgreSQL's FETCH and locking clauses; a lock may come before the LIMIT.
      {"SELECT * FROM t ORDER BY 1 FETCH FIRST 5 ROWS ONLY", kPostgres, Unsorted{},
       "SELECT * FROM t FETCH FIRST 5 ROWS ONLY"},
      {"SELECT * FROM t OFFSET 5 FETCH NEXT 2 ROWS ONLY", kPostgres, asc1,
       "SELECT * FROM t ORDER BY 1 ASC OFFSET 5 FETCH NEXT 2 ROWS ONLY"},
      {"SELECT * FROM t ORDER BY 1 FOR UPDATE", kPostgres, NextPage{},
       "SELECT * FROM t ORDER BY 1 LIMIT 100 OFFSET 100 FOR UPDATE"},
      {"SELECT * FROM t ORDER BY 2 FOR SHARE OF t NOWAIT", kPostgres, desc1,
       "SELECT * FROM t ORDER BY 1 DESC FOR SHARE OF t NOWAIT"},
      {"SELECT * FROM t FOR UPDATE LIMIT 5", kPostgres, NextPage{},
       "SELECT * FROM t FOR UPDATE LIMIT 5 OFFSET 5"},
      {"SELECT * FROM t FOR READ ONLY OFFSET 5", kPostgres, PreviousPage{},
       "SELECT * FROM t FOR READ ONLY LIMIT 100"},
      // Reserved words that PostgreSQL takes as names here end no clause.
      {"SELECT 1 AS offset, 2 AS for, 3 AS limit FROM t", kPostgres, asc1,
       "SELECT 1 AS offset, 2 AS for, 3 AS limit FROM t ORDER BY 1 ASC"},
      {"SELECT collation for (name) FROM t", kPostgres, NextPage{},
       "SELECT collation for (name) FROM t LIMIT 100 OFFSET 100"},
  };
  for (const EditCase& c : cases) check(c);
}

// The ORDER BY, LIMIT and clauses of the SQL/JSON forms and the other forms
// of the newer releases are their own: an edit changes only the query's.
TEST(EditApply, StatementsWithTheNewerForms) {
  const SortBy asc1{{0, SortDirection::Ascending}};
  const SortBy desc2{{1, SortDirection::Descending}};
  // Shapes only, all on PostgreSQL: ORDER BY and LIMIT inside JSON calls and subquery arguments
  // are not the query's, and a vertical tab separates tokens like a space.
  const std::pair<const char*, QueryShape> shapes[] = {
      {"SELECT JSON_ARRAYAGG(a ORDER BY a) FROM t", editable(std::nullopt, page(100, 0))},
      {"SELECT JSON_ARRAY(SELECT a FROM t ORDER BY 1 DESC LIMIT 3)",
       editable(std::nullopt, page(100, 0))},
      {"SELECT * FROM JSON_TABLE('[1]', '$[*]' COLUMNS (a int PATH '$')) jt ORDER BY 1 DESC "
       "LIMIT 10",
       editable(desc(0), page(10, 0))},
      {"SELECT * FROM CAST(1 AS text) WITH ORDINALITY AS c(x, n) ORDER BY 2 DESC LIMIT 10",
       editable(desc(1), page(10, 0))},
      {"SELECT * FROM ROWS FROM (TREAT(1 AS int), current_date) r LIMIT 5 OFFSET 5",
       editable(std::nullopt, page(5, 5))},
      {"SELECT\v*\vFROM\vt\vORDER\vBY\v1\vDESC\vLIMIT\v5", editable(desc(0), page(5, 0))},
  };
  for (const auto& [sql, shape] : shapes) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(describe(query_shape(sql, kPostgres)), describe(shape));
  }
  // The edit must splice after the query's own clauses and leave the inner ORDER BY, LIMIT and ON
  // ... clauses of these forms untouched.
  const EditCase cases[] = {
      {"SELECT JSON_ARRAYAGG(a ORDER BY a NULL ON NULL) FROM t", kPostgres, asc1,
       "SELECT JSON_ARRAYAGG(a ORDER BY a NULL ON NULL) FROM t ORDER BY 1 ASC"},
      {"SELECT JSON_ARRAY(SELECT a FROM t ORDER BY a LIMIT 3) AS j", kPostgres, NextPage{},
       "SELECT JSON_ARRAY(SELECT a FROM t ORDER BY a LIMIT 3) AS j LIMIT 100 OFFSET 100"},
      {"SELECT * FROM JSON_TABLE('[1]', '$[*]' COLUMNS (a int PATH '$' DEFAULT 0 ON EMPTY)) jt "
       "ORDER BY 1 DESC LIMIT 10",
       kPostgres, Unsorted{},
       "SELECT * FROM JSON_TABLE('[1]', '$[*]' COLUMNS (a int PATH '$' DEFAULT 0 ON EMPTY)) jt "
       "LIMIT 10"},
      {"SELECT js IS JSON OBJECT WITH UNIQUE KEYS, JSON_QUERY(js, '$' WITH WRAPPER) FROM t "
       "LIMIT 5 OFFSET 5",
       kPostgres, PreviousPage{},
       "SELECT js IS JSON OBJECT WITH UNIQUE KEYS, JSON_QUERY(js, '$' WITH WRAPPER) FROM t "
       "LIMIT 5"},
      {"SELECT now() AT LOCAL, xmlserialize(CONTENT x AS text INDENT) FROM t", kPostgres, desc2,
       "SELECT now() AT LOCAL, xmlserialize(CONTENT x AS text INDENT) FROM t ORDER BY 2 DESC"},
      {"SELECT JSON_OBJECT('order': 1, 'limit' VALUE 2 RETURNING jsonb) FROM t ORDER BY 1",
       kPostgres, NextPage{},
       "SELECT JSON_OBJECT('order': 1, 'limit' VALUE 2 RETURNING jsonb) FROM t ORDER BY 1 "
       "LIMIT 100 OFFSET 100"},
      {"SELECT JSON_VALUE(js, '$.a' RETURNING int DEFAULT 0 ON ERROR) AS v FROM t", kPostgres, asc1,
       "SELECT JSON_VALUE(js, '$.a' RETURNING int DEFAULT 0 ON ERROR) AS v FROM t ORDER BY 1 ASC"},
      // PostgreSQL's keyword-led calls as FROM items, and a vertical tab.
      {"SELECT * FROM collation for ('a') k, LATERAL CAST(k AS text) WITH ORDINALITY c(x, n)",
       kPostgres, desc2,
       "SELECT * FROM collation for ('a') k, LATERAL CAST(k AS text) WITH ORDINALITY c(x, n) "
       "ORDER BY 2 DESC"},
      {"SELECT * FROM ROWS FROM (TREAT(1 AS int), current_date) r LIMIT 5", kPostgres, NextPage{},
       "SELECT * FROM ROWS FROM (TREAT(1 AS int), current_date) r LIMIT 5 OFFSET 5"},
      {"SELECT * FROM current_schema s ORDER BY 1 DESC LIMIT 3", kPostgres, Unsorted{},
       "SELECT * FROM current_schema s LIMIT 3"},
      {"SELECT * FROM generate_series(1, 9) over LIMIT 3 OFFSET 3", kPostgres, PreviousPage{},
       "SELECT * FROM generate_series(1, 9) over LIMIT 3"},
      {"SELECT\v*\vFROM\vt\vLIMIT\v5\v", kPostgres, NextPage{},
       "SELECT\v*\vFROM\vt\vLIMIT 5 OFFSET 5\v"},
  };
  for (const EditCase& c : cases) check(c);
}

TEST(EditApply, TextsThatCannotBeEdited) {
  // Every edit kind is tried on each text, since a refusal must not depend on which edit was asked
  // for.
  const QueryEdit edits[] = {SortBy{{0, SortDirection::Ascending}}, Unsorted{}, NextPage{},
                             PreviousPage{}};
  struct Case {
    std::string sql;
    SqlDialect dialect;
    const char* message;
  };
  const Case cases[] = {
      {"SELECT 1; SELECT 2", kSqlite, kNotOne},        {"", kPostgres, kNotOne},
      {"EXPLAIN SELECT * FROM t", kSqlite, kNotQuery}, {"SHOW search_path", kPostgres, kNotQuery},
      {"DELETE FROM t", kPostgres, kNotQuery},
  };
  // Five texts times four edits, each checked as a failing case with its message.
  for (const Case& c : cases) {
    for (const QueryEdit& edit : edits)
      check({c.sql, c.dialect, edit, std::string(c.message), true});
  }
  // A parse failure carries the parser's explanation, but no diagnosis.
  for (const QueryEdit& edit : edits) {
    // One text ends mid-clause and one has an unmatched parenthesis; both must fail as parse
    // errors, whatever the edit.
    for (const char* sql : {"SELECT * FROM t ORDER BY", "SELECT * FROM t) LIMIT 5"}) {
      SCOPED_TRACE(std::string(sql) + " / " + name(edit));
      const auto out = apply_edit(sql, kSqlite, edit);
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error().message(), "Could not parse the SQL statement");
      ASSERT_TRUE(out.error().detail().has_value());
      // The detail is the parser's explanation, and it names the line where parsing stopped.
      EXPECT_NE(out.error().detail()->as_str().find("Line: 1"), std::string::npos);
      EXPECT_FALSE(out.error().diagnosis().has_value());
    }
  }
}

// What the application does: each edit's text is read back for the next
// shape, and sorting and paging leave each other's clause alone.
TEST(EditApply, EditsReadBackAsTheirShape) {
  // One step applies an edit to the text so far, then gives the text it must produce and the shape
  // that text must read back as.
  struct Step {
    QueryEdit edit;
    std::string text;
    QueryShape shape;
  };
  // The start text sorts by a name, which no shape can express, so the first SortBy replaces it;
  // Unsorted removes "ORDER BY 1 ASC" but keeps the newline before it and the space before LIMIT.
  const Step steps[] = {
      {SortBy{{2, SortDirection::Descending}}, "SELECT *\nFROM t -- mine\nORDER BY 3 DESC",
       editable(desc(2), page(100, 0))},
      {NextPage{}, "SELECT *\nFROM t -- mine\nORDER BY 3 DESC LIMIT 100 OFFSET 100",
       editable(desc(2), page(100, 100))},
      {NextPage{}, "SELECT *\nFROM t -- mine\nORDER BY 3 DESC LIMIT 100 OFFSET 200",
       editable(desc(2), page(100, 200))},
      {SortBy{{0, SortDirection::Ascending}},
       "SELECT *\nFROM t -- mine\nORDER BY 1 ASC LIMIT 100 OFFSET 200",
       editable(asc(0), page(100, 200))},
      {PreviousPage{}, "SELECT *\nFROM t -- mine\nORDER BY 1 ASC LIMIT 100 OFFSET 100",
       editable(asc(0), page(100, 100))},
      {Unsorted{}, "SELECT *\nFROM t -- mine\n LIMIT 100 OFFSET 100",
       editable(std::nullopt, page(100, 100))},
      {PreviousPage{}, "SELECT *\nFROM t -- mine\n LIMIT 100",
       editable(std::nullopt, page(100, 0))},
  };
  // The same steps on both dialects must give the same texts.
  for (const SqlDialect dialect : {kSqlite, kPostgres}) {
    std::string text = "SELECT *\nFROM t -- mine\nORDER BY name";
    for (const Step& step : steps) {
      SCOPED_TRACE(text + " / " + name(step.edit));
      const auto out = apply_edit(text, dialect, step.edit);
      ASSERT_TRUE(out.has_value()) << out.error().display();
      EXPECT_EQ(*out, step.text);
      EXPECT_EQ(describe(query_shape(*out, dialect)), describe(step.shape));
      // Each step's output is the next step's input, so an edit that damaged the other kind's
      // clause would show up in a later step.
      text = *out;
    }
  }
}

TEST(EditNumber, OnlyPlainUnsignedIntegers) {
  struct Case {
    std::string sql;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"0", 0u},
      {"007", 7u},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"1.5", std::nullopt},
      {"1.", std::nullopt},
      {"2e3", std::nullopt},
      {"-3", std::nullopt},
      {"0x10", std::nullopt},
      {"1_000", 1000u},
      {"18_446_744_073_709_551_615", std::numeric_limits<std::uint64_t>::max()},
      {"18_446_744_073_709_551_616", std::nullopt},
      {"0x1_0", std::nullopt},
      {"'4'", std::nullopt},
      {"?", std::nullopt},
      {"1 + 1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // A LIMIT gives the literal a place the parser accepts on its own, so number sees exactly the
    // expression written there.
    const auto parsed = parse("SELECT 1 LIMIT " + c.sql, kSqlite);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
    // Both pointers are checked first so a parse that drops the LIMIT fails the test instead of
    // dereferencing null.
    ASSERT_NE(parsed->query->limit(), nullptr);
    ASSERT_NE(parsed->query->limit()->limit, nullptr);
    EXPECT_EQ(number(*parsed->query->limit()->limit), c.value);
  }
}

// Every edit a shape offers gives a text the database takes (SQLite itself
// prepares it; on PostgreSQL the check accepts it), and the edits of a checked
// text, taken from the check's tree, are the same as those of the text.
TEST(EditShape, OfferedEditsGiveTextTheDatabaseTakes) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  // The handle is closed by sqlite3_close when the test returns, including on a failed ASSERT.
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  // The table gives "SELECT a FROM t" something to prepare against.
  ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t(a)", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto prepares = [&](const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt, nullptr);
    // sqlite3_finalize accepts a null statement, so it runs whether or not preparing succeeded.
    sqlite3_finalize(stmt);
    return rc == SQLITE_OK;
  };
  // Texts whose shape is the default (VALUES endings on SQLite) are included so the refusal from
  // the text and from the tree are compared too.
  const std::pair<const char*, SqlDialect> texts[] = {
      {"VALUES (1), (2)", kSqlite},
      {"SELECT 1 UNION VALUES (2)", kSqlite},
      {"WITH x AS (SELECT 1) VALUES (1), (2)", kSqlite},
      {"VALUES (1) UNION SELECT 2", kSqlite},
      {"SELECT a FROM t", kSqlite},
      {"SELECT a FROM t WHERE a BETWEEN 0 = 1 AND 2", kSqlite},
      {"VALUES (1), (2)", kPostgres},
      {"SELECT 1 UNION VALUES (2)", kPostgres},
      {"SELECT 0x1F, 1_000 AS n, string_agg(a, ',' ORDER BY a) FROM t", kPostgres},
      {"SELECT 1 BETWEEN 0 < 1 AND 2", kPostgres},
  };
  // PreviousPage is left out because every text starts at offset 0, where it is always refused.
  const QueryEdit edits[] = {SortBy{ColumnSort{0, SortDirection::Descending}}, Unsorted{},
                             NextPage{}};
  for (const auto& [sql, dialect] : texts) {
    SCOPED_TRACE(sql);
    const QueryShape shape = query_shape(sql, dialect);
    auto checked = statement::check(sql, dialect, false, statement::Stop::never());
    ASSERT_TRUE(checked) << checked.error().display();
    // The shape from the checked tree must equal the shape from parsing the text.
    EXPECT_EQ(query_shape(*checked), shape);
    for (const QueryEdit& edit : edits) {
      auto text = apply_edit(sql, dialect, edit);
      auto from_tree = apply_edit(*checked, edit);
      ASSERT_EQ(text.has_value(), from_tree.has_value());
      // When the shape is not editable, both ways must refuse with the same displayed error.
      if (!shape.editable) {
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().display(), from_tree.error().display());
        continue;
      }
      ASSERT_TRUE(text) << text.error().display();
      EXPECT_EQ(*text, *from_tree);
      // SQLite itself must prepare the edited text; PostgreSQL texts are checked by the engine's
      // own read-only parse.
      if (dialect == kSqlite) {
        EXPECT_TRUE(prepares(*text)) << *text;
      } else {
        EXPECT_TRUE(statement::parse_read_only(*text, dialect, false)) << *text;
      }
    }
  }
}

}  // namespace
}  // namespace tarvex::edit
