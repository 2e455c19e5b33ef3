/*
 * Tests query::postgres and its helpers in two layers: pure conversion tests of postgres_value,
 * postgres_query_error and postgres_rows, and fixture tests that run real statements on a test
 * server. Each fixture test gets a schema of its own, created in SetUp and dropped in TearDown,
 * and sends its SQL through run(). Statements without parameters take the simple path. Statements
 * with parameters take the bound path, which declares a cursor, so most server tests check both
 * paths and their different error sentences. Send and large value hooks, set through RAII guards,
 * let a test cancel the run at an exact step from the running thread.
 */
#include "engine/query_postgres.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/bind_postgres.h"
#include "testing/postgres_support.h"
#include "util/pq.h"

namespace tarvex {
namespace {

// Turns each cell into its display text, so that a whole row can be compared with one vector of
// strings.
std::vector<std::string> displays(std::span<const QueryCell> cells) {
  std::vector<std::string> out;
  for (const QueryCell& cell : cells) out.push_back(cell.display());
  return out;
}

// Each case pairs a text, or nullopt for SQL NULL, with a type OID and the display its cell must
// have.
TEST(PostgresValue, ReadsEachTypeFromItsText) {
  using namespace postgres_oid;
  struct Case {
    std::optional<std::string_view> text;
    Oid type;
    std::string display;
  };
  const Case cases[] = {
      {std::nullopt, kInt4, "NULL"},
      {"t", kBool, "true"},
      {"f", kBool, "false"},
      {"\\x00ff", kBytea, "X'00FF'"},
      {"\\x0AfF", kBytea, "X'0AFF'"},
      {"\\x", kBytea, "X''"},
      {"-32768", kInt2, "-32768"},
      {"2147483647", kInt4, "2147483647"},
      {"-9223372036854775808", kInt8, "-9223372036854775808"},
      {"2.5", kFloat8, "2.5"},
      {"1e+100", kFloat8, "1e100"},
      {"NaN", kFloat4, "NaN"},
      {"Infinity", kFloat8, "Infinity"},
      {"-Infinity", kFloat8, "-Infinity"},
      {"1.50", kNumeric, "1.50"},
      {"NaN", kNumeric, "NaN"},
      {"2024-01-02", 1082, "\"2024-01-02\""},
      {"a\nb", kText, "\"a\\nb\""},
  };
  // SCOPED_TRACE names the failing case by its expected display, since the loop otherwise reports
  // only the assertion line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    auto cell = query::postgres_value(c.text, c.type);
    ASSERT_TRUE(cell.has_value()) << cell.error().display();
    EXPECT_EQ(cell->display(), c.display);
  }
  // Numeric texts keep their digits as a Decimal cell, so "1.50" does not collapse to 1.5 as a
  // Real would.
  EXPECT_EQ(query::postgres_value("1.50", kNumeric)->kind(), QueryCell::Kind::Decimal);
  // A value of type 1082 is kept as text without being checked, so even "2024" reads as a Text
  // cell.
  EXPECT_EQ(query::postgres_value("2024", 1082)->kind(), QueryCell::Kind::Text);
  // NaN never compares equal to itself, so the real value is checked with isnan rather than
  // through equality.
  EXPECT_TRUE(std::isnan(query::postgres_value("NaN", kFloat8)->as_real()));
}

// Values of several slices are read a slice at a time, to the same cells.
TEST(PostgresValue, LargeValuesReadAsSmallOnes) {
  using namespace postgres_oid;
  std::string bytes;
  // Grows the value to at least 3 * StopPoll::kEvery / 2 + 3 bytes, so it spans more than one
  // slice and ends in a partial slice. Multiplying the index by 37 modulo 256 makes the bytes
  // vary.
  for (std::size_t i = 0; bytes.size() < 3 * StopPoll::kEvery / 2 + 3; ++i) {
    bytes += static_cast<char>(i * 37 % 256);
  }
  std::string output = "\\x";
  // Writes lowercase hex pairs, as bytea hex output does, while the expected blob comes from
  // escape::hex.
  for (unsigned char b : bytes) output += fmt::format("{:02x}", b);
  auto cell = query::postgres_value(output, kBytea);
  ASSERT_TRUE(cell.has_value()) << cell.error().display();
  EXPECT_TRUE(*cell == QueryCell::blob(escape::hex(bytes)));
  // Turning the very last digit into 'g' puts the bad pair in the final, partial slice, so the
  // earlier slices have already read before the failure is found.
  output.back() = 'g';
  EXPECT_EQ(query::postgres_value(output, kBytea).error().display(),
            "Could not read bytes from the PostgreSQL result");
}

// Each text fails with the sentence of its type's kind. "true", "inf" and "1,5" are not the
// server's own spellings, and 99999999999999999999 is outside the int8 range.
TEST(PostgresValue, RefusesTextsThatDoNotRead) {
  using namespace postgres_oid;
  const std::string boolean = "Could not read a boolean from the PostgreSQL result";
  const std::string number = "Could not read a number from the PostgreSQL result";
  const std::string bytes = "Could not read bytes from the PostgreSQL result";
  struct Case {
    std::string_view text;
    Oid type;
    // A reference is enough here, because the three message strings outlive the case array.
    const std::string& message;
  };
  const Case cases[] = {
      {"true", kBool, boolean}, {"", kBool, boolean},
      {"1.5", kInt4, number},   {"12a", kInt8, number},
      {"", kInt2, number},      {"inf", kFloat8, number},
      {"1,5", kFloat4, number}, {"99999999999999999999", kInt8, number},
      {"00ff", kBytea, bytes},  {"\\x0", kBytea, bytes},
      {"\\xzz", kBytea, bytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto cell = query::postgres_value(c.text, c.type);
    ASSERT_FALSE(cell.has_value());
    EXPECT_EQ(cell.error(), error::message(c.message));
  }
}

// SQLSTATE 57014 maps to one of two stops, decided by whether the QueryCancel was used: before
// cancel() it is the time limit, after cancel() it is the cancel.
TEST(PostgresQueryError, AQueryCanceledCodeIsAStop) {
  // A fresh QueryCancel has not been cancelled, so the first 57014 below counts as the time limit.
  QueryCancel cancel;
  PostgresFailure canceled{"57014", "canceling statement", {}, {}};
  EXPECT_EQ(query::postgres_query_error(cancel, "X", canceled),
            error::message("Query exceeded its time limit"));
  ASSERT_TRUE(cancel.cancel().has_value());
  EXPECT_EQ(query::postgres_query_error(cancel, "X", canceled),
            error::message("Query was cancelled"));
  // Any other code becomes the given message with its SQLSTATE appended, as "X: SQLSTATE 25006".
  EXPECT_EQ(query::postgres_query_error(cancel, "X", {"25006", "read-only", {}, {}}).display(),
            "X: SQLSTATE 25006");
  // An empty failure carries no code, so only the message itself is left.
  EXPECT_EQ(query::postgres_query_error(cancel, "X", {}), error::message("X"));
}

// Runs statements on the test server in a schema of this test program's own.
class PostgresQuery : public ::testing::Test {
 protected:
  // SetUp builds the fixture schema. Table t has rows 1 and 2. The function write() inserts into
  // the table written, to prove that nothing can be written. The domain smaller is a domain of the
  // domain small, so lookups must pass through two levels to reach int4.
  void SetUp() override {
    TARVEX_REQUIRE_POSTGRES(server);
    // server_ is set only once the macro lets SetUp continue; TearDown drops the schema only when
    // it is set.
    server_ = &server;
    schema_ = test::unique_name("tarvex_query");
    test::admin(*server_, fmt::format("CREATE SCHEMA {0};"
                                      "CREATE TABLE {0}.t (id int4, note text);"
                                      "INSERT INTO {0}.t VALUES (1, 'a'), (2, 'b');"
                                      "CREATE TABLE {0}.written (id int4);"
                                      "CREATE FUNCTION {0}.write() RETURNS int4 LANGUAGE sql AS"
                                      " $$ INSERT INTO {0}.written VALUES (1) RETURNING id $$;"
                                      "CREATE DOMAIN {0}.small AS int4;"
                                      "CREATE DOMAIN {0}.smaller AS {0}.small;",
                                      schema_));
  }
  void TearDown() override {
    if (server_ != nullptr) test::admin(*server_, fmt::format("DROP SCHEMA {} CASCADE", schema_));
  }

  // Each call passes a fresh QueryCancel that is never cancelled, so a run here ends only by its
  // result, an error or its time limit. A default QueryTimeout appears on the server as "1min", as
  // the bound case below shows.
  std::expected<QueryResult, Error> run(std::string_view sql,
                                        const QueryParameters& parameters = {},
                                        QueryTimeout timeout = {}, Allowed allowed = Allowed::All) {
    return query::postgres(server_->url, sql, parameters, timeout, allowed, QueryCancel(),
                           test::trust_of(*server_));
  }
  // Replaces each {s} in turn with the schema name, searching on from where the last replacement
  // began.
  std::string in_schema(std::string_view sql) {
    std::string out(sql);
    for (auto at = out.find("{s}"); at != std::string::npos; at = out.find("{s}", at)) {
      out.replace(at, 3, schema_);
    }
    return out;
  }

  const test::PostgresServer* server_ = nullptr;
  std::string schema_;
};

TEST_F(PostgresQuery, SelectOneIsOneIntegerColumn) {
  auto result = run("SELECT 1");
  ASSERT_TRUE(result.has_value()) << result.error().display();
  ASSERT_EQ(result->columns.size(), 1u);
  // "?column?" is the name the server gives an expression that has no alias.
  EXPECT_EQ(result->columns[0].as_str(), "?column?");
  ASSERT_EQ(result->rows.size(), 1u);
  EXPECT_EQ(result->rows[0][0], QueryCell::integer(1));
  // A plain SELECT is classified as StatementKind::Query.
  EXPECT_EQ(result->kind, StatementKind::Query);
}

// Each expression is selected alone, and its single cell must have the given kind and display.
// Types without their own kind, such as date, uuid, jsonb, arrays and inet, arrive as Text in the
// server's output form.
TEST_F(PostgresQuery, EveryCellTypeFromTheServer) {
  struct Case {
    const char* expression;
    QueryCell::Kind kind;
    std::string display;
  };
  const Case cases[] = {
      {"true", QueryCell::Kind::Boolean, "true"},
      {"false", QueryCell::Kind::Boolean, "false"},
      {"'x'::text", QueryCell::Kind::Text, "\"x\""},
      {"E'a\\nb\"'::varchar", QueryCell::Kind::Text, "\"a\\nb\\\"\""},
      {"1.50::numeric", QueryCell::Kind::Decimal, "1.50"},
      {"'NaN'::numeric", QueryCell::Kind::Decimal, "NaN"},
      {"123456789012345678901234567890.000001", QueryCell::Kind::Decimal,
       "123456789012345678901234567890.000001"},
      {"2.5::float8", QueryCell::Kind::Real, "2.5"},
      {"0.1::float4", QueryCell::Kind::Real, "0.1"},
      {"'NaN'::float8", QueryCell::Kind::Real, "NaN"},
      {"'Infinity'::float4", QueryCell::Kind::Real, "Infinity"},
      {"'-Infinity'::float8", QueryCell::Kind::Real, "-Infinity"},
      {"'\\x00ff'::bytea", QueryCell::Kind::Blob, "X'00FF'"},
      {"''::bytea", QueryCell::Kind::Blob, "X''"},
      {"(-32768)::int2", QueryCell::Kind::Integer, "-32768"},
      {"2147483647::int4", QueryCell::Kind::Integer, "2147483647"},
      {"(-9223372036854775808)::int8", QueryCell::Kind::Integer, "-9223372036854775808"},
      {"NULL", QueryCell::Kind::Null, "NULL"},
      {"NULL::int4", QueryCell::Kind::Null, "NULL"},
      {"'2024-01-02'::date", QueryCell::Kind::Text, "\"2024-01-02\""},
      {"'2024-01-02 03:04:05+00'::timestamptz", QueryCell::Kind::Text,
       "\"2024-01-02 03:04:05+00\""},
      {"'1 day'::interval", QueryCell::Kind::Text, "\"1 day\""},
      {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid", QueryCell::Kind::Text,
       "\"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11\""},
      {"'{\"a\": 1}'::jsonb", QueryCell::Kind::Text, "\"{\\\"a\\\": 1}\""},
      {"ARRAY[1, 2]", QueryCell::Kind::Text, "\"{1,2}\""},
      {"'10.0.0.1'::inet", QueryCell::Kind::Text, "\"10.0.0.1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    auto result = run(in_schema(fmt::format("SELECT {}", c.expression)));
    ASSERT_TRUE(result.has_value()) << result.error().display();
    ASSERT_EQ(result->rows.size(), 1u);
    EXPECT_EQ(result->rows[0][0].kind(), c.kind);
    EXPECT_EQ(result->rows[0][0].display(), c.display);
  }
  // A domain's values are read as its base type.
  auto domain = run(in_schema("SELECT 5::{s}.smaller"));
  ASSERT_TRUE(domain.has_value()) << domain.error().display();
  EXPECT_EQ(domain->rows[0][0], QueryCell::integer(5));
}

TEST_F(PostgresQuery, RowsAndColumnsInOrder) {
  auto result = run(in_schema("SELECT id, note FROM {s}.t ORDER BY id"));
  ASSERT_TRUE(result.has_value()) << result.error().display();
  ASSERT_EQ(result->columns.size(), 2u);
  EXPECT_EQ(result->columns[1].as_str(), "note");
  ASSERT_EQ(result->rows.size(), 2u);
  EXPECT_EQ(displays(result->rows[1]), (std::vector<std::string>{"2", "\"b\""}));
}

// Checks the session a simple run sets up through the server's own settings: read-only
// transaction, statement timeout "7s" from seconds(7), hex bytea output and UTF8 client encoding.
TEST_F(PostgresQuery, RunsInsideTheReadOnlyTransactionItSetsUp) {
  auto simple =
      run("SELECT current_setting('transaction_read_only'), current_setting('statement_timeout'),"
          " current_setting('bytea_output'), current_setting('client_encoding'),"
          " (SELECT query FROM pg_stat_activity WHERE pid = pg_backend_pid())",
          {}, *QueryTimeout::seconds(7));
  ASSERT_TRUE(simple.has_value()) << simple.error().display();
  EXPECT_EQ(displays(simple->rows[0]),
            (std::vector<std::string>{"\"on\"", "\"7s\"", "\"hex\"", "\"UTF8\"",
                                      // The simple query is the SQL exactly as given.
                                      "\"SELECT current_setting('transaction_read_only'), "
                                      "current_setting('statement_timeout'), "
                                      "current_setting('bytea_output'), "
                                      "current_setting('client_encoding'), (SELECT query FROM "
                                      "pg_stat_activity WHERE pid = pg_backend_pid())\""}));

  // With parameters, the rows come from the cursor the statement was
  // declared in.
  const std::string bound_sql =
      "SELECT current_setting('transaction_read_only'), current_setting('statement_timeout'),"
      " c.name, c.statement, c.is_scrollable FROM pg_cursors c WHERE $1::int4 = 1";
  // The single parameter "1" makes $1::int4 = 1 true, so pg_cursors returns exactly the run's own
  // cursor row. Its statement_timeout is "1min" because no timeout was given.
  auto bound = run(bound_sql, QueryParameters::parse({"1"}).value());
  ASSERT_TRUE(bound.has_value()) << bound.error().display();
  ASSERT_EQ(bound->rows.size(), 1u);
  EXPECT_EQ(
      displays(bound->rows[0]),
      (std::vector<std::string>{
          "\"on\"", "\"1min\"", "\"tarvex_result\"",
          fmt::format("\"DECLARE tarvex_result NO SCROLL CURSOR FOR {}\"", bound_sql), "false"}));
}

// write() inserts a row, so running it inside the read-only transaction fails with SQLSTATE 25006.
// The two paths fail with different sentences, and the count afterwards proves no row was stored.
TEST_F(PostgresQuery, NothingIsWrittenEvenThroughAFunction) {
  auto result = run(in_schema("SELECT {s}.write()"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "Could not execute PostgreSQL query: SQLSTATE 25006");
  auto bound =
      run(in_schema("SELECT {s}.write() WHERE $1"), QueryParameters::parse({"true"}).value());
  ASSERT_FALSE(bound.has_value());
  EXPECT_EQ(bound.error().display(), "PostgreSQL rejected the bound query: SQLSTATE 25006");
  // A separate run with a new connection counts the rows. 0 means neither failing run left a row
  // behind.
  auto count = run(in_schema("SELECT count(*) FROM {s}.written"));
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(count->rows[0][0], QueryCell::integer(0));
}

// A missing table fails at prepare with the server's message as detail and a diagnosis naming an
// unknown table.
TEST_F(PostgresQuery, RefusedStatementsCarryTheServersExplanation) {
  auto unknown = run(in_schema("SELECT * FROM {s}.missing"));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(), "Could not prepare query; provide one SQL statement");
  // The quotes of the server's message appear escaped as \" in the detail's text.
  EXPECT_EQ(unknown.error().detail()->as_str(),
            in_schema("db error: ERROR: relation \\\"{s}.missing\\\" does not exist"));
  ASSERT_TRUE(unknown.error().diagnosis().has_value());
  EXPECT_TRUE(std::holds_alternative<problem::UnknownTable>(unknown.error().diagnosis()->problem));
  ASSERT_TRUE(unknown.error().diagnosis()->position.has_value());
  // "SELECT * FROM " is 14 characters, so the zero-based position 14 points at the table name.
  EXPECT_EQ(unknown.error().diagnosis()->position->start, 14u);

  // The server's hint follows on a line of its own.
  auto with_hint = run("SELECT 'a'::text + 1");
  ASSERT_FALSE(with_hint.has_value());
  // The detail holds the line break as the escaped sequence \n, so the test searches for a
  // backslash followed by n.
  EXPECT_NE(with_hint.error().detail()->as_str().find("\\nHINT: No operator matches"),
            std::string::npos)
      << with_hint.error().detail()->as_str();
}

TEST_F(PostgresQuery, ATextOfSeveralStatementsNeverRuns) {
  // The read-only check refuses this first; the prepare refuses it too
  // should a text ever get past the check.
  auto result = run(in_schema("SELECT 1; SELECT {s}.write()"));
  ASSERT_FALSE(result.has_value());
  // Either layer may refuse the text, so the server's detail is checked only when the prepare is
  // the one that refused it.
  if (result.error().message() == "Could not prepare query; provide one SQL statement") {
    EXPECT_EQ(result.error().detail()->as_str(),
              "db error: ERROR: cannot insert multiple commands into a prepared statement");
  }
  auto count = run(in_schema("SELECT count(*) FROM {s}.written"));
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(count->rows[0][0], QueryCell::integer(0));
}

// Each row is computed from g alone. For example, g = 3 gives "3", "\"v3\"", "1.5", "NULL" (since
// 3 % 3 is 0, NULLIF gives NULL) and "false".
TEST_F(PostgresQuery, ManyRowsArriveWholeAndInOrder) {
  // More rows than one block of the result's storage holds (26,214 rows of
  // five cells).
  const std::string simple =
      "SELECT g, 'v' || g, g * 0.5, NULLIF(g % 3, 0), g % 2 = 0 FROM generate_series(1, 30000) AS "
      "g";
  // The bound variant adds an always-true condition on $1, so the same 30000 rows must arrive
  // through the cursor.
  const std::string bound = simple + " WHERE $1::int4 = 1";
  for (const auto& [sql, parameters] :
       {std::pair{simple, QueryParameters()}, {bound, QueryParameters::parse({"1"}).value()}}) {
    SCOPED_TRACE(sql);
    auto result = run(sql, parameters);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    ASSERT_EQ(result->rows.size(), 30000u);
    // Every mismatch is counted, but only the first three are reported, so a wholesale failure
    // does not flood the log.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < result->rows.size(); ++i) {
      const std::size_t g = i + 1;
      const std::vector<std::string> expected = {
          fmt::format("{}", g), fmt::format("\"v{}\"", g),
          g % 2 == 0 ? fmt::format("{}.0", g / 2) : fmt::format("{}.5", g / 2),
          g % 3 == 0 ? "NULL" : fmt::format("{}", g % 3), g % 2 == 0 ? "true" : "false"};
      if (displays(result->rows[i]) != expected && wrong++ < 3) {
        ADD_FAILURE() << "row " << i << ": "
                      << fmt::format("{}", fmt::join(displays(result->rows[i]), ","));
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// 1 / (20000 - g) divides by zero at g = 20000. Thousands of rows arrive before that row, yet both
// paths must fail with SQLSTATE 22012 and return no partial result.
TEST_F(PostgresQuery, AFailureAfterRowsArrivedFailsTheRun) {
  // The server sends thousands of rows before the one that fails; the run
  // fails as if none had come.
  const std::string failing =
      "SELECT g, repeat('x', 100), 1 / (20000 - g) FROM generate_series(1, 30000) AS g";
  struct Case {
    std::string sql;
    QueryParameters parameters;
    std::string display;
  };
  const Case cases[] = {
      {failing, {}, "Could not execute PostgreSQL query: SQLSTATE 22012"},
      {failing + " WHERE $1::int4 = 1", QueryParameters::parse({"1"}).value(),
       "PostgreSQL rejected the bound query: SQLSTATE 22012"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto result = run(c.sql, c.parameters);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), c.display);
  }
}

// Removes the large value hook when the test ends, however it ends.
struct LargeValueHook {
  // Installs the hook for this guard's lifetime. Copying is deleted so that only one destructor
  // clears it.
  explicit LargeValueHook(std::function<void()> hook) {
    query::set_large_value_hook(std::move(hook));
  }
  LargeValueHook(const LargeValueHook&) = delete;
  LargeValueHook& operator=(const LargeValueHook&) = delete;
  ~LargeValueHook() { query::set_large_value_hook({}); }
};

TEST_F(PostgresQuery, RowsAreConvertedWhileTheServerStillProducesTheRest) {
  // The first row holds a large value; enough rows follow it to push it
  // through the server's send buffer, and then the server sleeps. The large
  // value must start converting while the statement still runs, and a
  // cancel then ends the run.
  const std::string marker = test::unique_name("streamed");
  // The marker makes this statement findable in pg_stat_activity. The sleep of 60 seconds for g >=
  // 1000 keeps the statement running well past the point where the large first value is converted.
  const std::string sql = fmt::format(
      "SELECT '{}', CASE WHEN g = 1 THEN repeat('a', 2000000) WHEN g < 1000 THEN repeat('b', 100)"
      " ELSE pg_sleep(60)::text END FROM generate_series(1, 1000) AS g",
      marker);
  std::string conninfo = fmt::format("{} sslmode=verify-full sslrootcert={}",
                                     test::key_value_text(*server_), server_->ca_file);
  // The watcher is a separate connection, so it can look at the running statement without touching
  // the run's own session.
  pq::Connection watcher(PQconnectdb(conninfo.c_str()));
  ASSERT_EQ(PQstatus(watcher.get()), CONNECTION_OK);
  // The watcher's own query text also contains the marker, so its session is excluded by its
  // backend pid.
  const std::string running = fmt::format(
      "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%{}%'"
      " AND pid <> pg_backend_pid()",
      marker);
  QueryCancel cancel;
  std::optional<std::string> still_running;
  // The hook runs on the query thread when the large value starts converting, and only its first
  // call does anything. It records whether the statement is still active, or the watcher's error
  // text, and then cancels through a cloned handle.
  LargeValueHook hook([&, handle = cancel.clone()] {
    if (still_running) return;
    pq::Result count(PQexec(watcher.get(), running.c_str()));
    still_running = PQresultStatus(count.get()) == PGRES_TUPLES_OK ? PQgetvalue(count.get(), 0, 0)
                                                                   : PQerrorMessage(watcher.get());
    EXPECT_TRUE(handle.cancel().has_value());
  });
  // A limit of 120 seconds keeps the time limit out of the way, so the only way the run can end is
  // the hook's cancel.
  auto result = query::postgres(server_->url, sql, {}, *QueryTimeout::seconds(120), Allowed::All,
                                cancel, test::trust_of(*server_));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "Query was cancelled");
  // A count of "1" proves that conversion started while the server was still working on the
  // statement.
  EXPECT_EQ(still_running, "1");
}

TEST_F(PostgresQuery, AStatementWithoutColumnsIsRefused) {
  // "SELECT FROM" returns rows with no columns, which the run refuses.
  auto result = run(in_schema("SELECT FROM {s}.t"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            error::message("Only read-only statements returning columns are supported"));
}

// Parameters are checked against the types the server infers for $1, $2, ... before execution.
// Each case gives the cells' display on success, or the error's display on failure.
TEST_F(PostgresQuery, ParametersAreCheckedAgainstTheServersTypes) {
  struct Case {
    std::string sql;
    std::vector<std::string_view> values;
    std::string outcome;  // the cells' display, or the error's display
  };
  // Examples: 3000000000 exceeds int4's 2147483647, and 32768 exceeds int2's 32767. 16777217 is
  // 2^24 + 1, which a 32-bit float cannot hold. 9007199254740992 is 2^53, which a 64-bit float
  // holds exactly, so it displays as "9007199254740992.0". "null" and "NULL" both bind SQL NULL.
  // $1 used twice counts as one parameter, so one value is expected.
  const Case cases[] = {
      {"SELECT $1::int4",
       {"3000000000"},
       "Parameter 1: integer is outside the PostgreSQL integer range"},
      {"SELECT $1::int2",
       {"32768"},
       "Parameter 1: integer is outside the PostgreSQL smallint range"},
      {"SELECT $1::int2, $2::int4",
       {"-32768", "x"},
       "Parameter 2: text is incompatible with database type int4"},
      {"SELECT $1::int4", {"true"}, "Parameter 1: boolean is incompatible with database type int4"},
      {"SELECT $1::bool", {"1"}, "Parameter 1: integer is incompatible with database type bool"},
      {"SELECT $1::int8", {"1.5"}, "Parameter 1: decimal is incompatible with database type int8"},
      {"SELECT $1::timestamptz",
       {"1"},
       "Parameter 1: integer is incompatible with database type timestamptz"},
      {"SELECT $1::float4", {"0.1"}, "0.1"},
      {"SELECT $1::float4",
       {"16777217"},
       "Parameter 1: value cannot round-trip through a 32-bit float without decimal precision "
       "loss"},
      {"SELECT $1::float8",
       {"0.30000000000000001"},
       "Parameter 1: value cannot round-trip through a 64-bit float without decimal precision "
       "loss"},
      {"SELECT $1::float8, $2::float4", {"9007199254740992", "2.50"}, "9007199254740992.0,2.5"},
      {"SELECT $1::numeric",
       {"123456789012345678901234567890.10"},
       "123456789012345678901234567890.10"},
      {"SELECT $1::numeric", {"-7"}, "-7"},
      {"SELECT $1::bool, $2::bool", {"true", "FALSE"}, "true,false"},
      {"SELECT $1::int4, $2::text, $3::bytea", {"null", "NULL", "null"}, "NULL,NULL,NULL"},
      {"SELECT $1::date", {"2024-02-29"}, "\"2024-02-29\""},
      {"SELECT $1::text", {"\"a\\u0000b\""}, "Parameter 1: text cannot contain NUL bytes"},
      {"SELECT $1::bytea", {"\\x0aff"}, "X'0AFF'"},
      {"SELECT $1::text, $1::text", {"\"it's\""}, "\"it's\",\"it's\""},
      {"SELECT $1::int4 + $2", {"1"}, "Expected 2 parameter values, received 1"},
      {"SELECT 1", {"1"}, "Expected 0 parameter values, received 1"},
      // Domains are checked as their base types and named by them.
      {"SELECT $1::{s}.smaller",
       {"3000000000"},
       "Parameter 1: integer is outside the PostgreSQL integer range"},
      {"SELECT $1::{s}.smaller",
       {"x"},
       "Parameter 1: text is incompatible with database type int4"},
      {"SELECT $1::{s}.smaller", {"42"}, "42"},
      {"SELECT note FROM {s}.t WHERE id = $1", {"2"}, "\"b\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // Parsing must succeed for every case, so each expected failure below comes from the check
    // against the server's types.
    auto parameters = QueryParameters::parse(c.values);
    ASSERT_TRUE(parameters.has_value());
    auto result = run(in_schema(c.sql), *parameters);
    std::string outcome;
    if (!result) {
      outcome = result.error().display();
    } else {
      ASSERT_EQ(result->rows.size(), 1u);
      outcome = fmt::format("{}", fmt::join(displays(result->rows[0]), ","));
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

// The bound path declares a cursor, so EXPLAIN is refused before it reaches the server, and the
// refusal carries no diagnosis. VALUES fits a cursor and runs.
TEST_F(PostgresQuery, BoundStatementsMustFitACursor) {
  auto result = run("EXPLAIN SELECT $1::int4", QueryParameters::parse({"1"}).value());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(),
            "Bound PostgreSQL queries must be SELECT, VALUES, or WITH queries");
  EXPECT_FALSE(result.error().diagnosis().has_value());
  auto values = run("VALUES ($1::int4, 'x')", QueryParameters::parse({"3"}).value());
  ASSERT_TRUE(values.has_value()) << values.error().display();
  EXPECT_EQ(displays(values->rows[0]), (std::vector<std::string>{"3", "\"x\""}));
}

// Both paths must report the time limit when a one-second limit cuts off a ten-second sleep.
TEST_F(PostgresQuery, TheTimeLimitStopsTheStatement) {
  auto simple = run("SELECT pg_sleep(10)", {}, *QueryTimeout::seconds(1));
  ASSERT_FALSE(simple.has_value());
  EXPECT_EQ(simple.error(), error::message("Query exceeded its time limit"));
  auto bound =
      run("SELECT pg_sleep($1)", QueryParameters::parse({"10"}).value(), *QueryTimeout::seconds(1));
  ASSERT_FALSE(bound.has_value());
  EXPECT_EQ(bound.error(), error::message("Query exceeded its time limit"));
}

// Removes the send hook when the test ends, however it ends.
struct SendHook {
  // Installs the hook for this guard's lifetime. Copying is deleted so that only one destructor
  // clears it.
  explicit SendHook(std::function<void(std::string_view)> hook) {
    query::set_postgres_send_hook(std::move(hook));
  }
  SendHook(const SendHook&) = delete;
  SendHook& operator=(const SendHook&) = delete;
  ~SendHook() { query::set_postgres_send_hook({}); }
};

TEST_F(PostgresQuery, ACancelAtAnyStepBeforeTheStatementRunsEndsTheRun) {
  // A cancel that reaches the server while it waits between two statements
  // is dropped by it; the run must still end, and end as cancelled, not at
  // its time limit.
  const std::string simple = "SELECT pg_sleep(30)";
  // A parameter of a domain type, so that its base type is looked up.
  const std::string bound = in_schema("SELECT pg_sleep(30) WHERE $1::{s}.small IS NOT NULL");
  struct Case {
    const char* step;
    const std::string& sql;
  };
  // The cases cover every step name query::postgres reports: the first seven on the simple path
  // and the last four on the bound path.
  const Case cases[] = {
      {"connection check", simple},
      {"start", simple},
      {"statement timeout", simple},
      {"bytea output", simple},
      {"prepare", simple},
      {"describe", simple},
      {"query", simple},
      {"types", bound},
      {"declare", bound},
      {"execute", bound},
      {"fetch", bound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    QueryCancel cancel;
    bool reached = false;
    // The hook cancels only when the run reaches this case's step. reached proves that the step
    // name exists and was sent on this path.
    SendHook hook([&](std::string_view step) {
      if (step != c.step) return;
      reached = true;
      EXPECT_TRUE(cancel.cancel().has_value());
    });
    // The case holds a reference, so comparing addresses tells whether it is the bound statement.
    const auto parameters =
        &c.sql == &bound ? QueryParameters::parse({"1"}).value() : QueryParameters();
    // The 20-second limit is shorter than the 30-second sleep, but the run must end as cancelled,
    // well before either.
    auto result = query::postgres(server_->url, c.sql, parameters, *QueryTimeout::seconds(20),
                                  Allowed::All, cancel, test::trust_of(*server_));
    EXPECT_TRUE(reached);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "Query was cancelled");
  }
}

TEST_F(PostgresQuery, AStopWhileTheServerPreparesIsReportedAsTheStop) {
  // Another session holds the table, so preparing a statement on it waits.
  std::string conninfo = fmt::format("{} sslmode=verify-full sslrootcert={}",
                                     test::key_value_text(*server_), server_->ca_file);
  // The holder takes an access exclusive lock inside a transaction it leaves open, so any prepare
  // that touches t waits for as long as that transaction lasts.
  pq::Connection holder(PQconnectdb(conninfo.c_str()));
  ASSERT_EQ(PQstatus(holder.get()), CONNECTION_OK);
  pq::Result locked(
      PQexec(holder.get(), in_schema("BEGIN; LOCK TABLE {s}.t IN ACCESS EXCLUSIVE MODE").c_str()));
  ASSERT_EQ(PQresultStatus(locked.get()), PGRES_COMMAND_OK);

  const std::string sql = in_schema("SELECT id FROM {s}.t");
  // With the lock held, a one-second limit ends the run while it waits at prepare, and it must
  // report the time limit.
  auto timed_out = run(sql, {}, *QueryTimeout::seconds(1));
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error().display(), "Query exceeded its time limit");

  QueryCancel cancel;
  // The second run cancels just as prepare is sent, while the server will be waiting on the lock,
  // and must report the cancel instead.
  SendHook hook([&](std::string_view step) {
    if (step == "prepare") {
      EXPECT_TRUE(cancel.cancel().has_value());
    }
  });
  auto cancelled = query::postgres(server_->url, sql, {}, *QueryTimeout::seconds(20), Allowed::All,
                                   cancel, test::trust_of(*server_));
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().display(), "Query was cancelled");
}

TEST_F(PostgresQuery, CountsOnly) {
  // Under CountsOnly a count(*) runs and returns the table's 2 rows, while selecting the column
  // note is refused.
  auto count = run(in_schema("SELECT count(*) FROM {s}.t"), {}, {}, Allowed::CountsOnly);
  ASSERT_TRUE(count.has_value()) << count.error().display();
  EXPECT_EQ(count->rows[0][0], QueryCell::integer(2));
  auto other = run(in_schema("SELECT note FROM {s}.t"), {}, {}, Allowed::CountsOnly);
  ASSERT_FALSE(other.has_value());
  // The read-only check refuses it before anything is sent.
  EXPECT_TRUE(
      other.error().message().starts_with("This database's environment allows counting rows"))
      << other.error().display();
}

TEST_F(PostgresQuery, ConnectionFailuresShowNothingOfTheText) {
  QueryCancel cancel;
  // An invalid sslmode makes the text unparseable. The error is a fixed sentence that repeats none
  // of the text, including the user and password it holds.
  auto invalid = query::postgres("postgresql://u:s3cret@h/db?sslmode=bogus", "SELECT 1", {}, {},
                                 Allowed::All, cancel);
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error(), error::message("Invalid PostgreSQL connection string"));

  // The schema name makes the password unique to this run, so it surely differs from the real one.
  const std::string password = "not-the-password-" + schema_;
  auto refused =
      query::postgres(fmt::format("postgresql://{}:{}@{}:{}/{}", server_->user, password,
                                  server_->host, server_->port, server_->database),
                      "SELECT 1", {}, {}, Allowed::All, cancel, test::trust_of(*server_));
  ASSERT_FALSE(refused.has_value());
  // A wrong password reports only the server's SQLSTATE 28P01.
  EXPECT_EQ(refused.error().display(), "Could not connect to PostgreSQL: SQLSTATE 28P01");

  // The text names no CA and the TlsSettings are empty, so the server cannot be verified and only
  // the fixed sentence is returned.
  auto untrusted = query::postgres(test::url_without_ca(*server_), "SELECT 1", {}, {}, Allowed::All,
                                   cancel, postgres::TlsSettings{});
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error(), error::message("Could not connect to PostgreSQL"));
}

TEST_F(PostgresQuery, ACancelBeforeTheStatementSendsNothing) {
  QueryCancel cancel;
  // Cancelling before the call means the run must stop before it sends the statement that calls
  // write().
  ASSERT_TRUE(cancel.cancel().has_value());
  auto result = query::postgres(server_->url, in_schema("SELECT {s}.write()"), {}, {}, Allowed::All,
                                cancel, test::trust_of(*server_));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), error::message("Query was cancelled"));
}

TEST_F(PostgresQuery, AResultWiderThanDescribedIsAnError) {
  std::string conninfo = fmt::format("{} sslmode=verify-full sslrootcert={}",
                                     test::key_value_text(*server_), server_->ca_file);
  pq::Connection conn(PQconnectdb(conninfo.c_str()));
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK);
  // Gives a real two-column result on which the column count checks can run without the rest of
  // query::postgres.
  pq::Result two(PQexec(conn.get(), "SELECT 1, 2"));
  ASSERT_EQ(PQresultStatus(two.get()), PGRES_TUPLES_OK);
  const Oid one[] = {postgres_oid::kInt4};
  // Each QueryRows is built with the same number as its span of types. Both the narrow and the
  // wide span differ from the result's two columns, so the call fails and appends no row.
  QueryRows narrow(1);
  auto rows = query::postgres_rows(two.get(), one, "Could not execute PostgreSQL query", narrow);
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error(), error::message("Could not execute PostgreSQL query"));
  EXPECT_TRUE(narrow.empty());
  const Oid three[] = {postgres_oid::kInt4, postgres_oid::kInt4, postgres_oid::kInt4};
  QueryRows wide(3);
  EXPECT_FALSE(query::postgres_rows(two.get(), three, "X", wide).has_value());
  const Oid both[] = {postgres_oid::kInt4, postgres_oid::kInt4};
  QueryRows fine(2);
  // Only a span that matches both columns converts the row, giving "1" and "2".
  ASSERT_TRUE(query::postgres_rows(two.get(), both, "X", fine).has_value());
  EXPECT_EQ(displays(fine[0]), (std::vector<std::string>{"1", "2"}));
}

}  // namespace
}  // namespace tarvex
