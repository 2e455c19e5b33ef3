/*
 * Tests the text edits for sorting and paging against real parses in the SQLite and PostgreSQL
 * dialects. first_query and expect_span check where order_by_clause and limit_clause put a
 * clause's span, given as the text before it and the text it covers. The last two tests check the
 * strings that sort_edit and with_page splice from those spans. Most cases put clause words where
 * the tokenizer reads them as strings, quoted names, comments or nested queries, to show that only
 * a top-level clause counts. Where no clause is found, the cases show where a new one would go.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "engine/edit.h"
#include "engine/edit_internal.h"
#include "engine/statement_internal.h"
#include "sql/parser.h"

namespace tarvex::edit {
namespace {

constexpr SqlDialect kSqlite = SqlDialect::Sqlite;
constexpr SqlDialect kPostgres = SqlDialect::Postgres;

// The first statement of the text, which the test expects to be a query.
ParsedQuery first_query(const std::string& sql, SqlDialect dialect) {
  // The dialect goes through parser_dialect, so each case is parsed by the same tokenizer rules
  // the engine uses for that dialect.
  std::expected<sql::Tree, sql::ParseError> tree = sql::parse(sql, parser_dialect(dialect));
  if (!tree) {
    ADD_FAILURE() << tree.error().explanation();
    // An empty ParsedQuery leaves query null, so each caller's ASSERT_NE on the query stops that
    // case instead of dereferencing it.
    return {};
  }
  const sql::List<const sql::Statement*> statements = tree->statements();
  // Only the first statement is used, so a case such as "…ORDER BY a; SELECT 2 ORDER BY 1" is
  // judged by its first query alone.
  if (statements.empty() || statements.front()->kind != sql::StatementKind::Query) {
    ADD_FAILURE() << "no query";
    return {};
  }
  const sql::Query* query = statements.front()->as<sql::QueryStatement>().query;
  // The tree is moved into a shared pointer and kept beside the query taken from it, so the
  // ParsedQuery holds both together.
  return ParsedQuery{std::make_shared<const sql::Tree>(std::move(*tree)), query};
}

// The clauses' spans are the tree's byte offsets: exact also after multibyte
// text, CRLF line ends and tokens that span lines.
TEST(EditSpans, LandOnBytesAfterMultibyteTextAndLineEnds) {
  struct Case {
    std::string sql;
    SqlDialect dialect;
    // Either order_by_clause or limit_clause, so one loop checks both searches on the same kinds
    // of text.
    ClauseSpan (*search)(const sql::Query&);
    std::string_view clause;  // where the span starts and, to the end, what it covers
  };
  const Case cases[] = {
      {"SELECT 'Grüße',\r\n  \"日本\" /* multi\r\nline 🙂 */ FROM t -- é\r\nLIMIT 3",
       kSqlite, limit_clause, "LIMIT 3"},
      {"SELECT [naïve\ncolumn], `x` FROM t\n\n\tORDER BY 1", kSqlite, order_by_clause,
       "ORDER BY 1"},
      {"SELECT $tag$ body\nwith ñ $tag$, E'\\n', /* a /* b\n */ c */ 1\r\nFROM t", kPostgres,
       order_by_clause, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // The clause is always the tail of the text, so its byte offset is the total size minus the
    // clause's size. For the third case the clause is empty, so at equals the text's size: an
    // insertion point at the very end, with found false.
    const std::size_t at = c.sql.size() - c.clause.size();
    // This guards the case table itself: if a case's text did not end with its clause, the
    // expected offset would be meaningless.
    ASSERT_EQ(std::string_view(c.sql).substr(at), c.clause);
    const ParsedQuery parsed = first_query(c.sql, c.dialect);
    ASSERT_NE(parsed.query, nullptr);
    // The expected span is counted in bytes of the UTF-8 text, so "ü", "日本" or "🙂" before the
    // clause move it by several positions each. A character count would miss these.
    EXPECT_EQ(c.search(*parsed.query), (ClauseSpan{at, c.sql.size(), !c.clause.empty()}));
  }
}

// A span as the text before it and the text it covers.
struct SpanCase {
  std::string sql;
  SqlDialect dialect;
  std::string before;
  std::string clause;  // empty when not found
};

// Checks found against whether a clause is expected, then that the span is ordered and within the
// text. Only then does it compare the text before the span and the text inside it.
void expect_span(const SpanCase& c, ClauseSpan (*search)(const sql::Query&)) {
  const ParsedQuery parsed = first_query(c.sql, c.dialect);
  ASSERT_NE(parsed.query, nullptr);
  const ClauseSpan span = search(*parsed.query);
  EXPECT_EQ(span.found, !c.clause.empty());
  EXPECT_LE(span.start, span.end);
  EXPECT_LE(span.end, c.sql.size());
  // For a missing clause the span is empty, so this prefix is the whole text up to the insertion
  // point. That point is at the last significant token, before any trailing blank or comment.
  EXPECT_EQ(c.sql.substr(0, span.start), c.before);
  EXPECT_EQ(c.sql.substr(span.start, span.end - span.start), c.clause);
}

// The not-found cases show that an ORDER BY inside a subquery, a window or an aggregate call is
// not the query's own clause. A comment between ORDER and BY is included in the span, because the
// span runs from the first token to the last.
TEST(EditClause, OrderByIsFoundOnlyAtTheTopLevel) {
  const SpanCase cases[] = {
      {"SELECT * FROM t ORDER BY a DESC, b", kSqlite, "SELECT * FROM t ", "ORDER BY a DESC, b"},
      {"SELECT * FROM t ORDER BY a LIMIT 5", kSqlite, "SELECT * FROM t ", "ORDER BY a"},
      {"SELECT * FROM t order by a offset 5", kPostgres, "SELECT * FROM t ", "order by a"},
      {"SELECT * FROM t ORDER BY a FETCH FIRST 5 ROWS ONLY", kPostgres, "SELECT * FROM t ",
       "ORDER BY a"},
      {"SELECT * FROM t ORDER BY a FOR UPDATE", kPostgres, "SELECT * FROM t ", "ORDER BY a"},
      {"SELECT * FROM t ORDER BY a; SELECT 2 ORDER BY 1", kSqlite, "SELECT * FROM t ",
       "ORDER BY a"},
      {"SELECT * FROM t ORDER /* between */ BY a -- end", kSqlite, "SELECT * FROM t ",
       "ORDER /* between */ BY a"},
      // Not found: the insertion point is after the last significant token.
      {"SELECT * FROM t", kSqlite, "SELECT * FROM t", ""},
      {"SELECT * FROM t  -- trailing\n", kSqlite, "SELECT * FROM t", ""},
      {"SELECT * FROM t LIMIT 5", kSqlite, "SELECT * FROM t", ""},
      {"SELECT * FROM t;", kPostgres, "SELECT * FROM t", ""},
      {"SELECT * FROM (SELECT * FROM t ORDER BY 1 LIMIT 5) s", kSqlite,
       "SELECT * FROM (SELECT * FROM t ORDER BY 1 LIMIT 5) s", ""},
      {"SELECT row_number() OVER (ORDER BY a) FROM t", kSqlite,
       "SELECT row_number() OVER (ORDER BY a) FROM t", ""},
      {"SELECT string_agg(a, ',' ORDER BY a) FROM t", kPostgres,
       "SELECT string_agg(a, ',' ORDER BY a) FROM t", ""},
      // ORDER without BY is no clause.
      {"SELECT \"order\", order_no FROM t", kPostgres, "SELECT \"order\", order_no FROM t", ""},
      // What the dialect's tokenizer reads as a string, a quoted name or a
      // comment is no clause.
      {"SELECT 'ORDER BY 1' FROM t", kSqlite, "SELECT 'ORDER BY 1' FROM t", ""},
      {"SELECT $$ ORDER BY 1 $$ FROM t", kPostgres, "SELECT $$ ORDER BY 1 $$ FROM t", ""},
      {"SELECT $q$ ) ORDER BY 1 $q$ FROM t", kPostgres, "SELECT $q$ ) ORDER BY 1 $q$ FROM t", ""},
      {"SELECT [x ORDER BY y] FROM t", kSqlite, "SELECT [x ORDER BY y] FROM t", ""},
      {"SELECT `ORDER BY` FROM t", kSqlite, "SELECT `ORDER BY` FROM t", ""},
      {"SELECT 1 /* a /* ORDER BY 1 */ LIMIT 2 */", kPostgres, "SELECT 1", ""},
      // SQLite has no FETCH clause; there "fetch" is a name.
      {"SELECT fetch FROM t ORDER BY 1", kSqlite, "SELECT fetch FROM t ", "ORDER BY 1"},
      {"SELECT fetch FROM t", kSqlite, "SELECT fetch FROM t", ""},
      // Nor a locking clause: there "for" and "offset" are names too.
      {"SELECT for FROM t ORDER BY 1 ASC", kSqlite, "SELECT for FROM t ", "ORDER BY 1 ASC"},
      {"SELECT offset, for FROM t ORDER BY for LIMIT 1", kSqlite, "SELECT offset, for FROM t ",
       "ORDER BY for"},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.sql);
    expect_span(c, order_by_clause);
  }
}

// The span covers LIMIT and OFFSET together in either order, e.g. "OFFSET 20 LIMIT 10". A trailing
// comment, semicolon or FOR SHARE stays outside it. Without a LIMIT the empty span sits where
// order_by_clause ends, e.g. after "SELECT * FROM t".
TEST(EditClause, LimitIsTheWholeLimitOffsetClause) {
  const SpanCase cases[] = {
      {"SELECT * FROM t LIMIT 10", kSqlite, "SELECT * FROM t ", "LIMIT 10"},
      {"SELECT * FROM t LIMIT 10 OFFSET 20;", kSqlite, "SELECT * FROM t ", "LIMIT 10 OFFSET 20"},
      {"SELECT * FROM t OFFSET 20 LIMIT 10 -- page", kPostgres, "SELECT * FROM t ",
       "OFFSET 20 LIMIT 10"},
      {"SELECT * FROM t LIMIT ALL", kPostgres, "SELECT * FROM t ", "LIMIT ALL"},
      {"SELECT * FROM t LIMIT /* rows */ 10", kSqlite, "SELECT * FROM t ", "LIMIT /* rows */ 10"},
      {"SELECT * FROM t ORDER BY 1 LIMIT 5 FOR SHARE", kPostgres, "SELECT * FROM t ORDER BY 1 ",
       "LIMIT 5"},
      // The clause is the clause whatever its counts are; whether it can be
      // paged is for page_of to say.
      {"SELECT * FROM t LIMIT ? OFFSET 5", kSqlite, "SELECT * FROM t ", "LIMIT ? OFFSET 5"},
      {"SELECT * FROM t LIMIT $1", kPostgres, "SELECT * FROM t ", "LIMIT $1"},
      {"SELECT * FROM t LIMIT (10)", kSqlite, "SELECT * FROM t ", "LIMIT (10)"},
      {"SELECT * FROM t", kSqlite, "SELECT * FROM t", ""},
      {"SELECT * FROM t FOR UPDATE", kPostgres, "SELECT * FROM t", ""},
      {"SELECT for FROM t LIMIT 10", kSqlite, "SELECT for FROM t ", "LIMIT 10"},
      {"SELECT a FROM t WHERE for > 1 LIMIT 10 OFFSET 5", kSqlite, "SELECT a FROM t WHERE for > 1 ",
       "LIMIT 10 OFFSET 5"},
      {"SELECT * FROM (SELECT * FROM t LIMIT 5) s", kSqlite,
       "SELECT * FROM (SELECT * FROM t LIMIT 5) s", ""},
      // PostgreSQL takes a locking clause before the LIMIT too.
      {"SELECT * FROM t FOR UPDATE LIMIT 5", kPostgres, "SELECT * FROM t FOR UPDATE ", "LIMIT 5"},
      {"SELECT 'LIMIT 5' FROM t", kSqlite, "SELECT 'LIMIT 5' FROM t", ""},
      {"SELECT $q$ LIMIT 5 $q$ FROM t", kPostgres, "SELECT $q$ LIMIT 5 $q$ FROM t", ""},
      {"SELECT [limit 5] FROM t", kSqlite, "SELECT [limit 5] FROM t", ""},
      {"SELECT * FROM t /* outer /* LIMIT 5 */ still */ LIMIT 10", kPostgres,
       "SELECT * FROM t /* outer /* LIMIT 5 */ still */ ", "LIMIT 10"},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.sql);
    expect_span(c, limit_clause);
  }
}

TEST(EditText, SortEditsSpliceTheOrderByClause) {
  struct Case {
    std::string sql;
    SqlDialect dialect;
    std::optional<ColumnSort> sort;
    std::string expected;
  };
  // Columns are zero-based here. sort_edit writes column + 1, so asc(0) gives "ORDER BY 1 ASC" and
  // desc(4) gives "ORDER BY 5 DESC".
  const auto asc = [](std::uint32_t column) {
    return std::optional<ColumnSort>(ColumnSort{column, SortDirection::Ascending});
  };
  const auto desc = [](std::uint32_t column) {
    return std::optional<ColumnSort>(ColumnSort{column, SortDirection::Descending});
  };
  // Trace of the first case: no clause is found, so the span is empty at byte 15, the end of
  // "SELECT * FROM t". Since that prefix is not empty, a space comes first, then "ORDER BY 2
  // DESC".
  const Case cases[] = {
      {"SELECT * FROM t", kSqlite, desc(1), "SELECT * FROM t ORDER BY 2 DESC"},
      {"SELECT a, b FROM t ORDER BY b DESC LIMIT 10", kSqlite, asc(0),
       "SELECT a, b FROM t ORDER BY 1 ASC LIMIT 10"},
      {"SELECT * FROM t LIMIT 10", kPostgres, asc(0), "SELECT * FROM t ORDER BY 1 ASC LIMIT 10"},
      {"SELECT * FROM t;", kSqlite, asc(0), "SELECT * FROM t ORDER BY 1 ASC;"},
      {"SELECT * FROM (SELECT * FROM t ORDER BY 1 LIMIT 5) s", kSqlite, asc(0),
       "SELECT * FROM (SELECT * FROM t ORDER BY 1 LIMIT 5) s ORDER BY 1 ASC"},
      {"SELECT * FROM t -- all rows", kSqlite, asc(0),
       "SELECT * FROM t ORDER BY 1 ASC -- all rows"},
      {"select *\n  from t  -- note\n", kPostgres, desc(4),
       "select *\n  from t ORDER BY 5 DESC  -- note\n"},
      {"SELECT * FROM t ORDER BY a DESC NULLS LAST, b OFFSET 5", kPostgres, asc(2),
       "SELECT * FROM t ORDER BY 3 ASC OFFSET 5"},
      {"SELECT * FROM t ORDER BY a FETCH FIRST 5 ROWS ONLY", kPostgres, desc(0),
       "SELECT * FROM t ORDER BY 1 DESC FETCH FIRST 5 ROWS ONLY"},
      {"SELECT $$ ORDER BY 1 $$ AS s FROM t", kPostgres, asc(0),
       "SELECT $$ ORDER BY 1 $$ AS s FROM t ORDER BY 1 ASC"},
      {"SELECT * FROM t /* ORDER BY 1 /* nested */ LIMIT 5 */", kPostgres, asc(0),
       "SELECT * FROM t ORDER BY 1 ASC /* ORDER BY 1 /* nested */ LIMIT 5 */"},
      {"SELECT [order by] FROM t", kSqlite, asc(0), "SELECT [order by] FROM t ORDER BY 1 ASC"},
      {"SELECT * FROM t WHERE a = 'ORDER BY 3'", kSqlite, asc(0),
       "SELECT * FROM t WHERE a = 'ORDER BY 3' ORDER BY 1 ASC"},
      {"SELECT *\r\nFROM t\r\nORDER BY name\r\n", kSqlite, asc(0),
       "SELECT *\r\nFROM t\r\nORDER BY 1 ASC\r\n"},
      {"SELECT 'Grüße', '日本語' AS n FROM t ORDER BY 2 DESC", kSqlite, asc(1),
       "SELECT 'Grüße', '日本語' AS n FROM t ORDER BY 2 ASC"},
      {"SELECT fetch FROM t", kSqlite, asc(0), "SELECT fetch FROM t ORDER BY 1 ASC"},
      // The last column is numbered without wrapping round to 0.
      {"SELECT * FROM t", kSqlite, asc(std::numeric_limits<std::uint32_t>::max()),
       "SELECT * FROM t ORDER BY 4294967296 ASC"},
      // Unsorted: the clause and the blanks before it go, line breaks stay.
      {"SELECT * FROM t ORDER BY 1 ASC LIMIT 10;", kSqlite, std::nullopt,
       "SELECT * FROM t LIMIT 10;"},
      {"SELECT * FROM t \t ORDER BY 1 ASC", kSqlite, std::nullopt, "SELECT * FROM t"},
      {"SELECT *\nFROM t\n\tORDER BY 1 ASC -- sorted", kSqlite, std::nullopt,
       "SELECT *\nFROM t\n -- sorted"},
      {"SELECT *\r\nFROM t\r\nORDER BY 1 ASC\r\n", kSqlite, std::nullopt,
       "SELECT *\r\nFROM t\r\n\r\n"},
      {"SELECT \"🙂\" FROM t ORDER BY 1 DESC", kPostgres, std::nullopt, "SELECT \"🙂\" FROM t"},
      {"SELECT * FROM t -- ORDER BY 1", kSqlite, std::nullopt, "SELECT * FROM t -- ORDER BY 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // This test parses through parse instead of first_query, and a parse failure is shown through
    // the error's display text.
    const auto parsed = parse(c.sql, c.dialect);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
    EXPECT_EQ(sort_edit(c.sql, *parsed->query, c.sort), c.expected);
  }
}

TEST(EditText, PageEditsSpliceTheLimitClause) {
  // Both counts are uint64_t, so the largest value is written out in full, with no wrap or sign.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::string sql;
    SqlDialect dialect;
    Page page;
    std::string expected;
  };
  // Page is {limit, offset}. An offset of 0 writes no OFFSET, so {50, 0} turns "LIMIT 50 OFFSET
  // 30" into "LIMIT 50". An existing clause, even "OFFSET 10 LIMIT 5", is rewritten as LIMIT
  // first.
  const Case cases[] = {
      {"SELECT * FROM t", kSqlite, {100, 100}, "SELECT * FROM t LIMIT 100 OFFSET 100"},
      {"SELECT * FROM t LIMIT 50 OFFSET 100;",
       kSqlite,
       {50, 150},
       "SELECT * FROM t LIMIT 50 OFFSET 150;"},
      {"SELECT * FROM t LIMIT 50 OFFSET 30", kSqlite, {50, 0}, "SELECT * FROM t LIMIT 50"},
      {"SELECT * FROM t OFFSET 20", kPostgres, {100, 120}, "SELECT * FROM t LIMIT 100 OFFSET 120"},
      {"SELECT * FROM t LIMIT ALL OFFSET 5",
       kPostgres,
       {100, 105},
       "SELECT * FROM t LIMIT 100 OFFSET 105"},
      {"SELECT * FROM t OFFSET 10 LIMIT 5",
       kPostgres,
       {5, 15},
       "SELECT * FROM t LIMIT 5 OFFSET 15"},
      {"SELECT * FROM t ORDER BY 1 ASC -- sorted",
       kSqlite,
       {100, 100},
       "SELECT * FROM t ORDER BY 1 ASC LIMIT 100 OFFSET 100 -- sorted"},
      {"SELECT * FROM (SELECT * FROM t LIMIT 5) s",
       kSqlite,
       {100, 100},
       "SELECT * FROM (SELECT * FROM t LIMIT 5) s LIMIT 100 OFFSET 100"},
      {"SELECT * FROM t FOR UPDATE",
       kPostgres,
       {100, 100},
       "SELECT * FROM t LIMIT 100 OFFSET 100 FOR UPDATE"},
      {"SELECT 'LIMIT 5' FROM t",
       kSqlite,
       {100, 100},
       "SELECT 'LIMIT 5' FROM t LIMIT 100 OFFSET 100"},
      {"SELECT $q$ LIMIT 5 $q$ FROM t",
       kPostgres,
       {100, 100},
       "SELECT $q$ LIMIT 5 $q$ FROM t LIMIT 100 OFFSET 100"},
      {"SELECT [limit 5] FROM t",
       kSqlite,
       {100, 100},
       "SELECT [limit 5] FROM t LIMIT 100 OFFSET 100"},
      {"SELECT * FROM t /* outer /* LIMIT 5 */ still */ LIMIT 10",
       kPostgres,
       {10, 10},
       "SELECT * FROM t /* outer /* LIMIT 5 */ still */ LIMIT 10 OFFSET 10"},
      {"SELECT 'ñ'\r\nFROM t\r\nLIMIT 10\r\n",
       kSqlite,
       {10, 10},
       "SELECT 'ñ'\r\nFROM t\r\nLIMIT 10 OFFSET 10\r\n"},
      {"SELECT * FROM t -- last line",
       kSqlite,
       {100, 100},
       "SELECT * FROM t LIMIT 100 OFFSET 100 -- last line"},
      {"SELECT * FROM t",
       kSqlite,
       {kMax, kMax},
       "SELECT * FROM t LIMIT 18446744073709551615 OFFSET 18446744073709551615"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const auto parsed = parse(c.sql, c.dialect);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
    EXPECT_EQ(with_page(c.sql, *parsed->query, c.page), c.expected);
  }
}

}  // namespace
}  // namespace tarvex::edit
