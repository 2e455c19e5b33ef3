/*
 * Tests query::sqlite from the outside on a small SQLite file that SetUp builds anew in each
 * test's own temporary folder. It covers how each storage class becomes a cell and its display
 * text, how column names are escaped, how parameters bind, and which paths are accepted. It also
 * covers how prepare, step and value failures and the read-only check are reported, and the bounds
 * on how many common table expressions a statement may define and how far they expand. The
 * fixture's run and run_at pass a default QueryTimeout and a fresh, uncancelled QueryCancel. A few
 * tests call sqlite_holds_statement and sqlite_query_error from the internal header directly.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/query.h"
#include "engine/query_sqlite_internal.h"
#include "engine/schema_sqlite.h"
#include "engine/statement.h"
#include "engine/statement_chains_test_support.h"
#include "testing/temp_dir.h"
#include "testing/unreadable_sqlite.h"
#include "util/sqlite.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

// Creates a database file by running `script` on a writable connection.
void make_database(const fs::path& file, const std::string& script) {
  // make_database returns void because gtest's ASSERT macros return from the enclosing function on
  // failure; a failed open or script ends the helper, and the test that called it goes on unless
  // it checks.
  sqlite3* raw = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
      SQLITE_OK);
  sqlite::Connection db(raw);
  char* message = nullptr;
  // sqlite3_exec runs every statement of the script in turn; its error message, when there is one,
  // is printed with the failure, and a null message prints as nothing.
  ASSERT_EQ(sqlite3_exec(db.get(), script.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Binary mode keeps the bytes exactly as on disk, so comparing two reads shows any change to the
  // file.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class QuerySqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = (folder_.path() / "data.db").string();
    // t has one column per storage class plus n, which has no declared type. loose declares
    // INTEGER but holds text that cannot convert, so SQLite keeps it as TEXT; the last
    // storage-class case reads it back.
    make_database(db_, R"(
      CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n);
      INSERT INTO t VALUES (1, 1.5, 'one', X'00FF', NULL);
      INSERT INTO t VALUES (2, -0.25, 'two', X'', NULL);
      CREATE TABLE loose (v INTEGER);
      INSERT INTO loose VALUES ('not a number');
    )");
  }

  std::expected<QueryResult, Error> run(std::string_view sql, const QueryParameters& params = {},
                                        Allowed allowed = Allowed::All) {
    // allowed defaults to All, so only the counts test narrows what may be read.
    return query::sqlite(db_, sql, params, QueryTimeout(), allowed, QueryCancel());
  }
  std::expected<QueryResult, Error> run_at(const std::string& path, std::string_view sql) {
    return query::sqlite(path, sql, {}, QueryTimeout(), Allowed::All, QueryCancel());
  }

  // gtest makes a new fixture for each test, so each test gets its own folder and its own copy of
  // the database.
  test::TempDir folder_;
  std::string db_;
};

// The display text of every cell, row after row.
std::vector<std::string> displays(const QueryResult& result) {
  std::vector<std::string> out;
  // Rows are visited as spans and flattened row after row: a 2-row, 5-column result gives ten
  // strings, the first row's five first.
  for (std::span<const QueryCell> row : result.rows) {
    for (const QueryCell& cell : row) out.push_back(cell.display());
  }
  return out;
}

TEST_F(QuerySqlite, SelectOneGivesOneIntegerCellNamedOne) {
  auto result = run("SELECT 1");
  ASSERT_TRUE(result.has_value()) << result.error().display();
  ASSERT_EQ(result->columns.size(), 1u);
  // SQLite names an unaliased result column by its expression text, here the literal 1.
  EXPECT_EQ(result->columns[0].as_str(), "1");
  ASSERT_EQ(result->rows.size(), 1u);
  EXPECT_EQ(result->rows[0][0], QueryCell::integer(1));
  EXPECT_EQ(result->kind, StatementKind::Query);
}

TEST_F(QuerySqlite, CellsFollowEachValuesStorageClass) {
  struct Case {
    std::string sql;
    QueryCell::Kind kind;
    std::string display;
  };
  const std::vector<Case> cases = {
      {"SELECT NULL", QueryCell::Kind::Null, "NULL"},
      {"SELECT 9223372036854775807", QueryCell::Kind::Integer, "9223372036854775807"},
      {"SELECT -42", QueryCell::Kind::Integer, "-42"},
      {"SELECT 1.5", QueryCell::Kind::Real, "1.5"},
      {"SELECT 1e300", QueryCell::Kind::Real, "1e300"},
      {"SELECT 'plain'", QueryCell::Kind::Text, "\"plain\""},
      {"SELECT ''", QueryCell::Kind::Text, "\"\""},
      {"SELECT 'a' || char(10) || 'b'", QueryCell::Kind::Text, "\"a\\nb\""},
      {"SELECT 'say \"hi\"'", QueryCell::Kind::Text, "\"say \\\"hi\\\"\""},
      {"SELECT 'caf\xC3\xA9'", QueryCell::Kind::Text, "\"caf\xC3\xA9\""},
      {"SELECT CAST(X'610062' AS TEXT)", QueryCell::Kind::Text, "\"a\\u{0}b\""},
      {"SELECT X'00FF'", QueryCell::Kind::Blob, "X'00FF'"},
      {"SELECT X''", QueryCell::Kind::Blob, "X''"},
      {"SELECT zeroblob(2)", QueryCell::Kind::Blob, "X'0000'"},
      {"SELECT v FROM loose", QueryCell::Kind::Text, "\"not a number\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto result = run(c.sql);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    ASSERT_EQ(result->rows.size(), 1u);
    EXPECT_EQ(result->rows[0][0].kind(), c.kind);
    EXPECT_EQ(result->rows[0][0].display(), c.display);
  }
}

TEST_F(QuerySqlite, ReturnsEveryRowAndEscapedColumnNames) {
  // The alias holds a doubled quote, which SQL reads as one quote, and a literal tab. Both come
  // back escaped in the column name.
  auto result = run(R"(SELECT i, r, s, b, n AS "odd""name	x" FROM t ORDER BY i)");
  ASSERT_TRUE(result.has_value()) << result.error().display();
  std::vector<std::string> names;
  for (const auto& c : result->columns) names.push_back(c.as_str());
  EXPECT_EQ(names, (std::vector<std::string>{"i", "r", "s", "b", "odd\\\"name\\tx"}));
  EXPECT_EQ(result->rows.size(), 2u);
  EXPECT_EQ(result->rows.width(), 5u);
  EXPECT_EQ(displays(*result), (std::vector<std::string>{"1", "1.5", "\"one\"", "X'00FF'", "NULL",
                                                         "2", "-0.25", "\"two\"", "X''", "NULL"}));
}

TEST_F(QuerySqlite, TextThatIsNotUtf8FailsWithoutDetail) {
  // The second statement's first row converts fine and only its second fails, so one bad value
  // fails the whole result rather than cutting it short.
  for (std::string sql :
       {"SELECT CAST(X'FF' AS TEXT)", "SELECT 'ok' UNION ALL SELECT CAST(X'C080' AS TEXT)"}) {
    SCOPED_TRACE(sql);
    auto result = run(sql);
    ASSERT_FALSE(result.has_value());
    // A conversion failure carries no result code, so the message has no code name and there is no
    // diagnosis.
    EXPECT_EQ(result.error().display(), "Could not execute query");
    EXPECT_FALSE(result.error().diagnosis().has_value());
  }
}

TEST_F(QuerySqlite, StepFailuresCarryTheSqliteCode) {
  // abs of the smallest 64-bit integer overflows while the statement steps, not while it prepares,
  // so the failure takes the execution path and shows the code's name.
  auto result = run("SELECT abs(-9223372036854775808)");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "Could not execute query: SQLite code Unknown");
  EXPECT_FALSE(result.error().diagnosis().has_value());
}

TEST_F(QuerySqlite, PlaceholdersMustBeNumberedWithoutGaps) {
  using P = QueryParameter;
  struct Case {
    std::string sql;
    QueryParameters params;
    // A set `cells` means the run must succeed with exactly those displays; otherwise `error` is
    // the failure's whole display.
    std::optional<std::vector<std::string>> cells;  // or the error's display
    std::string error;
  };
  // The same refusal covers a bare ?, the :, @ and $ named forms, and any numbering that skips a
  // number.
  const std::string kPlaceholders =
      "SQLite parameters must be numbered ?1, ?2, ... without gaps or named/anonymous "
      "placeholders";
  // ?1 used twice is still one parameter. Booleans bind as 1 and 0, and a decimal binds as a real
  // that compares equal to 0.1. Text with an embedded NUL binds all 3 bytes: length stops at the
  // NUL and gives 1, while hex shows all three. A decimal that a 64-bit float cannot hold exactly
  // is refused, naming its 1-based position.
  const std::vector<Case> cases = {
      {"SELECT ?1, ?1", QueryParameters::text({"x"}), {{"\"x\"", "\"x\""}}, ""},
      {"SELECT ?1, ?2", QueryParameters({P{P::Integer{7}}, P{P::Null{}}}), {{"7", "NULL"}}, ""},
      {"SELECT ?1", QueryParameters({P{P::Boolean{true}}}), {{"1"}}, ""},
      {"SELECT ?1", QueryParameters({P{P::Boolean{false}}}), {{"0"}}, ""},
      {"SELECT ?1 = 0.1", QueryParameters({P{DecimalParameter("0.1")}}), {{"1"}}, ""},
      {"SELECT typeof(?1)", QueryParameters({P{DecimalParameter("2.50")}}), {{"\"real\""}}, ""},
      {"SELECT length(?1)", QueryParameters({P{P::Text{std::string("a\0b", 3)}}}), {{"1"}}, ""},
      {"SELECT hex(CAST(?1 AS BLOB))",
       QueryParameters({P{P::Text{std::string("a\0b", 3)}}}),
       {{"\"610062\""}},
       ""},
      {"SELECT ?", QueryParameters::text({"x"}), std::nullopt, kPlaceholders},
      {"SELECT :id", QueryParameters::text({"x"}), std::nullopt, kPlaceholders},
      {"SELECT @id", QueryParameters::text({"x"}), std::nullopt, kPlaceholders},
      {"SELECT $id", QueryParameters::text({"x"}), std::nullopt, kPlaceholders},
      {"SELECT ?2", QueryParameters::text({"x", "y"}), std::nullopt, kPlaceholders},
      {"SELECT ?1, ?3", QueryParameters::text({"x", "y", "z"}), std::nullopt, kPlaceholders},
      {"SELECT ?1", QueryParameters::text({"x", "y"}), std::nullopt,
       "Expected 1 parameter values, received 2"},
      {"SELECT 1", QueryParameters::text({"x"}), std::nullopt,
       "Expected 0 parameter values, received 1"},
      {"SELECT ?1, ?2",
       QueryParameters({P{P::Integer{1}}, P{DecimalParameter("0.30000000000000001")}}),
       std::nullopt,
       "Parameter 2: value cannot round-trip through a 64-bit float without decimal precision "
       "loss"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto result = run(c.sql, c.params);
    if (c.cells) {
      ASSERT_TRUE(result.has_value()) << result.error().display();
      EXPECT_EQ(displays(*result), *c.cells);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().display(), c.error);
    }
  }
}

TEST_F(QuerySqlite, PathsMustNameAnExistingAbsoluteFile) {
  // The links cover three outcomes: one to the data file, which is accepted, one to a folder, and
  // one whose target does not exist.
  const fs::path dir = folder_.path();
  fs::create_directory(dir / "folder");
  fs::create_symlink(db_, dir / "link.db");
  fs::create_symlink(dir / "folder", dir / "folder-link");
  fs::create_symlink(dir / "gone.db", dir / "dangling.db");
  const std::string kPath = "Saved SQLite path must be an existing absolute file path";
  struct Case {
    std::string path;
    bool ok;
  };
  // A path is accepted only when it is absolute and resolves to an existing file, through a link
  // or a .. step. Relative, empty, folder, missing and dangling paths, and one cut short by an
  // embedded NUL, all get the same single message.
  const std::vector<Case> cases = {
      {(dir / "link.db").string(), true},
      {(dir / "folder" / ".." / "data.db").string(), true},
      {"data.db", false},
      {fs::relative(db_).string(), false},
      {"", false},
      {(dir / "folder").string(), false},
      {(dir / "folder-link").string(), false},
      {(dir / "missing.db").string(), false},
      {(dir / "dangling.db").string(), false},
      {db_ + std::string("\0.other", 7), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = run_at(c.path, "SELECT 1");
    if (c.ok) {
      EXPECT_TRUE(result.has_value()) << result.error().display();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().display(), kPath);
    }
  }
  // Nothing was created for the missing file.
  EXPECT_FALSE(fs::exists(dir / "missing.db"));
  // The dangling link's target is still absent, so following the link did not create it either.
  EXPECT_FALSE(fs::exists(dir / "gone.db"));
}

// SQLite reads the file only when the statement is prepared; a file it
// cannot read fails as the file, with SQLite's code, whatever the statement.
TEST_F(QuerySqlite, AFileSqliteCannotReadIsTheFilesFailureNotTheStatements) {
  // Each file the helper provides comes with the SQLite code expected for it. The query, the table
  // list and one table's schema must all report the same open failure.
  const test::UnreadableSqlite unreadable;
  for (const test::UnreadableSqlite::File& c : unreadable.files()) {
    SCOPED_TRACE(c.path.filename().string());
    const std::string expected =
        fmt::format("Could not open the SQLite database read-only: SQLite code {}", c.code);
    auto result = run_at(c.path.string(), "SELECT * FROM t");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), expected);
    EXPECT_FALSE(result.error().diagnosis().has_value());
    auto tables = schema::sqlite_tables(c.path.string(), QueryTimeout());
    ASSERT_FALSE(tables.has_value());
    EXPECT_EQ(tables.error().display(), expected);
    auto table = schema::sqlite_table(c.path.string(), "t", QueryTimeout());
    ASSERT_FALSE(table.has_value());
    EXPECT_EQ(table.error().display(), expected);
  }
}

TEST_F(QuerySqlite, PrepareFailuresCarryTheMessageTheOffsetAndADiagnosis) {
  struct Case {
    std::string sql;
    std::string detail;
    std::string message;
    std::int32_t offset;
  };
  // SQLite 3.40 gives no offset for an unknown table.
  const std::vector<Case> cases = {
      {"SELECT nope FROM t",
       "no such column: nope in SELECT nope FROM t at offset 7: Error code 1: SQL logic error",
       "no such column: nope", 7},
      {"SELECT nosuchfunc(1) FROM t",
       "no such function: nosuchfunc in SELECT nosuchfunc(1) FROM t at offset 7: Error code 1: "
       "SQL logic error",
       "no such function: nosuchfunc", 7},
      {"SELECT * FROM nope", "no such table: nope: Error code 1: SQL logic error",
       "no such table: nope", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto result = run(c.sql);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "Could not prepare query; provide one SQL statement");
    ASSERT_TRUE(result.error().detail().has_value());
    EXPECT_EQ(result.error().detail()->as_str(), c.detail);
    ASSERT_TRUE(result.error().diagnosis().has_value());
    EXPECT_EQ(*result.error().diagnosis(), diagnosis::sqlite(c.message, c.offset, c.sql));
  }
  // The unknown table is classified further, beyond the message and offset the diagnosis carries.
  auto unknown = run("SELECT * FROM nope");
  ASSERT_FALSE(unknown.has_value());
  ASSERT_TRUE(unknown.error().diagnosis().has_value());
  EXPECT_TRUE(std::holds_alternative<problem::UnknownTable>(unknown.error().diagnosis()->problem));
}

TEST_F(QuerySqlite, WritingStatementsNeverChangeTheFile) {
  const std::string before = read_file(db_);
  for (std::string sql : {"INSERT INTO t (i) VALUES (3) RETURNING i", "DELETE FROM t RETURNING i",
                          "CREATE TABLE x (a)", "DROP TABLE t", "PRAGMA user_version = 5",
                          "UPDATE t SET i = 0 RETURNING i", "VACUUM", "BEGIN"}) {
    SCOPED_TRACE(sql);
    EXPECT_FALSE(run(sql).has_value());
  }
  EXPECT_EQ(read_file(db_), before);
}

TEST_F(QuerySqlite, CountsOnlyAcceptsOneIntegerColumn) {
  auto counted = run("SELECT count(*) FROM t", {}, Allowed::CountsOnly);
  ASSERT_TRUE(counted.has_value()) << counted.error().display();
  EXPECT_EQ(displays(*counted), (std::vector<std::string>{"2"}));
  // HAVING 0 drops every group, so the result has no rows but still one integer column, and
  // counts_only still accepts it.
  auto none = run("SELECT count(*) FROM t GROUP BY i HAVING 0", {}, Allowed::All);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(query::counts_only(*none, true).has_value());
}

TEST(Stopped, TheCancelFlagDecidesTheSentence) {
  QueryCancel cancel;
  // With no cancel recorded, a stop is reported as the time limit; after cancel() succeeds the
  // same call reports a cancel.
  EXPECT_EQ(query::stopped(cancel).display(), "Query exceeded its time limit");
  ASSERT_TRUE(cancel.cancel().has_value());
  EXPECT_EQ(query::stopped(cancel).display(), "Query was cancelled");
  // SQLITE_INTERRUPT follows the cancel flag just as stopped does. Any other code is named in the
  // message, and a failure with no code has no suffix.
  EXPECT_EQ(query::sqlite_query_error(cancel, {SQLITE_INTERRUPT}).display(), "Query was cancelled");
  EXPECT_EQ(query::sqlite_query_error(QueryCancel(), {SQLITE_INTERRUPT}).display(),
            "Query exceeded its time limit");
  EXPECT_EQ(query::sqlite_query_error(cancel, {SQLITE_BUSY}).display(),
            "Could not execute query: SQLite code DatabaseBusy");
  EXPECT_EQ(query::sqlite_query_error(cancel, {}).display(), "Could not execute query");
}

TEST(SqliteHoldsStatement, OnlyBlanksCommentsAndSemicolonsMayFollow) {
  sqlite3* raw = nullptr;
  // Only the tail is prepared, so an empty in-memory database is enough; "DROP TABLE t" and
  // "garbage here" count as statements even though neither could prepare there.
  ASSERT_EQ(sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite::Connection db(raw);
  struct Case {
    std::string tail;
    bool holds;
  };
  // An unterminated block comment is still read as a comment and holds no statement.
  const std::vector<Case> cases = {
      {"", false},
      {"   \n\t", false},
      {";", false},
      {" ; ;; ", false},
      {"-- a comment", false},
      {"/* block */ ; -- line\n", false},
      {"SELECT 2", true},
      {"; SELECT 2", true},
      {"-- c\nSELECT 2", true},
      {"DROP TABLE t", true},
      {"garbage here", true},
      {"/* open comment", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(query::sqlite_holds_statement(db.get(), c.tail), c.holds);
  }
}

// These refusals come from the read-only statement check, which runs before
// the path is looked at.
TEST_F(QuerySqlite, TheStatementCheckComesFirst) {
  struct Case {
    std::string path;
    std::string sql;
    Allowed allowed;
    std::string error;
  };
  const std::string kOne = "Provide exactly one SQL statement, and no more";
  const std::string kReadOnly =
      "Only read-only statements are supported: SELECT, VALUES, WITH, EXPLAIN, or SHOW";
  // Empty and comment-only texts fail as not exactly one statement. The relative path with DELETE
  // is refused as a write, not as a path, which shows the check runs first.
  const std::vector<Case> cases = {
      {db_, "SELECT 1; SELECT 2", Allowed::All, kOne},
      {db_, "", Allowed::All, kOne},
      {db_, "-- only a comment", Allowed::All, kOne},
      {db_, "INSERT INTO t (i) VALUES (3)", Allowed::All, kReadOnly},
      {"relative.db", "DELETE FROM t", Allowed::All, kReadOnly},
      {db_, "PRAGMA user_version", Allowed::All,
       "PRAGMA is not supported in a query; read the same information with its table-valued "
       "form, such as SELECT * FROM pragma_table_info('users')"},
      {db_, "SELECT * FROM t", Allowed::CountsOnly,
       "This database's environment allows counting rows, not reading them: select nothing but "
       "count(*)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto result = query::sqlite(c.path, c.sql, {}, QueryTimeout(), c.allowed, QueryCancel());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), c.error);
  }
}

TEST_F(QuerySqlite, ExplainQueryPlanKeepsItsKind) {
  auto result = run("EXPLAIN QUERY PLAN SELECT * FROM t");
  ASSERT_TRUE(result.has_value()) << result.error().display();
  // EXPLAIN QUERY PLAN keeps a kind of its own rather than the plain Query kind.
  EXPECT_EQ(result->kind, StatementKind::SqliteQueryPlan);
}

// CTEs that each read the one before twice: SQLite expands every reference
// anew, so the chain prepares in exponential time and cannot be interrupted.
// `reads` is how often each CTE reads the one before.
std::string expanding_ctes(int count, int reads) {
  // For count 3 and reads 2 this builds: WITH a0 AS (SELECT 1 AS x), a1 AS (SELECT x FROM a0 UNION
  // ALL SELECT x FROM A0), a2 AS (SELECT x FROM a1 UNION ALL SELECT x FROM A1) SELECT count(*)
  // FROM a2. SQLite matches names regardless of case, so A0 reads a0.
  std::string sql = "WITH a0 AS (SELECT 1 AS x)";
  for (int i = 1; i < count; ++i) {
    sql += fmt::format(", a{} AS (SELECT x FROM a{}", i, i - 1);
    for (int r = 1; r < reads; ++r) sql += fmt::format(" UNION ALL SELECT x FROM A{}", i - 1);
    sql += ")";
  }
  return sql + fmt::format(" SELECT count(*) FROM a{}", count - 1);
}

// A flat list of CTEs that read nothing is no nesting: SQLite prepares a few
// hundred at once. Only its count is bounded, as SQLite's cost grows with its
// square where no interrupt reaches it.
TEST_F(QuerySqlite, FlatWithIsBoundedByItsCountOnly) {
  struct Case {
    int count;
    bool accepted;
  };
  // The bound lies between 2000 and 2001: 2000 independent CTEs prepare and run, while one more is
  // refused by the check.
  for (const Case& c :
       {Case{300, true}, Case{2000, true}, Case{2001, false}, Case{100'000, false}}) {
    SCOPED_TRACE(fmt::format("{} independent CTEs", c.count));
    std::string sql = "WITH a0 AS (SELECT 1 AS x)";
    for (int i = 1; i < c.count; ++i) sql += fmt::format(", a{} AS (SELECT {} AS x)", i, i);
    sql += fmt::format(" SELECT x FROM a{}", c.count - 1);
    // A 30-second limit leaves the accepted counts room to prepare on a slow machine.
    auto r = query::sqlite(db_, sql, {}, *QueryTimeout::seconds(30), Allowed::All, QueryCancel());
    if (c.accepted) {
      ASSERT_TRUE(r.has_value()) << r.error().display();
      ASSERT_EQ(r->rows.size(), 1u);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().display(),
                "Could not parse the SQL statement: The statement defines too many common table "
                "expressions");
    }
  }
}

TEST_F(QuerySqlite, CteExpansionIsBoundedAndWhatPassesPreparesAtOnce) {
  struct Case {
    int count;
    int reads;
    bool accepted;
  };
  // 2^count - 1 expansions for a doubling chain; the bound is 10,000.
  for (const Case& c : {Case{13, 2, true}, Case{14, 2, false}, Case{30, 2, false}, Case{8, 3, true},
                        Case{10, 3, false}, Case{250, 1, true}}) {
    SCOPED_TRACE(fmt::format("{} CTEs reading the one before {} times", c.count, c.reads));
    const std::string sql = expanding_ctes(c.count, c.reads);
    auto r = query::sqlite(db_, sql, {}, *QueryTimeout::seconds(5), Allowed::All, QueryCancel());
    if (c.accepted) {
      ASSERT_TRUE(r.has_value()) << r.error().display();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().display(),
                "Could not parse the SQL statement: The statement's common table expressions read "
                "each other too many times");
    }
    // PostgreSQL computes a CTE read more than once only once.
    EXPECT_TRUE(statement::parse_read_only(sql, SqlDialect::Postgres, false).has_value());
  }
}

// SQLite nests each expansion inside the query that reads it, recursing on
// the C stack once a query: a chain of CTEs each reading the one before
// through derived tables is bounded by how deep its expansion nests (1,000
// queries), and what passes runs.
TEST_F(QuerySqlite, CteExpansionIsBoundedInDepthAndWhatPassesRuns) {
  struct Case {
    std::size_t count;
    std::size_t derived;  // the derived tables between one CTE and the next
    bool accepted;
  };
  // The body's query and a0 nest 2 deep, each further CTE one more and its
  // derived tables.
  for (const Case& c : {Case{90, 10, true}, Case{92, 10, false}, Case{998, 0, true},
                        Case{1000, 0, false}, Case{1000, 24, false}}) {
    SCOPED_TRACE(fmt::format("{} CTEs, each reading the one before through {} derived tables",
                             c.count, c.derived));
    // The chain text comes from the shared statement-chain support, so this test and the statement
    // check's own tests use the same texts.
    const std::string sql = test::cte_chain("", c.derived, c.count).text(c.count);
    auto r = query::sqlite(db_, sql, {}, *QueryTimeout::seconds(30), Allowed::All, QueryCancel());
    if (c.accepted) {
      ASSERT_TRUE(r.has_value()) << r.error().display();
      EXPECT_EQ(r->rows.size(), 1u);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().display(),
                "Could not parse the SQL statement: The statement's common table expressions read "
                "each other too many times");
    }
  }
}

}  // namespace
}  // namespace tarvex
