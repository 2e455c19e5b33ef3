/*
 * Exercises the four public functions with table-driven cases: the text table_query builds, the
 * refusal of names the quoting cannot hold, the round trip from generated or hand-edited text back
 * to a TableName through query_table, and the looser sole_table. Expected tables are built through
 * escape::text, as callers pass escaped names, and compared as rendered strings.
 */
#include "engine/table_query.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarvex::table_query {
namespace {

constexpr SqlDialect kSqlite = SqlDialect::Sqlite;
constexpr SqlDialect kPostgres = SqlDialect::Postgres;
// Must match kUnsafeName in table_query.cpp word for word; both refusals are checked against it.
constexpr const char* kRefused =
    "Tarvex cannot open a table whose name contains quotes, backslashes, or hidden characters";

// Names arrive escaped, as a table list or a link hands them on.
EscapedText escaped(std::string_view raw) { return escape::text(raw); }

// Both parts go through escape::text, as table_name does with parsed identifiers, so a parsed tab
// compares equal to an escaped one.
std::optional<TableName> in(std::string_view schema, std::string_view name) {
  return TableName{escaped(schema), escaped(name)};
}
// Expected SQLite result: no schema part.
std::optional<TableName> bare(std::string_view name) {
  return TableName{std::nullopt, escaped(name)};
}

// Renders an optional TableName so EXPECT_EQ prints a readable mismatch; "nothing" stands for no
// table, and " . " separates the schema from the name.
std::string describe(const std::optional<TableName>& table) {
  if (!table) return "nothing";
  return (table->schema ? table->schema->as_str() + " . " : std::string()) + table->name.as_str();
}

// Generated text for plain, schema-qualified and non-ASCII names.
TEST(TableQuery, BuildsTheFirstPageOfATable) {
  struct Case {
    std::optional<std::string> schema;
    std::string name;
    std::string expected;
  };
  // The last two cases show that spaces, a single quote, a semicolon and a dot all pass through
  // unchanged inside the quotes.
  const Case cases[] = {
      {std::nullopt, "users", "SELECT * FROM \"users\" LIMIT 100"},
      {"public", "users", "SELECT * FROM \"public\".\"users\" LIMIT 100"},
      {std::nullopt, "Müller 日本", "SELECT * FROM \"Müller 日本\" LIMIT 100"},
      // Inside double quotes these are just characters of the name.
      {"my schema", "o'brien; DROP TABLE x",
       "SELECT * FROM \"my schema\".\"o'brien; DROP TABLE x\" LIMIT 100"},
      {std::nullopt, "a.b", "SELECT * FROM \"a.b\" LIMIT 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<EscapedText> schema;
    if (c.schema) schema = escaped(*c.schema);
    const auto sql = table_query(schema, escaped(c.name));
    // The error is streamed only when the assertion fails, which is exactly when sql holds an
    // error.
    ASSERT_TRUE(sql.has_value()) << sql.error().display();
    EXPECT_EQ(*sql, c.expected);
  }
}

// A name from someone else's database file or from a link never reaches SQL
// syntax: whatever could end the quoted identifier or hide in it is refused.
TEST(TableQuery, RefusesNamesItCannotQuoteSafely) {
  // Only the quote and the backslash are refused directly; the control, zero-width, separator and
  // bidi characters are refused because escaping turns them into backslash sequences. The NUL case
  // passes an explicit length so the string keeps the bytes after it.
  const std::string unsafe[] = {
      "say \"hi\"",         "back\\slash",         "tab\there",
      "line\nbreak",        "carriage\rreturn",    std::string("nul\0byte", 8),
      "zero\u200Bwidth",    "line\u2028separator", "bell\x07",
      "bidi\u202Eoverride",  // NOLINT(misc-misleading-bidirectional): an escape, not the character
  };
  for (const std::string& raw : unsafe) {
    // The trace uses the escaped form so control characters show as visible sequences in failure
    // output.
    SCOPED_TRACE(escaped(raw).as_str());
    const auto as_name = table_query(std::nullopt, escaped(raw));
    // *as_name is evaluated only on failure, when a value is present.
    ASSERT_FALSE(as_name.has_value()) << *as_name;
    EXPECT_EQ(as_name.error().message(), kRefused);
    // The refusal carries a message and no detail.
    EXPECT_FALSE(as_name.error().detail().has_value());
    // The same text used as the schema must fail too, even though the name itself is harmless.
    const auto as_schema = table_query(escaped(raw), escaped("users"));
    ASSERT_FALSE(as_schema.has_value()) << *as_schema;
    EXPECT_EQ(as_schema.error().message(), kRefused);
  }
  // The test is on the text as given: a quote is refused even when the
  // caller vouched for it as escaped.
  EXPECT_FALSE(quoted(EscapedText::from_escaped("x\" OR 1=1 --")).has_value());
  // A name without either character comes back wrapped in one pair of double quotes.
  EXPECT_EQ(*quoted(escaped("plain")), "\"plain\"");
}

// Texts that query_table must still recognise, with the table expected for each dialect.
TEST(TableQuery, RecognisesTableQueries) {
  struct Case {
    std::string sql;
    SqlDialect dialect;
    std::optional<TableName> table;
  };
  // The first three cases round-trip table_query output. The generated SQLite text without a
  // schema still reads as public . users under Postgres, since table_name supplies public.
  const Case cases[] = {
      {*table_query(escaped("public"), escaped("users")), kPostgres, in("public", "users")},
      {*table_query(std::nullopt, escaped("users")), kSqlite, bare("users")},
      {*table_query(std::nullopt, escaped("users")), kPostgres, in("public", "users")},
      // PostgreSQL folds bare names the way its server does: ASCII only.
      {"SELECT * FROM Users", kPostgres, in("public", "users")},
      {"SELECT * FROM \"Users\"", kPostgres, in("public", "Users")},
      {"SELECT * FROM ÜBER", kPostgres, in("public", "Über")},
      {"SELECT * FROM Sales.Orders", kPostgres, in("sales", "orders")},
      {"SELECT * FROM \"Sales\".Orders", kPostgres, in("Sales", "orders")},
      {"SELECT * FROM \"say \"\"hi\"\"\"", kPostgres, in("public", "say \"hi\"")},
      // SQLite keeps names as written and has no schema in a table query.
      {"SELECT * FROM Users", kSqlite, bare("Users")},
      {"SELECT * FROM [my table]", kSqlite, bare("my table")},
      {"SELECT * FROM `naïve café`", kSqlite, bare("naïve café")},
      {"SELECT * FROM \"tab\there\"", kSqlite, bare("tab\there")},
      // Still a table query after filtering, sorting and paging.
      {"SELECT * FROM \"users\" ORDER BY 1 ASC LIMIT 50 OFFSET 100", kSqlite, bare("users")},
      {"SELECT * FROM \"public\".\"users\" WHERE id > 3 ORDER BY 2 DESC LIMIT 100 OFFSET 200",
       kPostgres, in("public", "users")},
      {"SELECT * FROM users AS u WHERE u.active;", kSqlite, bare("users")},
      {"-- mine\nSELECT * FROM users u OFFSET 5 -- page 2", kPostgres, in("public", "users")},
      {"SELECT * FROM users WHERE data IS JSON OBJECT AND JSON_EXISTS(data, '$.a') LIMIT 100",
       kPostgres, in("public", "users")},
      // A word that leads a call only before "(" names a table alone.
      {"SELECT * FROM coalesce", kPostgres, in("public", "coalesce")},
      {"SELECT\v*\vFROM\vusers\vLIMIT\v100", kPostgres, in("public", "users")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Comparing rendered strings also compares the schema part, so bare("users") and in("public",
    // "users") differ.
    EXPECT_EQ(describe(query_table(c.sql, c.dialect)), describe(c.table));
  }
}

TEST(TableQuery, ChangedShapesAreNoLongerTableQueries) {
  struct Case {
    std::string sql;
    SqlDialect dialect;
  };
  // Each case breaks one rule of plain_select, sole_named_table or reads_whole_rows. The empty
  // text and the unfinished FROM fail before any table is looked at.
  const Case cases[] = {
      {"SELECT id FROM users", kSqlite},
      {"SELECT *, id FROM users", kSqlite},
      {"SELECT u.* FROM users u", kPostgres},
      {"SELECT DISTINCT * FROM users", kSqlite},
      {"SELECT DISTINCT ON (id) * FROM users", kPostgres},
      {"SELECT * FROM users JOIN orders ON orders.user_id = users.id", kSqlite},
      {"SELECT * FROM users, orders", kPostgres},
      {"SELECT * FROM users UNION SELECT * FROM admins", kSqlite},
      {"WITH x AS (SELECT 1) SELECT * FROM users", kPostgres},
      {"SELECT * FROM users GROUP BY id", kSqlite},
      {"SELECT * FROM users GROUP BY id HAVING count(*) > 1", kPostgres},
      {"SELECT * FROM users WINDOW w AS (ORDER BY id)", kPostgres},
      {"SELECT * FROM users FOR UPDATE", kPostgres},
      {"SELECT * FROM users FETCH FIRST 5 ROWS ONLY", kPostgres},
      {"SELECT * INTO copy FROM users", kPostgres},
      {"SELECT * FROM users TABLESAMPLE SYSTEM (10)", kPostgres},
      {"SELECT * FROM generate_series(1, 3)", kPostgres},
      {"SELECT * FROM JSON_TABLE('[]', '$' COLUMNS (a int))", kPostgres},
      {"SELECT * FROM users, JSON_TABLE(users.data, '$' COLUMNS (a int)) jt", kPostgres},
      {"SELECT * FROM JSON_ARRAY(1)", kPostgres},
      {"SELECT * FROM CAST(1 AS text)", kPostgres},
      {"SELECT * FROM coalesce(1)", kPostgres},
      {"SELECT * FROM current_schema", kPostgres},
      {"SELECT * FROM generate_series(1, 3) over", kPostgres},
      {"SELECT * FROM pragma_table_info('users')", kSqlite},
      {"SELECT * FROM (SELECT * FROM users) s", kSqlite},
      {"SELECT * FROM main.users", kSqlite},
      {"SELECT * FROM db.public.users", kPostgres},
      {"SELECT *", kSqlite},
      {"VALUES (1)", kSqlite},
      {"TABLE users", kPostgres},
      {"SELECT * FROM users; SELECT 1", kSqlite},
      {"EXPLAIN SELECT * FROM users", kSqlite},
      {"SELECT * FROM", kPostgres},
      {"", kSqlite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Every case must give no table at all, not merely a different one.
    EXPECT_EQ(describe(query_table(c.sql, c.dialect)), "nothing");
  }
}

TEST(TableQuery, SoleTableOfASimpleSelect) {
  struct Case {
    std::string sql;
    SqlDialect dialect;
    std::optional<TableName> table;
  };
  // Column lists, DISTINCT, GROUP BY, HAVING and a CTE are accepted here, since sole_table skips
  // the whole-row check. Joins, several FROM items, set operations, functions, subqueries and a
  // qualified SQLite name still give nothing.
  const Case cases[] = {
      {"SELECT id, name FROM users WHERE id > 3", kPostgres, in("public", "users")},
      {"SELECT id, name FROM users WHERE id > 3", kSqlite, bare("users")},
      {"SELECT DISTINCT a FROM Users ORDER BY 1 LIMIT 5", kPostgres, in("public", "users")},
      {"SELECT kind, count(*) FROM app.events e GROUP BY kind HAVING count(*) > 2", kPostgres,
       in("app", "events")},
      {"WITH x AS (SELECT 1) SELECT a FROM \"Users\"", kSqlite, bare("Users")},
      {"SELECT * FROM users", kSqlite, bare("users")},
      {"SELECT a FROM users JOIN orders USING (id)", kSqlite, std::nullopt},
      {"SELECT a FROM users, orders", kPostgres, std::nullopt},
      {"SELECT a FROM users UNION SELECT a FROM admins", kSqlite, std::nullopt},
      {"SELECT * FROM generate_series(1, 3)", kPostgres, std::nullopt},
      {"SELECT a FROM collation for ('a') a", kPostgres, std::nullopt},
      {"SELECT a FROM CAST(1 AS text) WITH ORDINALITY a", kPostgres, std::nullopt},
      {"SELECT TREAT(id AS text) FROM users WHERE TREAT(id AS int) > 1", kPostgres,
       in("public", "users")},
      {"SELECT JSON_OBJECT('id': id, 'name' VALUE name), JSON_ARRAYAGG(id ORDER BY id) "
       "FROM users GROUP BY name",
       kPostgres, in("public", "users")},
      {"SELECT jt.a FROM users, LATERAL JSON_TABLE(data, '$' COLUMNS (a int)) jt", kPostgres,
       std::nullopt},
      {"SELECT * FROM (SELECT * FROM users) s", kPostgres, std::nullopt},
      {"SELECT 1", kSqlite, std::nullopt},
      {"SELECT * FROM main.users", kSqlite, std::nullopt},
      {"VALUES (1)", kPostgres, std::nullopt},
      {"SELECT a FROM users; SELECT b FROM users", kSqlite, std::nullopt},
      {"SELECT a FROM", kSqlite, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // An expected std::nullopt renders as "nothing", so one comparison covers both outcomes.
    EXPECT_EQ(describe(sole_table(c.sql, c.dialect)), describe(c.table));
  }
}

}  // namespace
}  // namespace tarvex::table_query
