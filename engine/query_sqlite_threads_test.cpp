// A runaway statement is stopped by a cancel from another thread and by its
// time limit; run under ThreadSanitizer too.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/query.h"
#include "engine/query_sqlite_internal.h"
#include "testing/temp_dir.h"
#include "util/sqlite.h"

namespace tarvex {
namespace {

// Never ends on its own and returns no row until it does.
constexpr std::string_view kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

class QuerySqliteThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = (folder_.path() / "data.db").string();
    sqlite3* raw = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(db_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    sqlite::Connection db(raw);
    ASSERT_EQ(sqlite3_exec(db.get(),
                           "CREATE TABLE t (v INTEGER);"
                           "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                           "WHERE x < 1000) INSERT INTO t SELECT x FROM c;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  test::TempDir folder_;
  std::string db_;
};

TEST_F(QuerySqliteThreads, ACancelFromAnotherThreadStopsARunawayStatement) {
  QueryCancel cancel;
  auto running = std::async(std::launch::async, [&, handle = cancel.clone()] {
    return query::sqlite(db_, kEndless, {}, QueryTimeout(), Allowed::All, handle);
  });
  // Give the statement time to start; it stops within 1000 instructions of
  // the cancel whenever that comes.
  ASSERT_EQ(running.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ASSERT_TRUE(cancel.cancel().has_value());
  auto result = running.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "Query was cancelled");
}

TEST_F(QuerySqliteThreads, TheTimeLimitStopsARunawayStatement) {
  auto result =
      query::sqlite(db_, kEndless, {}, *QueryTimeout::seconds(1), Allowed::All, QueryCancel());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "Query exceeded its time limit");
}

TEST_F(QuerySqliteThreads, AHandleCancelledEarlierStopsTheStatementAtOnce) {
  QueryCancel cancel;
  std::thread([handle = cancel.clone()] { ASSERT_TRUE(handle.cancel().has_value()); }).join();
  for (std::string_view sql : {kEndless, std::string_view("SELECT 1")}) {
    SCOPED_TRACE(sql);
    auto result = query::sqlite(db_, sql, {}, *QueryTimeout::seconds(1), Allowed::All, cancel);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "Query was cancelled");
  }
}

// 100,000 common table expressions (2 MB): SQLite spends many seconds
// preparing it, where no progress handler runs. The read-only check refuses
// this many on SQLite, so the execution path is run past the check: it must
// stop such a prepare by itself.
std::string many_ctes() {
  std::string sql = "WITH a0 AS (SELECT 1)";
  for (int i = 1; i < 100000; ++i) sql += fmt::format(", a{} AS (SELECT 1)", i);
  return sql + " SELECT 1";
}

TEST_F(QuerySqliteThreads, TheTimeLimitAndACancelStopAStatementWhilePreparing) {
  using Clock = std::chrono::steady_clock;
  const std::string sql = many_ctes();
  const auto limit = *QueryTimeout::seconds(1);
  // From the stop (the deadline, the cancel): SQLite's parser looks at the
  // interrupt between tokens, so what is left is undoing the part of the
  // statement read, tens of milliseconds; the prepare would go on for tens
  // of seconds.
  const auto bound = std::chrono::seconds(3);

  const auto started = Clock::now();
  auto timed_out =
      query::sqlite_checked(db_, sql, StatementKind::Query, {}, limit, Allowed::All, QueryCancel());
  const auto after_limit = Clock::now() - (started + limit.duration());
  EXPECT_LT(after_limit, bound);
  std::cout << "limit: ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(after_limit).count()
            << " ms after the stop\n";
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error().display(), "Query exceeded its time limit");

  QueryCancel cancel;
  auto running = std::async(std::launch::async, [&, handle = cancel.clone()] {
    return query::sqlite_checked(db_, sql, StatementKind::Query, {}, limit, Allowed::All, handle);
  });
  ASSERT_EQ(running.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  const auto cancelled_at = Clock::now();
  ASSERT_TRUE(cancel.cancel().has_value());
  auto cancelled = running.get();
  const auto after_cancel = Clock::now() - cancelled_at;
  EXPECT_LT(after_cancel, bound);
  std::cout << "cancel: ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(after_cancel).count()
            << " ms after the stop\n";
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().display(), "Query was cancelled");
}

TEST_F(QuerySqliteThreads, StatementsOnSeveralThreadsReadTheSameFile) {
  std::vector<std::future<std::expected<QueryResult, Error>>> runs;
  runs.reserve(4);
  for (int i = 0; i < 4; ++i) {
    runs.push_back(std::async(std::launch::async, [this] {
      return query::sqlite(db_, "SELECT sum(v) FROM t", {}, QueryTimeout(), Allowed::All,
                           QueryCancel());
    }));
  }
  for (auto& run : runs) {
    auto result = run.get();
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(result->rows[0][0], QueryCell::integer(500500));
  }
}

}  // namespace
}  // namespace tarvex
