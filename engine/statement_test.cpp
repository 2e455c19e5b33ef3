/*
 * Tests for the read-only statement check, `statement::parse_read_only`, and for
 * `statement::check`, which also watches a cancel and a deadline. Most tests are tables of `Case`
 * rows passed to `check`. It parses each row and compares either the accepted `StatementKind` or
 * the exact refusal text, plus the error's kind. Template strings hold a `{}` that is filled with
 * a subquery that locks, selects INTO or writes. This shows that a refusal is found at any depth
 * of the walk. Other tests cover counts-only mode, parse-failure diagnoses, `starts_with_pragma`
 * and the catalog queries the engine sends itself.
 */
#include "engine/statement.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <string>

#include "engine/statement_internal.h"
#include "sql/parser.h"

namespace tarvex {
namespace {

// The expected refusal texts are compared in full with `error().message()`, so any change of
// wording in the check must be made here as well.
constexpr const char* kPragma =
    "PRAGMA is not supported in a query; read the same information with its table-valued form, "
    "such as SELECT * FROM pragma_table_info('users')";
// Expected for empty text, text with only blanks, comments or semicolons, and two or more
// statements; one statement followed by extra semicolons still passes.
constexpr const char* kOne = "Provide exactly one SQL statement, and no more";
// Expected for every write, DDL, transaction control, SET, COPY or ATTACH statement, and for a
// query that holds a data-modifying WITH at any depth.
constexpr const char* kReadOnly =
    "Only read-only statements are supported: SELECT, VALUES, WITH, EXPLAIN, or SHOW";
// Given for EXPLAIN ANALYZE or ANALYSE in both dialects, where a plain EXPLAIN of the same query
// passes.
constexpr const char* kAnalyze = "EXPLAIN ANALYZE runs the statement; use EXPLAIN on its own";
// Given whatever the list holds, and on the SQLite dialect too, as the cases below show.
constexpr const char* kOptions = "EXPLAIN with a parenthesized option list is not supported";
constexpr const char* kLocking = "Locking clauses such as FOR UPDATE are not supported";
constexpr const char* kInto = "SELECT ... INTO writes a new table and is not supported";
// The three counting messages that follow are the only ones `check` expects to have kind
// `EnvironmentRefusal`. This one is given when a counts-only query reads from a table function at
// any depth.
constexpr const char* kFunction =
    "This database's environment allows counting rows in tables, not in table functions";
// Given in counts-only mode when the statement is anything but one SELECT whose whole select list
// is a single `count(*)`.
constexpr const char* kA =
    "This database's environment allows counting rows, not reading them: select nothing but "
    "count(*)";
// Given in counts-only mode when a lone `count(*)` comes with GROUP BY (even `GROUP BY ()`),
// HAVING, DISTINCT or DISTINCT ON.
constexpr const char* kB =
    "This database's environment allows a count, so GROUP BY, HAVING, and DISTINCT are not "
    "available";

// Short dialect names keep each table row on about one line.
constexpr auto kS = SqlDialect::Sqlite;
constexpr auto kP = SqlDialect::Postgres;

// One table row: the input, the mode, and either the kind expected on acceptance or the exact
// refusal text.
struct Case {
  const char* sql;
  SqlDialect dialect;
  // Passed as the third argument of `parse_read_only`; true turns on the counting rule (the kA, kB
  // and kFunction refusals).
  bool counts_only;
  // Compared only on acceptance; rows with a message still fill it, and the value is then ignored.
  StatementKind kind;   // when message is null
  const char* message;  // the refusal, or null
};

// Parses one row and checks the outcome. A refusal of the check itself must carry neither detail
// nor diagnosis, which only parse failures have. For that reason a parse failure cannot be written
// as a `Case` row.
void check(const Case& c) {
  // Each failure report names the dialect, the mode and the SQL, because the table loops give no
  // line of their own.
  SCOPED_TRACE(::testing::Message() << (c.dialect == kS ? "sqlite" : "postgres")
                                    << (c.counts_only ? " counts-only: " : ": ") << c.sql);
  auto r = statement::parse_read_only(c.sql, c.dialect, c.counts_only);
  if (c.message) {
    // An ASSERT here returns from this helper only, and it does so before `error()` is read on an
    // accepted result.
    ASSERT_FALSE(r.has_value()) << "accepted";
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_FALSE(r.error().detail().has_value());
    EXPECT_FALSE(r.error().diagnosis().has_value());
    // The counting rule's refusals are the environment's, told apart by
    // their kind; the others are of no kind of their own.
    const std::string_view message = c.message;
    // A `string_view` compared with a `const char*` compares contents, so equal text counts as a
    // match even if it is a different copy.
    const bool counting = message == kFunction || message == kA || message == kB;
    EXPECT_EQ(r.error().kind(), counting ? Error::Kind::EnvironmentRefusal : Error::Kind::Other);
  } else {
    // The accepted branch prints the refusal's full display text so that an unexpected refusal can
    // be diagnosed.
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(*r, c.kind);
  }
}

// Each PostgreSQL text of `places`, its {} standing for a subquery, refused
// with the subquery locking, selecting INTO and holding a write.
void expect_refused_in_each(std::span<const char* const> places) {
  // Each place must hold `{}`. If it does not, `find` gives npos and `std::string::replace` throws
  // `out_of_range`.
  for (const char* place : places) {
    std::string sql = place;
    // Only the first `{}` is replaced. In "SELECT json_object({}, '{}')" the first becomes the
    // subquery and the quoted `'{}'` stays a string literal.
    sql.replace(sql.find("{}"), 2, "(SELECT a FROM t FOR UPDATE)");
    check({sql.c_str(), kP, false, StatementKind::Query, kLocking});
    std::string into = place;
    into.replace(into.find("{}"), 2, "(SELECT a INTO z FROM t)");
    check({into.c_str(), kP, false, StatementKind::Query, kInto});
    std::string write = place;
    // The write sits in a WITH inside the subquery, so the refusal must come from walking into
    // nested CTEs and not from the statement's leading keyword.
    write.replace(write.find("{}"), 2, "(WITH d AS (DELETE FROM t RETURNING a) SELECT a FROM d)");
    check({write.c_str(), kP, false, StatementKind::Query, kReadOnly});
  }
}

// Shows which `StatementKind` each accepted form gets. A quoted `SHOW "all"` is a setting named
// all, not `ShowAll`. `";;"` alone is refused while `"SELECT 1;;"` passes.
TEST(ParseReadOnly, KindsAndStatementCounts) {
  const Case cases[] = {
      {"SELECT 1", kS, false, StatementKind::Query, nullptr},
      {"SELECT 1;", kP, false, StatementKind::Query, nullptr},
      {"VALUES (1)", kS, false, StatementKind::Query, nullptr},
      {"WITH t AS (SELECT 1) SELECT * FROM t", kP, false, StatementKind::Query, nullptr},
      {"TABLE t", kP, false, StatementKind::Query, nullptr},
      {"(SELECT 1) UNION (SELECT 2)", kP, false, StatementKind::Query, nullptr},
      {"EXPLAIN QUERY PLAN SELECT * FROM t", kS, false, StatementKind::SqliteQueryPlan, nullptr},
      {"EXPLAIN SELECT 1", kS, false, StatementKind::SqliteExplain, nullptr},
      {"EXPLAIN SELECT 1", kP, false, StatementKind::PostgresExplain, nullptr},
      {"EXPLAIN VERBOSE SELECT 1", kP, false, StatementKind::PostgresExplain, nullptr},
      {"SHOW ALL", kP, false, StatementKind::ShowAll, nullptr},
      {"show all", kP, false, StatementKind::ShowAll, nullptr},
      {"SHOW \"all\"", kP, false, StatementKind::ShowSetting, nullptr},
      {"SHOW search_path", kP, false, StatementKind::ShowSetting, nullptr},
      {"SHOW TIME ZONE", kP, false, StatementKind::ShowSetting, nullptr},
      {"SHOW TRANSACTION ISOLATION LEVEL", kP, false, StatementKind::ShowSetting, nullptr},
      {"SHOW SESSION AUTHORIZATION", kP, false, StatementKind::ShowSetting, nullptr},
      {"SHOW pg_catalog.foo", kP, false, StatementKind::ShowSetting, nullptr},
      {"", kS, false, StatementKind::Query, kOne},
      {"   \n\t", kP, false, StatementKind::Query, kOne},
      {"-- only a comment", kS, false, StatementKind::Query, kOne},
      {"/* block */", kP, false, StatementKind::Query, kOne},
      {";", kS, false, StatementKind::Query, kOne},
      {";;", kP, false, StatementKind::Query, kOne},
      {"SELECT 1; SELECT 2", kS, false, StatementKind::Query, kOne},
      {"SELECT 1; SELECT 2;", kP, false, StatementKind::Query, kOne},
      {"SELECT 1;;", kS, false, StatementKind::Query, nullptr},
  };
  // Each row is checked on its own, and a failing ASSERT in `check` ends only that row.
  for (const auto& c : cases) check(c);
}

// Reads in the forms of the newest releases pass, and writes in them stay
// refused.
TEST(ParseReadOnly, NewerFormsOfEachDialect) {
  // Digit separators, radix prefixes, ORDER BY inside aggregates, a comparison as a BETWEEN bound,
  // and cross, left and right as names all parse. The same forms inside a write still give
  // `kReadOnly`.
  const Case cases[] = {
      {"SELECT group_concat(a ORDER BY a) FROM t", kS, false, StatementKind::Query, nullptr},
      {"SELECT string_agg(n, ',' ORDER BY n) FROM u", kS, false, StatementKind::Query, nullptr},
      {"SELECT 1_000_000, 1_000.5e1_0, 0xFF_EF", kS, false, StatementKind::Query, nullptr},
      {"SELECT left(a, 1), right(a, 1) FROM cross", kS, false, StatementKind::Query, nullptr},
      {"SELECT * FROM t WHERE x BETWEEN 0 = 1 AND 2", kS, false, StatementKind::Query, nullptr},
      {"SELECT * FROM t WHERE x BETWEEN 0 IS 1 AND 2", kS, false, StatementKind::Query, nullptr},
      {"SELECT 0x1F, 0o17, 0b101, 1_000_000, 1_000.5e0_1", kP, false, StatementKind::Query,
       nullptr},
      {"SELECT 1 BETWEEN 0 < 1 AND 2", kP, false, StatementKind::Query, nullptr},
      {"SELECT 1 BETWEEN SYMMETRIC 2 <> 1 AND 0", kP, false, StatementKind::Query, nullptr},
      {"WITH d AS (SELECT 1_000 AS n) INSERT INTO t SELECT group_concat(n ORDER BY n) FROM d", kS,
       false, StatementKind::Query, kReadOnly},
      {"DELETE FROM t WHERE x BETWEEN 0 = 1 AND 0x1_0", kS, false, StatementKind::Query, kReadOnly},
      {"DELETE FROM t WHERE x BETWEEN 0 < 1 AND 0b1_0", kP, false, StatementKind::Query, kReadOnly},
  };
  // Same per-row loop as above.
  for (const auto& c : cases) check(c);
}

TEST(ParseReadOnly, RefusesWhatWritesOrIsNoQuery) {
  const Case cases[] = {
      {"PRAGMA table_info(users)", kS, false, StatementKind::Query, kPragma},
      {"pragma user_version", kS, false, StatementKind::Query, kPragma},
      {"PRAGMA table_info(users)", kP, false, StatementKind::Query, kPragma},
      {"pragma user_version", kP, false, StatementKind::Query, kPragma},
      {"-- note\nPRAGMA journal_mode = WAL", kS, false, StatementKind::Query, kPragma},
      {"/* x */ PRAGMA main.cache_size = -2000", kP, false, StatementKind::Query, kPragma},
      {"PRAGMA (((", kS, false, StatementKind::Query, kPragma},
      {"EXPLAIN PRAGMA user_version", kS, false, StatementKind::Query, kPragma},
      {"EXPLAIN ANALYZE SELECT 1", kP, false, StatementKind::Query, kAnalyze},
      {"EXPLAIN ANALYZE SELECT 1", kS, false, StatementKind::Query, kAnalyze},
      {"EXPLAIN ANALYSE VERBOSE SELECT 1", kP, false, StatementKind::Query, kAnalyze},
      {"EXPLAIN (ANALYZE) SELECT 1", kP, false, StatementKind::Query, kOptions},
      {"EXPLAIN (FORMAT JSON) SELECT 1", kP, false, StatementKind::Query, kOptions},
      {"EXPLAIN (COSTS off, BUFFERS) SELECT 1", kS, false, StatementKind::Query, kOptions},
      {"EXPLAIN DELETE FROM t", kS, false, StatementKind::Query, kReadOnly},
      {"EXPLAIN QUERY PLAN INSERT INTO t VALUES (1)", kS, false, StatementKind::Query, kReadOnly},
      {"EXPLAIN UPDATE t SET a = 1", kP, false, StatementKind::Query, kReadOnly},
      {"INSERT INTO t VALUES (1)", kS, false, StatementKind::Query, kReadOnly},
      {"REPLACE INTO t VALUES (1)", kS, false, StatementKind::Query, kReadOnly},
      {"UPDATE t SET a = (SELECT 1)", kP, false, StatementKind::Query, kReadOnly},
      {"DELETE FROM t WHERE a IN (SELECT 1)", kP, false, StatementKind::Query, kReadOnly},
      {"MERGE INTO t USING s ON t.a = s.a WHEN MATCHED THEN DELETE", kP, false,
       StatementKind::Query, kReadOnly},
      {"CREATE TABLE t (a int)", kS, false, StatementKind::Query, kReadOnly},
      {"DROP TABLE t", kP, false, StatementKind::Query, kReadOnly},
      {"ALTER TABLE t ADD COLUMN b int", kP, false, StatementKind::Query, kReadOnly},
      {"BEGIN", kS, false, StatementKind::Query, kReadOnly},
      {"COMMIT", kP, false, StatementKind::Query, kReadOnly},
      {"SET search_path = x", kP, false, StatementKind::Query, kReadOnly},
      {"COPY t TO STDOUT", kP, false, StatementKind::Query, kReadOnly},
      {"ATTACH DATABASE 'x.db' AS x", kS, false, StatementKind::Query, kReadOnly},
      {"VACUUM", kS, false, StatementKind::Query, kReadOnly},
      {"SHOW CREATE TABLE t", kP, false, StatementKind::Query, kReadOnly},
      {"SHOW TABLES FROM x", kP, false, StatementKind::Query, kReadOnly},
      {"WITH d AS (SELECT 1) DELETE FROM t", kS, false, StatementKind::Query, kReadOnly},
      {"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", kP, false, StatementKind::Query,
       kReadOnly},
      {"SELECT * FROM (WITH d AS (INSERT INTO t VALUES (1) RETURNING a) SELECT * FROM d) s", kP,
       false, StatementKind::Query, kReadOnly},
      {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT CASE WHEN 1 THEN 2 END; "
       "DELETE FROM u; END",
       kS, false, StatementKind::Query, kReadOnly},
      {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN DELETE FROM u; END; SELECT 1", kS, false,
       StatementKind::Query, kOne},
      {"SELECT * FROM t FOR UPDATE", kP, false, StatementKind::Query, kLocking},
      {"SELECT * FROM t FOR SHARE OF t SKIP LOCKED", kP, false, StatementKind::Query, kLocking},
      // Every expression of the XML forms is walked.
      {"SELECT * FROM XMLTABLE('/r' PASSING (SELECT xml '<r/>' FROM t FOR UPDATE) COLUMNS a int)",
       kP, false, StatementKind::Query, kLocking},
      {"SELECT xmlelement(NAME e, xmlattributes((SELECT 1 FROM t FOR SHARE) AS a))", kP, false,
       StatementKind::Query, kLocking},
      {"SELECT * INTO t2 FROM t", kP, false, StatementKind::Query, kInto},
      {"SELECT 1 INTO TEMP x UNION SELECT 2", kP, false, StatementKind::Query, kInto},
      {"SELECT 1 UNION SELECT 2 INTO x", kP, false, StatementKind::Query, kInto},
  };
  // Same per-row loop as above.
  for (const auto& c : cases) check(c);
}

// Each refusal is found wherever the walk must reach.
TEST(ParseReadOnly, RefusalsAtEveryDepth) {
  // The locking subquery spliced into each PostgreSQL place below.
  const char* lock = "(SELECT a FROM t FOR UPDATE)";
  // Each place puts `{}` where a subquery can stand: CTEs, FROM items and joins, LATERAL, select
  // list, WHERE forms, HAVING, ORDER BY, LIMIT, OFFSET, window clauses, CASE, VALUES, casts,
  // subscripts and TABLESAMPLE.
  const char* places[] = {
      "WITH c AS {} SELECT * FROM c",
      "WITH RECURSIVE c AS (SELECT 1 UNION ALL SELECT * FROM {} x) SELECT 1",
      "SELECT * FROM {} AS d",
      "SELECT * FROM t JOIN {} AS d ON true",
      "SELECT * FROM t JOIN (u JOIN {} AS d ON true) ON true",
      "SELECT * FROM t, LATERAL {} AS d",
      "SELECT {}",
      "SELECT 1 + {} AS x",
      "SELECT * FROM t WHERE a IN {}",
      "SELECT * FROM t WHERE EXISTS {}",
      "SELECT * FROM t WHERE a = ANY {}",
      "SELECT count(*) FROM t GROUP BY a HAVING count(*) > {}",
      "SELECT * FROM t ORDER BY {}",
      "SELECT * FROM t LIMIT {}",
      "SELECT * FROM t OFFSET {}",
      "SELECT coalesce({}, 1)",
      "SELECT f(x => {})",
      "SELECT count(*) FILTER (WHERE a = {}) FROM t",
      "SELECT sum(a) OVER (PARTITION BY {}) FROM t",
      "SELECT sum(a) OVER w FROM t WINDOW w AS (ORDER BY {})",
      "SELECT CASE WHEN {} THEN 1 END",
      "SELECT CASE {} WHEN 1 THEN 2 ELSE 3 END",
      "VALUES (1), ({})",
      "SELECT * FROM t WHERE a IN (1, {})",
      "SELECT * FROM t JOIN u ON u.a = {}",
      "SELECT ARRAY{}",
      "SELECT ({})::text",
      "SELECT * FROM generate_series(1, {}) g",
      "SELECT 1 UNION SELECT * FROM {} d",
      "EXPLAIN SELECT {}",
      "SELECT * FROM t WHERE a BETWEEN 1 AND {}",
      "SELECT * FROM t WHERE a LIKE {} ESCAPE '!'",
      "SELECT x[{}] FROM t",
      "SELECT ROW(1, {})",
      "SELECT * FROM t TABLESAMPLE SYSTEM ({})",
  };
  // These places are checked for locking and INTO only; the data-modifying WITH variant is not run
  // here.
  for (const char* place : places) {
    std::string sql = place;
    sql.replace(sql.find("{}"), 2, lock);
    check({sql.c_str(), kP, false, StatementKind::Query, kLocking});
    std::string into = place;
    into.replace(into.find("{}"), 2, "(SELECT a INTO z FROM t)");
    check({into.c_str(), kP, false, StatementKind::Query, kInto});
  }
  // Here the template supplies the parentheses because the filler is a bare SELECT. One place
  // holds three `{}`, and the loop below fills all of them.
  const char* sqlite_places[] = {
      "WITH c AS ({}) SELECT * FROM c",
      "SELECT * FROM ({}) d",
      "SELECT * FROM t WHERE a IN ({})",
      "SELECT ({}) + 1",
      "SELECT * FROM t WHERE EXISTS ({})",
      "SELECT * FROM t ORDER BY ({})",
      "SELECT * FROM t LIMIT ({})",
      "SELECT max(({})) FILTER (WHERE ({})) OVER (ORDER BY ({})) FROM t",
      "SELECT CASE WHEN ({}) THEN 1 END",
      "VALUES (({}))",
      "SELECT * FROM t JOIN u ON ({})",
      "SELECT * FROM pragma_table_info(({}))",
      "EXPLAIN QUERY PLAN SELECT ({})",
  };
  // On SQLite a nested SELECT that writes cannot be written, so the count
  // rules' table-function refusal stands for depth there.
  for (const char* place : sqlite_places) {
    std::string sql = place;
    // Replaces every `{}` until none is left. `at` is assigned in the condition before it is ever
    // read.
    for (std::size_t at; (at = sql.find("{}")) != std::string::npos;)
      sql.replace(at, 2, "SELECT value FROM json_each('[1]')");
    // `rfind(x, 0) == 0` tests for a prefix. The EXPLAIN QUERY PLAN place is accepted as
    // `SqliteQueryPlan` and the others as `Query`.
    const bool plan = sql.rfind("EXPLAIN", 0) == 0;
    // With counting off, reading from `json_each` is a plain read and must pass.
    check({sql.c_str(), kS, false, plan ? StatementKind::SqliteQueryPlan : StatementKind::Query,
           nullptr});
    // Wrapping the whole statement in EXISTS shows that counts-only mode finds the table function
    // however deep it sits.
    std::string counted = "SELECT count(*) FROM t WHERE EXISTS (" + sql + ")";
    // The counted form is built only from places that do not begin with EXPLAIN, VALUES or WITH;
    // an EXPLAIN cannot stand inside a subquery.
    if (sql.rfind("EXPLAIN", 0) != 0 && sql.rfind("VALUES", 0) != 0 && sql.rfind("WITH", 0) != 0)
      check({counted.c_str(), kS, true, StatementKind::Query, kFunction});
  }
}

// The reads of the newer releases' grammar pass; their writes do not, nor
// does a write, a lock or INTO inside any expression of the new forms.
TEST(ParseReadOnly, NewerGrammarReadsPassAndItsWritesDoNot) {
  // The PostgreSQL SQL/JSON constructors, IS JSON, JSON_TABLE with NESTED PATH, AT LOCAL and
  // xmlserialize INDENT pass. MERGE ... RETURNING and RETURNING with old and new are still writes,
  // and a JSON_TABLE in counts-only mode is a table function.
  const Case cases[] = {
      {"SELECT JSON_OBJECT('a': 1, 'b' VALUE js FORMAT JSON ABSENT ON NULL WITH UNIQUE KEYS "
       "RETURNING jsonb), JSON_ARRAY(SELECT a FROM t ORDER BY a RETURNING json), "
       "JSON_ARRAYAGG(a ORDER BY a NULL ON NULL) FILTER (WHERE a > 0) FROM t",
       kP, false, StatementKind::Query, nullptr},
      {"SELECT js IS JSON OBJECT WITH UNIQUE KEYS, JSON_VALUE(js, '$.a' PASSING 1 AS x "
       "RETURNING int DEFAULT 0 ON EMPTY ERROR ON ERROR), JSON_QUERY(js, '$' WITH WRAPPER "
       "OMIT QUOTES), JSON_EXISTS(js, '$'), JSON(js), JSON_SCALAR(1), JSON_SERIALIZE(js), "
       "xmlserialize(CONTENT x AS text INDENT), now() AT LOCAL FROM t",
       kP, false, StatementKind::Query, nullptr},
      {"SELECT jt.* FROM t, LATERAL JSON_TABLE(t.js, '$[*]' COLUMNS (i FOR ORDINALITY, "
       "a int PATH '$.a', NESTED PATH '$.b[*]' COLUMNS (b text))) AS jt",
       kP, false, StatementKind::Query, nullptr},
      {"EXPLAIN SELECT * FROM JSON_TABLE('[]', '$' COLUMNS (a int))", kP, false,
       StatementKind::PostgresExplain, nullptr},
      {"MERGE INTO t USING s ON t.a = s.a WHEN MATCHED THEN DELETE RETURNING merge_action(), t.*",
       kP, false, StatementKind::Query, kReadOnly},
      {"WITH m AS (MERGE INTO t USING s ON t.a = s.a WHEN NOT MATCHED THEN INSERT VALUES (s.a) "
       "RETURNING *) SELECT * FROM m",
       kP, false, StatementKind::Query, kReadOnly},
      {"UPDATE t SET a = 1 RETURNING old.*, new.*", kP, false, StatementKind::Query, kReadOnly},
      {"DELETE FROM t RETURNING WITH (OLD AS o, NEW AS n) o.a, n.a", kP, false,
       StatementKind::Query, kReadOnly},
      {"SELECT JSON_ARRAY(WITH d AS (DELETE FROM t RETURNING a) SELECT a FROM d)", kP, false,
       StatementKind::Query, kReadOnly},
      {"SELECT * FROM JSON_TABLE((WITH d AS (DELETE FROM t RETURNING js) SELECT js FROM d), '$' "
       "COLUMNS (a int))",
       kP, false, StatementKind::Query, kReadOnly},
      {"SELECT JSON_ARRAY(SELECT a FROM t FOR UPDATE)", kP, false, StatementKind::Query, kLocking},
      {"SELECT JSON_ARRAY(SELECT a INTO z FROM t)", kP, false, StatementKind::Query, kInto},
      {"SELECT count(*) FROM JSON_TABLE('[]', '$' COLUMNS (a int))", kP, true, StatementKind::Query,
       kFunction},
  };
  // Same per-row loop as above.
  for (const auto& c : cases) check(c);
  // Each place puts `{}` in an argument or clause of a new form: keys, values, aggregate ORDER BY
  // and FILTER, PASSING, DEFAULT ON EMPTY/ERROR, and JSON_TABLE columns.
  const char* places[] = {
      "SELECT JSON_OBJECT({} : 1)",
      "SELECT JSON_OBJECT('a' VALUE {} FORMAT JSON)",
      "SELECT json_object({}, '{}')",
      "SELECT JSON_ARRAY(1, {} FORMAT JSON)",
      "SELECT JSON_ARRAY(SELECT * FROM {} d)",
      "SELECT JSON_ARRAY({} UNION SELECT 1)",
      "SELECT JSON_ARRAYAGG(a ORDER BY {}) FROM t",
      "SELECT JSON_ARRAYAGG(a) FILTER (WHERE a = {}) FROM t",
      "SELECT JSON_OBJECTAGG(a : b) OVER (ORDER BY {}) FROM t",
      "SELECT {} IS NOT JSON OBJECT",
      "SELECT JSON({} WITH UNIQUE KEYS)",
      "SELECT JSON_SCALAR({})",
      "SELECT JSON_SERIALIZE({} RETURNING bytea)",
      "SELECT JSON_EXISTS(js, '$' PASSING {} AS x) FROM t",
      "SELECT JSON_VALUE(js, {}) FROM t",
      "SELECT JSON_VALUE(js, '$' DEFAULT {} ON EMPTY) FROM t",
      "SELECT JSON_QUERY(js, '$' DEFAULT {} ON ERROR) FROM t",
      "SELECT * FROM JSON_TABLE({}, '$' COLUMNS (a int))",
      "SELECT * FROM JSON_TABLE('[]', '$' PASSING {} AS x COLUMNS (a int))",
      "SELECT * FROM JSON_TABLE('[]', '$' COLUMNS (a int DEFAULT {} ON EMPTY))",
      "SELECT * FROM JSON_TABLE(j, '$' COLUMNS (NESTED '$' COLUMNS (a int DEFAULT {} ON ERROR)))",
      "SELECT * FROM JSON_TABLE('[]', '$' COLUMNS (a int) DEFAULT {} ON ERROR)",
      "SELECT * FROM JSON_OBJECT('a': {}) AS j",
      "SELECT xmlserialize(CONTENT {} AS text NO INDENT)",
      "SELECT {} AT LOCAL",
  };
  // Runs the lock, INTO and write variants for every place above.
  expect_refused_in_each(places);
}

// PostgreSQL's keyword-led calls as FROM items, and TREAT anywhere, pass;
// the same shapes holding a write, a lock or INTO do not, wherever in them
// it stands.
TEST(ParseReadOnly, KeywordLedCallsInFromPassAndTheirWritesDoNot) {
  // CAST, collation for, current_schema, TREAT and ROWS FROM are accepted as FROM items, and over
  // is accepted as an alias. In counts-only mode each of them, and generate_series with alias
  // over, is a table function and gets `kFunction`.
  const Case cases[] = {
      {"SELECT * FROM CAST(1 AS text) WITH ORDINALITY AS c(x, n), collation for ('a') k, "
       "current_schema, t, LATERAL TREAT(t.a AS int) r",
       kP, false, StatementKind::Query, nullptr},
      {"SELECT * FROM ROWS FROM (CAST(1 AS text), current_date, generate_series(1, 2)) r", kP,
       false, StatementKind::Query, nullptr},
      {"SELECT TREAT(a AS int) FROM t WHERE TREAT(b AS text) = 'x'", kP, false,
       StatementKind::Query, nullptr},
      {"SELECT * FROM generate_series(1, 3) over", kP, false, StatementKind::Query, nullptr},
      {"EXPLAIN SELECT * FROM CAST(1 AS text)", kP, false, StatementKind::PostgresExplain, nullptr},
      {"WITH d AS (DELETE FROM t RETURNING a) SELECT * FROM d, CAST(1 AS text) c", kP, false,
       StatementKind::Query, kReadOnly},
      {"INSERT INTO t (a) SELECT * FROM TREAT(1 AS int)", kP, false, StatementKind::Query,
       kReadOnly},
      {"DELETE FROM t USING collation for ('a') c WHERE t.a = c", kP, false, StatementKind::Query,
       kReadOnly},
      {"UPDATE t SET a = s FROM current_schema s", kP, false, StatementKind::Query, kReadOnly},
      {"EXPLAIN INSERT INTO t SELECT * FROM ROWS FROM (CAST(1 AS int))", kP, false,
       StatementKind::Query, kReadOnly},
      {"SELECT * FROM t, CAST(1 AS text) c FOR UPDATE OF t", kP, false, StatementKind::Query,
       kLocking},
      {"SELECT * INTO z FROM CAST(1 AS text)", kP, false, StatementKind::Query, kInto},
      {"SELECT count(*) FROM CAST(1 AS int)", kP, true, StatementKind::Query, kFunction},
      {"SELECT count(*) FROM current_schema", kP, true, StatementKind::Query, kFunction},
      {"SELECT count(*) FROM collation for ('a')", kP, true, StatementKind::Query, kFunction},
      {"SELECT count(*) FROM ROWS FROM (TREAT(1 AS int))", kP, true, StatementKind::Query,
       kFunction},
      {"SELECT count(*) FROM generate_series(1, 3) over", kP, true, StatementKind::Query,
       kFunction},
  };
  // Same per-row loop as above.
  for (const auto& c : cases) check(c);
  // Places inside keyword-led calls, both as FROM items and as expressions.
  const char* places[] = {
      "SELECT * FROM CAST({} AS text) c",
      "SELECT * FROM t, LATERAL CAST({} AS text) WITH ORDINALITY c(x, n)",
      "SELECT * FROM TREAT({} AS int)",
      "SELECT TREAT({} AS int)",
      "SELECT * FROM collation for ({})",
      "SELECT * FROM ROWS FROM (current_date, CAST({} AS int)) r",
      "SELECT * FROM extract(year FROM {})",
      "SELECT * FROM trim(BOTH {} FROM 'x')",
      "SELECT * FROM nullif(1, {})",
      "SELECT * FROM xmlexists('//a' PASSING {})",
      "SELECT * FROM JSON_OBJECT('a': {})",
      "SELECT * FROM generate_series(1, {}) over",
  };
  // Runs the lock, INTO and write variants for every place above.
  expect_refused_in_each(places);
}

// A vertical tab is white space on PostgreSQL (from 17) wherever white space
// stands; SQLite takes it after other white space only.
TEST(ParseReadOnly, VerticalTabIsWhiteSpace) {
  // On PostgreSQL a vertical tab separates any two tokens. The refusals for write, lock and INTO
  // still apply through it, and a `count(*)` spelled with tabs still passes in counts-only mode.
  const Case cases[] = {
      {"SELECT\v1\v+\v1\vFROM\vt\vORDER\vBY\v1", kP, false, StatementKind::Query, nullptr},
      {"SELECT 'a'\v\n\v'b'", kP, false, StatementKind::Query, nullptr},
      {"SELECT \v1", kS, false, StatementKind::Query, nullptr},
      {"DELETE\vFROM\vt", kP, false, StatementKind::Query, kReadOnly},
      {"SELECT\v*\vFROM\vt\vFOR\vUPDATE", kP, false, StatementKind::Query, kLocking},
      {"SELECT\v*\vINTO\vz\vFROM\vt", kP, false, StatementKind::Query, kInto},
      {"SELECT\vcount(*)\vFROM\vt", kP, true, StatementKind::Query, nullptr},
  };
  for (const auto& c : cases) check(c);
  // SQLite with a vertical tab not preceded by other white space fails to parse. That failure
  // carries detail, which `check` forbids, so it is tested here directly.
  auto sqlite = statement::parse_read_only("SELECT\v1", kS, false);
  ASSERT_FALSE(sqlite.has_value());
  EXPECT_EQ(sqlite.error().message(), "Could not parse the SQL statement");
}

// Counts-only mode accepts one SELECT of `count(*)`, unquoted, optionally aliased or prefixed with
// pg_catalog, with FILTER, and with WHERE, ORDER BY, LIMIT, subqueries or joins in FROM.
// `count(1)`, a quoted "count", OVER, arithmetic, set operations, TABLE, SHOW and EXPLAIN are
// refused.
TEST(ParseReadOnly, CountsOnly) {
  const Case cases[] = {
      {"SELECT count(*) FROM t", kS, true, StatementKind::Query, nullptr},
      {"SELECT COUNT(*) AS n FROM t WHERE x > 1", kP, true, StatementKind::Query, nullptr},
      {"SELECT count(*) n FROM t", kP, true, StatementKind::Query, nullptr},
      {"SELECT pg_catalog.count(*) FROM t", kP, true, StatementKind::Query, nullptr},
      {"SELECT count(*) FILTER (WHERE a > 1) FROM t", kP, true, StatementKind::Query, nullptr},
      {"WITH c AS (SELECT * FROM t) SELECT count(*) FROM c ORDER BY 1 LIMIT 1", kS, true,
       StatementKind::Query, nullptr},
      {"SELECT count(*) FROM (SELECT * FROM t) s", kP, true, StatementKind::Query, nullptr},
      {"SELECT count(*) FROM (t JOIN u ON t.a = u.a)", kS, true, StatementKind::Query, nullptr},
      {"SELECT count(*) FROM t JOIN u ON t.a = u.a, v", kP, true, StatementKind::Query, nullptr},
      {"SELECT count(1) FROM t", kS, true, StatementKind::Query, kA},
      {"SELECT count(*), 1 FROM t", kP, true, StatementKind::Query, kA},
      {"SELECT * FROM t", kS, true, StatementKind::Query, kA},
      {"SELECT \"count\"(*) FROM t", kP, true, StatementKind::Query, kA},
      {"SELECT count(DISTINCT a) FROM t", kS, true, StatementKind::Query, kA},
      {"SELECT count(*) OVER () FROM t", kP, true, StatementKind::Query, kA},
      {"SELECT count(*) + 1 FROM t", kP, true, StatementKind::Query, kA},
      {"SELECT count(t.*) FROM t", kP, true, StatementKind::Query, kA},
      {"VALUES (1)", kS, true, StatementKind::Query, kA},
      {"SELECT count(*) FROM t UNION SELECT count(*) FROM u", kP, true, StatementKind::Query, kA},
      {"(SELECT count(*) FROM t)", kP, true, StatementKind::Query, kA},
      {"TABLE t", kP, true, StatementKind::Query, kA},
      {"SHOW ALL", kP, true, StatementKind::Query, kA},
      {"EXPLAIN SELECT count(*) FROM t", kS, true, StatementKind::Query, kA},
      {"EXPLAIN QUERY PLAN SELECT count(*) FROM t", kS, true, StatementKind::Query, kA},
      {"SELECT count(*) FROM t GROUP BY a", kS, true, StatementKind::Query, kB},
      {"SELECT count(*) FROM t GROUP BY ()", kP, true, StatementKind::Query, kB},
      {"SELECT DISTINCT count(*) FROM t", kS, true, StatementKind::Query, kB},
      {"SELECT DISTINCT ON (a) count(*) FROM t", kP, true, StatementKind::Query, kB},
      {"SELECT count(*) FROM t HAVING count(*) > 1", kP, true, StatementKind::Query, kB},
      {"SELECT count(*) FROM generate_series(1, 10)", kP, true, StatementKind::Query, kFunction},
      {"SELECT count(*) FROM pragma_table_info('t')", kS, true, StatementKind::Query, kFunction},
      {"SELECT count(*) FROM XMLTABLE('/r' PASSING xml '<r/>' COLUMNS a int)", kP, true,
       StatementKind::Query, kFunction},
      {"SELECT count(*) FROM unnest(ARRAY[1]) WITH ORDINALITY", kP, true, StatementKind::Query,
       kFunction},
      {"SELECT count(*) FROM ROWS FROM (f())", kP, true, StatementKind::Query, kFunction},
      {"SELECT count(*) FROM coalesce(1)", kP, true, StatementKind::Query, kFunction},
      {"SELECT count(*) FROM t, LATERAL (SELECT * FROM json_each(t.a)) j", kP, true,
       StatementKind::Query, kFunction},
      // The walk runs before the count rules.
      {"SELECT * FROM t FOR UPDATE", kP, true, StatementKind::Query, kLocking},
      {"SELECT * FROM pragma_table_info('users')", kS, false, StatementKind::Query, nullptr},
      {"SELECT count(*) FROM generate_series(1, 10)", kP, false, StatementKind::Query, nullptr},
  };
  // Same per-row loop as above.
  for (const auto& c : cases) check(c);
}

// A parse failure keeps a fixed message and puts the parser's words in `detail`, which `display()`
// joins after ": ". The diagnosis gives a `Syntax` problem and the position of the offending
// token.
TEST(ParseReadOnly, ParseFailureCarriesTheParserExplanationAndDiagnosis) {
  auto r = statement::parse_read_only("SELECT * FORM t", SqlDialect::Sqlite, false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "Could not parse the SQL statement");
  ASSERT_TRUE(r.error().detail().has_value());
  EXPECT_EQ(r.error().display(),
            "Could not parse the SQL statement: Expected: end of statement, found: FORM at Line: "
            "1, Column: 10");
  ASSERT_TRUE(r.error().diagnosis().has_value());
  const auto& d = *r.error().diagnosis();
  const auto* syntax = std::get_if<problem::Syntax>(&d.problem);
  ASSERT_NE(syntax, nullptr);
  ASSERT_TRUE(d.position.has_value());
  // "SELECT * " is 9 bytes, so FORM starts at 0-based offset 9, which is 1-based column 10, and
  // its length is 4.
  EXPECT_EQ(d.position->line, 1u);
  EXPECT_EQ(d.position->column, 10u);
  EXPECT_EQ(d.position->start, 9u);
  EXPECT_EQ(d.position->length, 4u);

  auto eof = statement::parse_read_only("SELECT 1 +", SqlDialect::Postgres, false);
  ASSERT_FALSE(eof.has_value());
  ASSERT_TRUE(eof.error().diagnosis().has_value());
  // When input ends mid-expression there is no token to quote, so `near` is empty.
  EXPECT_EQ(std::get<problem::Syntax>(eof.error().diagnosis()->problem).near, std::nullopt);

  auto quoted = statement::parse_read_only("SELECT \"PRAGMA\" x FROM", SqlDialect::Sqlite, false);
  ASSERT_FALSE(quoted.has_value());
  EXPECT_EQ(quoted.error().message(), "Could not parse the SQL statement");

  // 5000 nested parentheses around 1: the parse is refused with a diagnosis that states the
  // nesting and gives no position.
  std::string deep(5000, '(');
  deep = "SELECT " + deep + "1" + std::string(5000, ')');
  auto nested = statement::parse_read_only(deep, SqlDialect::Postgres, false);
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().message(), "Could not parse the SQL statement");
  ASSERT_TRUE(nested.error().diagnosis().has_value());
  // The refusal's diagnosis says why, as every error block has a title.
  EXPECT_EQ(nested.error().diagnosis()->message, escape::visible("The statement nests too deeply"));
  EXPECT_FALSE(nested.error().diagnosis()->position.has_value());
}

// What neither grammar has is a parse failure, not a statement passed on.
TEST(ParseReadOnly, WhatTheGrammarLacksIsAParseFailure) {
  // Forms neither grammar has, such as a doubled EXPLAIN, SHOW on SQLite and `#1` on SQLite, fail
  // to parse rather than pass unchecked.
  const std::pair<const char*, SqlDialect> cases[] = {
      {"EXPLAIN EXPLAIN SELECT 1", kS},
      {"EXPLAIN EXPLAIN SELECT 1", kP},
      {"EXPLAIN QUERY PLAN EXPLAIN SELECT 1", kS},
      {"EXPLAIN VERBOSE EXPLAIN SELECT 1", kP},
      {"SHOW ALL", kS},
      {"SHOW search_path", kS},
      {"SELECT #1", kS},
  };
  for (const auto& [sql, dialect] : cases) {
    SCOPED_TRACE(sql);
    auto r = statement::parse_read_only(sql, dialect, false);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "Could not parse the SQL statement");
  }
}

TEST(StartsWithPragma, FirstSignificantTokenOnly) {
  EXPECT_TRUE(statement::starts_with_pragma("PRAGMA x", sql::Dialect::Sqlite));
  EXPECT_TRUE(statement::starts_with_pragma("  -- c\n/* d */ pRaGmA x", sql::Dialect::Postgres));
  EXPECT_FALSE(statement::starts_with_pragma("\"PRAGMA\" x", sql::Dialect::Sqlite));
  EXPECT_FALSE(statement::starts_with_pragma("SELECT 1; PRAGMA x", sql::Dialect::Sqlite));
  EXPECT_FALSE(statement::starts_with_pragma("PRAGMA 'unterminated", sql::Dialect::Sqlite));
  EXPECT_FALSE(statement::starts_with_pragma("", sql::Dialect::Sqlite));
}

// The statements the engine sends itself must pass the check.
TEST(ParseReadOnly, TheEnginesOwnStatementsPass) {
  // A query text paired with its dialect; every one must be accepted as `Query`.
  struct Own {
    const char* sql;
    SqlDialect dialect;
  };
  const Own own[] = {
      {"SELECT * FROM \"users\" LIMIT 100", kS},
      {"SELECT * FROM \"public\".\"users\" LIMIT 100", kP},
      {"SELECT name, type FROM sqlite_schema\n"
       "    WHERE type IN ('table', 'view') AND substr(name, 1, 7) <> 'sqlite_'\n"
       "    ORDER BY name",
       kS},
      {"SELECT type FROM sqlite_schema\n    WHERE name = ?1 AND type IN ('table', 'view')", kS},
      {"SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_xinfo(?1)\n"
       "    WHERE hidden <> 1\n"
       "    ORDER BY cid",
       kS},
      {"SELECT list.name, list.\"unique\", list.origin, info.name\n"
       "    FROM pragma_index_list(?1) AS list\n"
       "    JOIN pragma_index_info(list.name) AS info\n"
       "    ORDER BY list.name, info.seqno",
       kS},
      {"SELECT id, \"table\", \"from\", \"to\", on_update, on_delete\n"
       "    FROM pragma_foreign_key_list(?1)\n"
       "    ORDER BY id, seq",
       kS},
      {"SELECT n.nspname, c.relname, c.relkind\n"
       "FROM pg_class c\n"
       "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
       "WHERE c.relkind IN ('r', 'p', 'v', 'm')\n"
       "  AND n.nspname <> 'information_schema'\n"
       "  AND n.nspname NOT LIKE 'pg\\_%'\n"
       "ORDER BY n.nspname, c.relname",
       kP},
      {"SELECT c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace\n"
       "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('r', 'p', 'v', 'm')",
       kP},
      {"SELECT a.attname, format_type(a.atttypid, a.atttypmod),\n"
       "       a.attnotnull AND NOT EXISTS (SELECT 1 FROM pg_constraint v\n"
       "         WHERE v.conrelid = a.attrelid AND v.contype = 'n' AND NOT v.convalidated\n"
       "         AND a.attnum = ANY (v.conkey)),\n"
       "       CASE WHEN a.attgenerated = '' THEN pg_get_expr(d.adbin, d.adrelid) END,\n"
       "       (SELECT array_position(k.conkey, a.attnum) FROM pg_constraint k\n"
       "         WHERE k.conrelid = c.oid AND k.contype = 'p')\n"
       "FROM pg_attribute a\n"
       "JOIN pg_class c ON c.oid = a.attrelid\n"
       "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
       "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum\n"
       "WHERE n.nspname = $1 AND c.relname = $2 AND a.attnum > 0 AND NOT a.attisdropped\n"
       "ORDER BY a.attnum",
       kP},
      {"SELECT i.relname, x.indisunique, x.indisprimary,\n"
       "       pg_get_indexdef(x.indexrelid, keys.position, true)\n"
       "FROM pg_index x\n"
       "JOIN pg_class c ON c.oid = x.indrelid\n"
       "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
       "JOIN pg_class i ON i.oid = x.indexrelid\n"
       "CROSS JOIN generate_series(1, x.indnkeyatts) AS keys(position)\n"
       "WHERE n.nspname = $1 AND c.relname = $2\n"
       "ORDER BY i.relname, keys.position",
       kP},
      {"SELECT k.conname, a.attname, fn.nspname, f.relname, fa.attname, k.confdeltype,\n"
       "       k.confupdtype\n"
       "FROM pg_constraint k\n"
       "JOIN pg_class c ON c.oid = k.conrelid\n"
       "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
       "JOIN pg_class f ON f.oid = k.confrelid\n"
       "JOIN pg_namespace fn ON fn.oid = f.relnamespace\n"
       "CROSS JOIN generate_subscripts(k.conkey, 1) AS keys(position)\n"
       "JOIN pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = k.conkey[keys.position]\n"
       "JOIN pg_attribute fa ON fa.attrelid = k.confrelid\n"
       "  AND fa.attnum = k.confkey[keys.position]\n"
       "WHERE k.contype = 'f' AND n.nspname = $1 AND c.relname = $2\n"
       "  AND NOT EXISTS (SELECT 1 FROM pg_constraint p\n"
       "    WHERE p.oid = k.conparentid AND p.conrelid = k.conrelid)\n"
       "ORDER BY k.conname, keys.position",
       kP},
      {"SELECT\n"
       "  current_user AS user_name,\n"
       "  EXISTS (SELECT 1 FROM pg_roles WHERE rolname = current_user AND rolsuper)\n"
       "    AS is_superuser,\n"
       "  EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'pg_write_all_data'\n"
       "    AND pg_has_role(current_user, oid, 'USAGE')) AS writes_all_data,\n"
       "  (SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace\n"
       "    WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')\n"
       "      AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%'\n"
       "      AND (has_table_privilege(c.oid, 'INSERT') OR has_table_privilege(c.oid, 'UPDATE')\n"
       "        OR has_table_privilege(c.oid, 'DELETE') OR has_table_privilege(c.oid, 'TRUNCATE')\n"
       "        OR has_any_column_privilege(c.oid, 'INSERT')\n"
       "        OR has_any_column_privilege(c.oid, 'UPDATE'))) AS writable_tables,\n"
       "  (SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace\n"
       "    WHERE c.relkind = 'S'\n"
       "      AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%'\n"
       "      AND (has_sequence_privilege(c.oid, 'UPDATE')\n"
       "        OR has_sequence_privilege(c.oid, 'USAGE'))) AS writable_sequences,\n"
       "  (SELECT count(*) FROM pg_namespace n\n"
       "    WHERE n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%'\n"
       "      AND has_schema_privilege(n.oid, 'CREATE')) AS creatable_schemas,\n"
       "  has_database_privilege(current_database(), 'CREATE') AS creates_in_database",
       kP},
  };
  // Each query is traced by its full text, since the rows have no names.
  for (const auto& o : own) {
    SCOPED_TRACE(o.sql);
    auto r = statement::parse_read_only(o.sql, o.dialect, false);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(*r, StatementKind::Query);
  }
}

}  // namespace
}  // namespace tarvex

namespace tarvex {
namespace {

// A check observes the run's cancel and deadline, and ends as a stopped
// statement does; a check with time left and no cancel goes on.
TEST(Check, EndsAtTheCancelOrTheDeadline) {
  // 8 bytes plus 20,000 times " + 1" gives 80,008 bytes, which makes the check long enough that a
  // stop must be observed during it.
  std::string large = "SELECT 1";
  for (int i = 0; i < 20'000; ++i) large += " + 1";
  using Clock = std::chrono::steady_clock;
  // The token is cancelled before any check runs, and `cancel()` must report true.
  QueryCancel cancelled;
  ASSERT_TRUE(cancelled.cancel());
  struct StopCase {
    const char* name;
    statement::Stop stop;
    const char* error;  // none: accepted
  };
  // The cancelled row has the latest possible deadline, so only the cancel can end it. The
  // past-deadline row uses a fresh token and a deadline one second ago. The last row has an hour
  // left and no cancel.
  const StopCase cases[] = {
      {"cancelled", statement::Stop{cancelled, Clock::time_point::max()}, "Query was cancelled"},
      {"past its deadline", statement::Stop{QueryCancel(), Clock::now() - std::chrono::seconds(1)},
       "Query exceeded its time limit"},
      {"time left", statement::Stop::within(QueryCancel(), std::chrono::hours(1)), nullptr},
  };
  // 3 stops × 2 dialects × 2 texts gives 12 checks. Even "SELECT 1" must stop, so the stop is
  // honoured however small the statement.
  for (const StopCase& c : cases) {
    for (const SqlDialect dialect : {SqlDialect::Sqlite, SqlDialect::Postgres}) {
      for (const std::string& sql : {std::string("SELECT 1"), large}) {
        SCOPED_TRACE(fmt::format("{}, {} bytes", c.name, sql.size()));
        // `check` returns an object that holds the kind and the exact text it was given.
        auto checked = statement::check(sql, dialect, false, c.stop);
        if (c.error == nullptr) {
          ASSERT_TRUE(checked) << checked.error().display();
          EXPECT_EQ(checked->kind(), StatementKind::Query);
          EXPECT_EQ(checked->sql(), sql);
        } else {
          ASSERT_FALSE(checked);
          // A stopped check shows only the stop message, the same text a stopped statement gives.
          EXPECT_EQ(checked.error().display(), c.error);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarvex
