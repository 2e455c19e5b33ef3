// Chains the read-only check lets through must be ones PostgreSQL handles:
// at growing lengths, every text of every chain shape that the check
// accepts is prepared by the test server, which may refuse it but must
// keep the session (a crashed backend ends it). The longest lengths must be
// refused by the check, except where the server's own limits refuse them.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>

#include "engine/statement.h"
#include "engine/statement_chains_test_support.h"
#include "testing/services.h"
#include "util/pq.h"

namespace tarvex {
namespace {

using test::chain;
using test::limited_by_database;
using test::nest;

// PostgreSQL's own spellings of each shape (the "C" collation, :: casts, jsonb ->, ROW, ARRAY);
// the shapes wrapped in limited_by_database, including the CTE chain capped at 10000 links, are
// not required to be refused by the check, and every other shape must be refused at some length up
// to its longest.
const test::ChainShape kShapes[] = {
    chain("COLLATE", "SELECT 'a'", " COLLATE \"C\""),
    chain("COLLATE in ORDER BY", "SELECT a FROM t ORDER BY a", " COLLATE \"C\""),
    chain("::", "SELECT 1", "::int"),
    chain("ISNULL", "SELECT 1", " ISNULL"),
    chain("IS NULL", "SELECT 1", " IS NULL"),
    chain("IS TRUE", "SELECT true", " IS TRUE"),
    chain("IS DISTINCT FROM", "SELECT 1", " IS DISTINCT FROM 1"),
    chain("subscripts", "SELECT arr", "[1]", " FROM t"),
    chain("fields", "SELECT (t)", ".a", " FROM t"),
    chain("prefix minus", "SELECT ", "- ", "1"),
    chain("NOT", "SELECT ", "NOT ", "true"),
    chain("prefix operator", "SELECT ", "@ ", "1"),
    limited_by_database(chain("AT TIME ZONE", "SELECT now()", " AT TIME ZONE 'UTC'")),
    limited_by_database(chain("plus", "SELECT 1", " + 1")),
    limited_by_database(chain("AND", "SELECT true", " AND true")),
    limited_by_database(chain("->", "SELECT j", " -> 'a'", " FROM t")),
    limited_by_database(chain("UNION", "SELECT 1", " UNION SELECT 1")),
    limited_by_database(chain("joins", "SELECT 1 FROM t", " CROSS JOIN t AS u")),
    nest("parentheses", "SELECT ", "(", "1", ")"),
    nest("CAST", "SELECT ", "CAST(", "1", " AS int)"),
    nest("scalar subqueries", "SELECT ", "(SELECT ", "1", ")"),
    nest("derived tables", "SELECT * FROM ", "(SELECT * FROM ", "t", ") AS s"),
    nest("EXISTS", "SELECT ", "EXISTS (SELECT ", "1", ")"),
    nest("ARRAY", "SELECT ARRAY", "[", "1", "]"),
    nest("ROW", "SELECT ", "ROW(", "1", ")"),
    nest("CASE", "SELECT ", "CASE WHEN true THEN ", "1", " END"),
    nest("parenthesized joins", "SELECT 1 FROM ", "(", "t AS v", " CROSS JOIN t)"),
    limited_by_database(test::cte_chain("common table expressions", 0, 10000)),
};

// Copies libpq's last message for the connection into a string, so assertion output can carry it.
std::string session_error(PGconn* c) { return PQerrorMessage(c); }

TEST(StatementChainsPostgres, EveryAcceptedChainIsOnePostgresSurvives) {
  TARVEX_REQUIRE_POSTGRES(server);
  pq::Connection c(PQconnectdb(server.url.c_str()));
  ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << session_error(c.get());
  // The schema name carries the process id so concurrent runs do not share tables; DROP ... IF
  // EXISTS clears one left by an earlier run that stopped before its final drop.
  const std::string schema = fmt::format("tarvex_chains_{}", ::getpid());
  // search_path puts the new schema first, so `t` resolves there; the columns a, j (jsonb) and arr
  // (int[]) are the ones the shapes use as `a`, `j -> 'a'` and `arr[1]`, and `(t).a` reads t's row
  // type.
  pq::Result setup(PQexec(
      c.get(), fmt::format("DROP SCHEMA IF EXISTS {0} CASCADE; CREATE SCHEMA {0}; SET "
                           "search_path TO {0}, pg_catalog; CREATE TABLE t (a text, j jsonb, "
                           "arr int[])",
                           schema)
                   .c_str()));
  // PQexec of several statements returns the last one's result, so this status is the CREATE
  // TABLE's.
  ASSERT_EQ(PQresultStatus(setup.get()), PGRES_COMMAND_OK) << session_error(c.get());
  test::run_accepted_chains(kShapes, SqlDialect::Postgres, [&](const std::string& sql) {
    // The unnamed statement is replaced on each call, and its result is deliberately not checked:
    // the server may refuse a text (syntax, stack depth), and only the session's survival is
    // tested here.
    pq::Result prepared(PQprepare(c.get(), "", sql.c_str(), 0, nullptr));
    // A backend that crashed drops the connection, so this probe then fails instead of returning a
    // row.
    pq::Result alive(PQexec(c.get(), "SELECT 1"));
    ASSERT_EQ(PQresultStatus(alive.get()), PGRES_TUPLES_OK)
        << "the session ended on a text the check accepts: " << session_error(c.get());
  });
  // Reached only when no ASSERT above returned early; its result is not checked.
  pq::Result drop(PQexec(c.get(), fmt::format("DROP SCHEMA {} CASCADE", schema).c_str()));
}

}  // namespace
}  // namespace tarvex
