// Differential test: on a corpus of PostgreSQL statements, the test server
// accepts what the corpus says its release accepts (PREPARE for queries;
// EXPLAIN and SHOW run in a read-only transaction), against a small schema
// made in a fresh schema of its own, so that only syntax decides. Our parser
// and check follow the newest release whatever the server's: a read that an
// older release does not parse is refused there by the server itself.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "engine/statement.h"
#include "engine/statement_corpus_test_support.h"
#include "sql/parser.h"
#include "testing/services.h"
#include "util/pq.h"

namespace tarvex {
namespace {

// Tables, quoted keyword names, a view and a materialized view that the corpus statements name, so
// PREPARE does not fail on a missing relation or column and only syntax decides.
constexpr const char* kSchema = R"sql(
CREATE TABLE users (id int PRIMARY KEY, name text NOT NULL, email text, type text,
  value numeric, position int, status text, score double precision, data jsonb,
  created_at timestamptz, manager_id int, key text, "index" text, replace text, tags text[]);
CREATE TABLE orders (id int PRIMARY KEY, user_id int, total numeric, status text,
  created_at timestamptz, note text);
CREATE TABLE order_items (order_id int, product_id int, quantity int, price numeric);
CREATE TABLE products (id int PRIMARY KEY, name text, category text, price numeric, tags jsonb);
CREATE TABLE events (id bigint PRIMARY KEY, user_id int, kind text, payload jsonb,
  ts timestamptz);
CREATE TABLE "odd table" ("key" text, "select" int, "group" text, "order" int, "from" text);
CREATE VIEW active_users AS SELECT * FROM users WHERE status = 'active';
CREATE MATERIALIZED VIEW user_totals AS SELECT user_id, sum(total) AS total FROM orders
  GROUP BY user_id;
)sql";

// True when the server reports a command or rows; otherwise `why` gets the server's message and is
// left unchanged on success.
bool run(PGconn* c, const std::string& sql, std::string& why) {
  pq::Result r(PQexec(c, sql.c_str()));
  const auto status = PQresultStatus(r.get());
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
  why = PQresultErrorMessage(r.get());
  return false;
}

// Skips only spaces and newlines, then compares case-insensitively by upper-casing the text alone,
// so `word` must be given in upper case; e.g. "\n explain SELECT 1" leads with "EXPLAIN".
bool leads_with(const std::string& sql, std::string_view word) {
  std::size_t i = 0;
  while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\n')) ++i;
  if (sql.size() - i < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (std::toupper(static_cast<unsigned char>(sql[i + k])) != word[k]) return false;
  return true;
}

// The record's header as the corpus spells it, e.g. a write from release 16 gives "write from 16".
std::string said(const test::CorpusRecord& r) {
  std::string s = !r.accept ? "refuse" : r.write ? "write" : "accept";
  if (r.from != 0) s += fmt::format(" from {}", r.from);
  return s;
}

TEST(StatementPostgresCorpus, OurParserAcceptsExactlyWhatPostgresAccepts) {
  TARVEX_REQUIRE_POSTGRES(server);
  pq::Connection c(PQconnectdb(server.url.c_str()));
  ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
  // libpq gives major * 10000 + minor, e.g. 160002, which divides down to 16.
  const int release = PQserverVersion(c.get()) / 10000;
  ASSERT_GE(release, 15);
  std::string why;
  const std::string schema = fmt::format("tarvex_corpus_{}", ::getpid());
  ASSERT_TRUE(run(c.get(),
                  fmt::format("DROP SCHEMA IF EXISTS {0} CASCADE; CREATE SCHEMA {0}; "
                              "SET search_path TO {0}, pg_catalog",
                              schema),
                  why))
      << why;
  ASSERT_TRUE(run(c.get(), kSchema, why)) << why;

  const auto records = test::read_corpus(test::testdata("postgres_statements.sql"));
  // read_corpus returns no records for an unreadable file, so this bound also catches a missing
  // corpus.
  ASSERT_GE(records.size(), 300u);
  int accepted = 0;
  int writes = 0;
  for (const auto& r : records) {
    bool theirs = false;
    why.clear();
    // PREPARE does not take EXPLAIN or SHOW, so these run directly, inside a read-only transaction
    // that is always rolled back, even when BEGIN itself failed.
    if (leads_with(r.sql, "EXPLAIN") || leads_with(r.sql, "SHOW")) {
      theirs = run(c.get(), "BEGIN READ ONLY", why) && run(c.get(), r.sql, why);
      std::string ignored;
      run(c.get(), "ROLLBACK", ignored);
    } else {
      // PREPARE parses and plans the text without running it; the deallocation frees the name for
      // the next record.
      theirs = run(c.get(), "PREPARE corpus_statement AS " + r.sql, why);
      if (theirs) run(c.get(), "DEALLOCATE corpus_statement", why);
    }
    // A release older than the record's `from` must refuse it; `from` 0 holds for every release.
    EXPECT_EQ(theirs, r.accept && release >= r.from)
        << "line " << r.line << ": the corpus says " << said(r) << ", PostgreSQL " << release
        << ": " << why << "\n"
        << r.sql;
    // Writes are not compared with the bare parser, which may parse them; only the check's refusal
    // is required.
    if (r.write) {
      ++writes;
      auto checked = statement::parse_read_only(r.sql, SqlDialect::Postgres, false);
      EXPECT_FALSE(checked.has_value()) << "line " << r.line << ": a write accepted\n" << r.sql;
      continue;
    }
    // The bare parser follows the newest release, so it is held to r.accept whatever the server's
    // release, and a text of several statements counts as refused.
    auto ours = sql::parse(r.sql, sql::Dialect::Postgres);
    const bool ours_accepts = ours && ours->statements().size() == 1;
    EXPECT_EQ(ours_accepts, r.accept)
        << "line " << r.line << ": ours " << (ours ? "accepts" : ours.error().text())
        << ", the corpus says " << said(r) << ", PostgreSQL " << release << " "
        << (theirs ? "accepts" : why) << "\n"
        << r.sql;
    if (r.accept) {
      ++accepted;
      auto checked = statement::parse_read_only(r.sql, SqlDialect::Postgres, false);
      EXPECT_TRUE(checked.has_value())
          << "line " << r.line << ": " << (checked ? "" : checked.error().display());
    }
  }
  // Guards against a corpus that shrank or lost its write records.
  EXPECT_GE(accepted, 300);
  EXPECT_GE(writes, 5);
  run(c.get(), fmt::format("DROP SCHEMA {} CASCADE", schema), why);
}

}  // namespace
}  // namespace tarvex
