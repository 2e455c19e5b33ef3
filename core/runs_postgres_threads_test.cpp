// Query runs on the PostgreSQL test server, through the application's own
// catalogue handle and keyring: a pg_sleep cancelled by cancel_query from a
// second thread ends with "Query was cancelled", and the time limit ends one
// with "Query exceeded its time limit". Run under ThreadSanitizer too.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "core/runs.h"
#include "core/test_support.h"
#include "core/threads_test_support.h"
#include "testing/postgres_support.h"
#include "testing/services.h"

namespace tarvex::app {
namespace {

// Runs queries against the test PostgreSQL server, using a model whose open query screen points at
// the test database.
class PostgresRunThreads : public test::PostgresCoreTest {
 protected:
  void SetUp() override {
    test::PostgresCoreTest::SetUp();
    // Stops here when the base setup skipped the test or failed, as there is then no database to
    // show.
    if (IsSkipped() || HasFatalFailure()) return;
    show_query(model, database, wire::Dialect::Postgres);
  }
  wire::QueryOperation start(const std::string& sql) {
    // Starts the run as the app would, with follow on, and returns the Query operation it issued;
    // the run is registered from then on.
    return operation_of(start_run(model, sql, true));
  }

  Model model;
};

TEST_F(PostgresRunThreads, RunsAndRecordsTheHistory) {
  const wire::QueryOperation op = start("SELECT 1 AS one, NULL AS none, 'NULL' AS text");
  // Run on a separate thread, as the background work would be.
  const wire::QueryOutput output =
      std::async(std::launch::async, [op] { return run_query(op); }).get();
  ASSERT_TRUE(output.is<wire::QueryOutput::Ran>()) << error_of(output);
  EXPECT_EQ(output.get_if<wire::QueryOutput::Ran>()->table,
            (wire::QueryTable{{"one", "none", "text"},
                              {{{"1", wire::CellKind::Number},
                                {"NULL", wire::CellKind::Null},
                                {"NULL", wire::CellKind::Other}}}}));
  // run_query unregisters the run once its statement returns.
  EXPECT_FALSE(RunRegistry::instance().find(op.run_id).has_value());

  sqlite3_stmt* raw = nullptr;
  // The history is read straight from the catalogue's SQLite connection, and its first row must be
  // the statement just run.
  ASSERT_EQ(sqlite3_prepare_v2(keyring_store->connection_for_testing(), "SELECT sql FROM queries",
                               -1, &raw, nullptr),
            SQLITE_OK);
  sqlite::Statement history(raw);
  ASSERT_EQ(sqlite3_step(history.get()), SQLITE_ROW);
  EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(history.get(), 0)), op.sql);
}

TEST_F(PostgresRunThreads, FailuresAreExplainedWithTheServersTablesAndColumns) {
  const test::PostgresServer& server = *test::postgres_server();
  const std::string table = test::unique_name("tarvex_core_people");
  test::admin(server, "CREATE TABLE " + table + " (id integer, name text)");
  // The known tables become the operation's candidates, which is where the table-name hint comes
  // from.
  model.tables[database] = {{"public", "other"}, {"public", table}};
  struct Case {
    std::string sql;
    std::string title;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      // One letter dropped from the table's name.
      {"SELECT * FROM " + table.substr(1), "No table called \"" + table.substr(1) + "\"",
       "Did you mean \"" + table + "\"?"},
      {"SELECT nmae FROM " + table, "No column called \"nmae\"", "Did you mean \"name\"?"},
      {"SELECT FROM WHERE", "\"WHERE\" is a reserved word in PostgreSQL.",
       "To use it as a name, put it in double quotes: \"WHERE\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const wire::QueryOperation op = start(c.sql);
    const wire::QueryOutput output =
        std::async(std::launch::async, [op] { return run_query(op); }).get();
    const auto* failed = output.get_if<wire::QueryOutput::Failed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->failure.title, c.title) << failed->failure.error;
    EXPECT_EQ(failed->failure.hint, c.hint);
    // Each answer is applied so that the next start is not refused as already running.
    finish_run(model, {op.run_id, true, output});
  }
  test::admin(server, "DROP TABLE " + table);
}

TEST_F(PostgresRunThreads, SleepCancelledFromAnotherThreadEndsAsCancelled) {
  const wire::QueryOperation op = start("SELECT pg_sleep(60)");
  auto running = std::async(std::launch::async, [op] { return run_query(op); });
  // Give the statement time to reach the server; a cancel that comes sooner
  // stops it as it starts.
  ASSERT_EQ(running.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  auto cancelled = std::async(std::launch::async, [id = op.run_id] { return cancel_query(id); });
  // The cancel was sent while the run was still registered, so it reports Cancelled.
  EXPECT_EQ(cancelled.get(), wire::CancelOutput(wire::CancelOutput::Cancelled{}));
  const wire::QueryOutput output = running.get();
  // The cancelled statement comes back as a failure whose error names the cancellation.
  EXPECT_EQ(error_of(output), "Query was cancelled");
  EXPECT_FALSE(RunRegistry::instance().find(op.run_id).has_value());

  CoreCommand applied = finish_run(model, {op.run_id, true, output});
  // A single step, the Render, with no table-list reload after it.
  EXPECT_EQ(applied.steps().size(), 1u);
  EXPECT_EQ(model.open_query()->failure->title, "Query was cancelled.");
}

TEST_F(PostgresRunThreads, TimeLimitEndsTheRun) {
  const wire::QueryOperation op = start("SELECT pg_sleep(60)");
  // The test takes its own handle on the registered run before the thread starts.
  const QueryCancel cancel = *RunRegistry::instance().find(op.run_id);
  auto running = std::async(std::launch::async, [op, cancel, dir = data_dir()] {
    auto store = DatabaseStore::open(dir, Caller::App);
    // run_in is called directly so that a one-second limit can replace the default.
    return run_in(*store, op, cancel, *QueryTimeout::seconds(1));
  });
  EXPECT_EQ(error_of(running.get()), "Query exceeded its time limit");
  // run_in does not unregister the run, so the test does it here.
  RunRegistry::instance().remove(op.run_id);
}

}  // namespace
}  // namespace tarvex::app
