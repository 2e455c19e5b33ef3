// Query runs across threads: a run started by the model, performed by
// run_query on one background thread and cancelled by cancel_query from
// another ends with "Query was cancelled"; the time limit ends a run with
// "Query exceeded its time limit"; several runs and cancels at once share the
// registry safely. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/runs.h"
#include "core/test_support.h"
#include "core/threads_test_support.h"

namespace tarvex::app {
namespace {

// Never ends on its own.
constexpr const char* kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

class RunThreads : public test::CoreTest {
 protected:
  void SetUp() override {
    test::CoreTest::SetUp();
    database = saved_sqlite("slow.sqlite", "CREATE TABLE t (a); INSERT INTO t VALUES (1)");
    show_query(model, database);
  }

  // Starts a run of `sql` on the model; the operation the shell performs.
  wire::QueryOperation start(const std::string& sql) {
    return operation_of(start_run(model, sql, true));
  }

  std::string database;
  Model model;
};

TEST_F(RunThreads, RunCancelledFromAnotherThreadEndsAsCancelled) {
  const wire::QueryOperation op = start(kEndless);
  auto running = std::async(std::launch::async, [op] { return run_query(op); });
  // Give the statement time to start; the cancel stops it whenever it comes.
  ASSERT_EQ(running.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  auto cancelled = std::async(std::launch::async, [id = op.run_id] { return cancel_query(id); });
  EXPECT_EQ(cancelled.get(), wire::CancelOutput(wire::CancelOutput::Cancelled{}));

  const wire::QueryOutput output = running.get();
  EXPECT_EQ(error_of(output), "Query was cancelled");
  EXPECT_EQ(output.get_if<wire::QueryOutput::Failed>()->failure.title, "Query was cancelled.");
  EXPECT_FALSE(RunRegistry::instance().find(op.run_id).has_value()) << "run_query unregistered";

  // The answer reaches the model: back to Never with the failure shown.
  CoreCommand applied = finish_run(model, {op.run_id, true, output});
  EXPECT_EQ(applied.steps().size(), 1u);
  EXPECT_EQ(model.open_query()->run, wire::QueryRun(wire::QueryRun::Never{}));
  EXPECT_EQ(model.open_query()->failure->error, "Query was cancelled");
}

TEST_F(RunThreads, StoppedRunsAnswerIsDroppedWhenItArrives) {
  const wire::QueryOperation op = start(kEndless);
  auto running = std::async(std::launch::async, [op] { return run_query(op); });
  // The user cancels: the model lets go of the run at once, the cancel
  // request travels on its own thread.
  ASSERT_EQ(stop_run(model), op.run_id);
  const wire::Screen stopped = model.screen;
  auto cancelled = std::async(std::launch::async, [id = op.run_id] { return cancel_query(id); });
  EXPECT_EQ(cancelled.get(), wire::CancelOutput(wire::CancelOutput::Cancelled{}));
  const wire::QueryOutput output = running.get();
  EXPECT_EQ(error_of(output), "Query was cancelled");
  EXPECT_TRUE(finish_run(model, {op.run_id, true, output}).empty());
  EXPECT_EQ(model.screen, stopped);
}

TEST_F(RunThreads, TimeLimitEndsTheRun) {
  const wire::QueryOperation op = start(kEndless);
  const QueryCancel cancel = *RunRegistry::instance().find(op.run_id);
  auto running = std::async(std::launch::async, [op, cancel, dir = data_dir()] {
    auto store = DatabaseStore::open(dir, Caller::App);
    return run_in(*store, op, cancel, *QueryTimeout::seconds(1));
  });
  const wire::QueryOutput output = running.get();
  EXPECT_EQ(error_of(output), "Query exceeded its time limit");
  EXPECT_EQ(output.get_if<wire::QueryOutput::Failed>()->failure.title,
            "Query exceeded its time limit.");
  RunRegistry::instance().remove(op.run_id);
}

TEST_F(RunThreads, ManyRunsAndCancelsAtOnce) {
  // Runs registered on this thread, performed on threads of their own while
  // another thread keeps cancelling every second one.
  std::vector<wire::QueryOperation> ops;
  for (int i = 0; i < 6; ++i) {
    wire::QueryOperation op{next_run_id(),
                            database,
                            wire::Dialect::Sqlite,
                            i % 2 == 0 ? std::string(kEndless) : "SELECT a FROM t",
                            {}};
    RunRegistry::instance().insert(op.run_id, QueryCancel());
    ops.push_back(std::move(op));
  }
  std::vector<std::future<wire::QueryOutput>> runs;
  runs.reserve(ops.size());
  for (const auto& op : ops)
    runs.push_back(std::async(std::launch::async, [op] { return run_query(op); }));
  auto canceller = std::async(std::launch::async, [&ops] {
    for (int round = 0; round < 50; ++round) {
      for (std::size_t i = 0; i < ops.size(); i += 2) {
        EXPECT_EQ(cancel_query(ops[i].run_id), wire::CancelOutput(wire::CancelOutput::Cancelled{}));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  canceller.get();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    const wire::QueryOutput output = runs[i].get();
    if (i % 2 == 0) {
      EXPECT_EQ(error_of(output), "Query was cancelled");
    } else {
      EXPECT_TRUE(output.is<wire::QueryOutput::Ran>()) << error_of(output);
    }
    EXPECT_FALSE(RunRegistry::instance().find(ops[i].run_id).has_value());
  }
}

}  // namespace
}  // namespace tarvex::app
