// Cancelling a running PostgreSQL statement from another thread, and the
// time limit and the cancel holding for statements the server itself cannot
// stop at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/query_postgres.h"
#include "engine/statement.h"
#include "testing/postgres_support.h"

namespace tarvex {
namespace {

// True once the server runs a statement for the session named `application`.
bool running(const test::PostgresServer& server, const std::string& application) {
  std::string conninfo = fmt::format("{} sslmode=verify-full sslrootcert={}",
                                     test::key_value_text(server), server.ca_file);
  pq::Connection conn(PQconnectdb(conninfo.c_str()));
  std::string sql = fmt::format(
      "SELECT count(*) FROM pg_stat_activity WHERE application_name = '{}' AND state = 'active'"
      " AND (query LIKE '%pg_sleep%' OR query = 'FETCH ALL FROM tarvex_result')",
      application);
  pq::Result r(PQexec(conn.get(), sql.c_str()));
  return PQresultStatus(r.get()) == PGRES_TUPLES_OK &&
         std::string_view(PQgetvalue(r.get(), 0, 0)) != "0";
}

TEST(PostgresCancel, ACancelFromAnotherThreadStopsTheRunningStatement) {
  TARVEX_REQUIRE_POSTGRES(server);
  struct Case {
    const char* sql;
    std::vector<std::string_view> values;
  };
  const Case cases[] = {{"SELECT pg_sleep(60)", {}}, {"SELECT pg_sleep($1)", {"60"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const std::string application = test::unique_name("tarvex_cancel");
    const std::string text = test::key_value_text(server, "application_name=" + application);
    QueryCancel cancel;
    std::optional<std::expected<QueryResult, Error>> outcome;
    std::thread runner([&, handle = cancel.clone()] {
      outcome = query::postgres(text, c.sql, QueryParameters::parse(c.values).value(),
                                QueryTimeout(), Allowed::All, handle, test::trust_of(server));
    });
    // Wait (without a time assertion) until the server runs the statement.
    for (int i = 0; i < 600 && !running(server, application); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    auto cancelled = cancel.cancel();
    runner.join();
    EXPECT_TRUE(cancelled.has_value()) << cancelled.error().display();
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error(), error::message("Query was cancelled"));
    // The registration was consumed: a second cancel only sets the flag.
    EXPECT_TRUE(cancel.cancel().has_value());
  }
}

// Sessions of `application` the server still has.
int sessions(const test::PostgresServer& server, const std::string& application) {
  std::string conninfo = fmt::format("{} sslmode=verify-full sslrootcert={}",
                                     test::key_value_text(server), server.ca_file);
  pq::Connection conn(PQconnectdb(conninfo.c_str()));
  std::string sql = fmt::format(
      "SELECT count(*) FROM pg_stat_activity WHERE application_name = '{}'", application);
  pq::Result r(PQexec(conn.get(), sql.c_str()));
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) return -1;
  return std::stoi(PQgetvalue(r.get(), 0, 0));
}

long long milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

class PostgresStop : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVEX_REQUIRE_POSTGRES(server);
    server_ = &server;
    schema_ = test::unique_name("tarvex_stop");
    // Catches every cancel (and so the statement timeout) and goes on.
    test::admin(server, fmt::format("CREATE SCHEMA {0};"
                                    "CREATE FUNCTION {0}.stubborn() RETURNS int LANGUAGE plpgsql"
                                    " AS $$ BEGIN LOOP BEGIN PERFORM pg_sleep(0.01);"
                                    " EXCEPTION WHEN query_canceled THEN NULL; END; END LOOP; END"
                                    " $$;",
                                    schema_));
  }
  void TearDown() override {
    if (server_ != nullptr) test::admin(*server_, fmt::format("DROP SCHEMA {} CASCADE", schema_));
  }

  struct Outcome {
    std::expected<QueryResult, Error> result;
    // From the stop: the cancel, or else the deadline.
    std::chrono::steady_clock::duration after_stop;
  };

  // Runs `sql` as `application` under `limit`, cancelled from another thread
  // `cancel_after` after the statement was sent when given.
  Outcome run(const std::string& sql, const std::string& application, QueryTimeout limit,
              std::optional<std::chrono::milliseconds> cancel_after) {
    using Clock = std::chrono::steady_clock;
    const std::string text = test::key_value_text(*server_, "application_name=" + application);
    QueryCancel cancel;
    std::atomic<bool> sent{false};
    query::set_postgres_send_hook([&](std::string_view step) {
      if (step == "prepare") sent = true;
    });
    const auto started = Clock::now();
    auto running = std::async(std::launch::async, [&, handle = cancel.clone()] {
      return query::postgres(text, sql, {}, limit, Allowed::All, handle, test::trust_of(*server_));
    });
    std::optional<Clock::time_point> stopped_at;
    if (cancel_after) {
      // The client's own work before the send (the check of a large text,
      // slow under sanitizers) is no part of what is measured.
      while (!sent &&
             running.wait_for(std::chrono::milliseconds(10)) == std::future_status::timeout) {
      }
      if (running.wait_for(*cancel_after) == std::future_status::timeout) {
        stopped_at = Clock::now();
        EXPECT_TRUE(cancel.cancel().has_value());
      }
    }
    auto result = running.get();
    const auto ended = Clock::now();
    query::set_postgres_send_hook({});
    return {std::move(result), ended - stopped_at.value_or(started + limit.duration())};
  }

  const test::PostgresServer* server_ = nullptr;
  std::string schema_;
};

TEST_F(PostgresStop, StatementsTheServerCannotStopEndAtTheCancelOrTheLimit) {
  const auto limit = *QueryTimeout::seconds(1);
  // The cancelled runs get a limit that leaves the client all the time its
  // check of the large texts takes; their cancel comes first and wins.
  const auto cancelled_limit = *QueryTimeout::seconds(60);
  // From the stop: well beyond how late a stop may come (a second's grace),
  // well below the time the server needs for these statements.
  const auto bound = std::chrono::seconds(4);
  struct Case {
    const char* name;
    std::string sql;
  };
  // Sized to take the server about ten seconds here, not the minute and more
  // of larger ones, since it finishes parsing after the run has ended.
  const Case cases[] = {
      {"ctes", test::many_ctes(50000)},
      {"comments", test::nested_comments(60000)},
      {"a function that catches cancels", fmt::format("SELECT {}.stubborn()", schema_)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(statement::parse_read_only(c.sql, SqlDialect::Postgres, false).has_value());
    const std::string application = test::unique_name("tarvex_stop");
    auto outcome = run(c.sql, application, cancelled_limit, std::chrono::milliseconds(500));
    EXPECT_LT(outcome.after_stop, bound);
    std::cout << c.name << ", cancel: ended " << milliseconds(outcome.after_stop)
              << " ms after the stop\n";
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.result.error().display(), "Query was cancelled");
  }

  const std::string application = test::unique_name("tarvex_stop");
  auto outcome = run(cases[2].sql, application, limit, std::nullopt);
  EXPECT_LT(outcome.after_stop, bound);
  std::cout << cases[2].name << ", limit: ended " << milliseconds(outcome.after_stop)
            << " ms after the stop\n";
  ASSERT_FALSE(outcome.result.has_value());
  EXPECT_EQ(outcome.result.error().display(), "Query exceeded its time limit");
  // The server notices the closed connection and ends the function's work.
  for (int i = 0; i < 200 && sessions(*server_, application) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(sessions(*server_, application), 0);
}

TEST(PostgresCancel, ACancelAfterTheStatementEndedIsHarmless) {
  TARVEX_REQUIRE_POSTGRES(server);
  QueryCancel cancel;
  auto result =
      query::postgres(server.url, "SELECT 1", {}, {}, Allowed::All, cancel, test::trust_of(server));
  ASSERT_TRUE(result.has_value()) << result.error().display();
  // The connection is closed; its cancel key still works and reaches nothing.
  std::thread other([&] { EXPECT_TRUE(cancel.cancel().has_value()); });
  other.join();
  EXPECT_TRUE(cancel.is_cancelled());
}

}  // namespace
}  // namespace tarvex
