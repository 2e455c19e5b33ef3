// Cancelling a running PostgreSQL statement from another thread.
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "engine/postgres_test_support.h"
#include "engine/query_postgres.h"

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
  return PQresultStatus(r.get()) == PGRES_TUPLES_OK && std::string_view(PQgetvalue(r.get(), 0, 0)) != "0";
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

TEST(PostgresCancel, ACancelAfterTheStatementEndedIsHarmless) {
  TARVEX_REQUIRE_POSTGRES(server);
  QueryCancel cancel;
  auto result = query::postgres(server.url, "SELECT 1", {}, {}, Allowed::All, cancel,
                                test::trust_of(server));
  ASSERT_TRUE(result.has_value()) << result.error().display();
  // The connection is closed; its cancel key still works and reaches nothing.
  std::thread other([&] { EXPECT_TRUE(cancel.cancel().has_value()); });
  other.join();
  EXPECT_TRUE(cancel.is_cancelled());
}

}  // namespace
}  // namespace tarvex
