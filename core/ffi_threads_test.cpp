// Runs and cancels through the exports of libtarvex_core.so the way the shell
// drives them: the core object on the test's main thread, the Query request
// performed by run_query on one background thread and the Cancel request by
// cancel_query on another, on SQLite statements that never end on their own.
// Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "core/ffi_test_support.h"
#include "core/test_support.h"
#include "core/threads_test_support.h"

namespace tarvex {
namespace {

using test::Bytes;

constexpr const char* kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

class FfiThreads : public test::CoreTest {
 protected:
  void SetUp() override {
    test::CoreTest::SetUp();
    database = saved_sqlite("slow.sqlite", "CREATE TABLE t (a); INSERT INTO t VALUES (1)");
  }

  wire::Request start(test::CoreObject& core, const std::string& sql) {
    return test::start_run(core, database, sql);
  }

  std::string database;
};

TEST_F(FfiThreads, CancelledByTheUserWhileRunning) {
  test::CoreObject core;
  const wire::Request query = start(core, kEndless);
  auto running = std::async(std::launch::async, [query] { return test::answer_to(query); });
  // Give the statement time to start; the cancel stops it whenever it comes.
  ASSERT_EQ(running.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

  // The core lets go of the run at once and asks for the cancel.
  const wire::Request cancel = test::first_of(core.update(wire::Event::CancelQuery{}), 3);
  auto cancelled = std::async(std::launch::async, [cancel] { return test::answer_to(cancel); });
  EXPECT_EQ(cancelled.get(), test::frame_of(wire::CancelOutput(wire::CancelOutput::Cancelled{})));

  const Bytes answer = running.get();
  EXPECT_EQ(test::run_error(answer), "Query was cancelled");
  // The stopped run's answer arrives late and is dropped.
  EXPECT_EQ(core.resolve_bytes(query.id, answer), (std::pair<std::string, wire::RequestList>{}));
  const wire::ViewModel view = core.view();
  const auto* screen = view.screen.get_if<wire::Screen::Query>();
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->screen.run.is<wire::QueryRun::Saved>());
  EXPECT_EQ(screen->screen.sql, kEndless);
}

TEST_F(FfiThreads, CancelledBeforeTheAnswerShowsTheFailure) {
  test::CoreObject core;
  const wire::Request query = start(core, kEndless);
  const std::uint64_t run_id = query.effect.get_if<wire::Effect::Query>()->operation.run_id;
  auto running = std::async(std::launch::async, [query] { return test::answer_to(query); });
  ASSERT_EQ(running.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  auto cancelled = std::async(std::launch::async, [run_id] {
    return test::Buffer(bridge_function_tarvex_app_ffi_cancel_query(run_id))
        .decoded<wire::CancelOutput>();
  });
  EXPECT_EQ(cancelled.get(), wire::CancelOutput(wire::CancelOutput::Cancelled{}));

  const auto [status, requests] = core.resolve_bytes(query.id, running.get());
  EXPECT_EQ(status, "");
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests[0].effect.is<wire::Effect::Render>());
  const wire::ViewModel view = core.view();
  const auto* screen = view.screen.get_if<wire::Screen::Query>();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(screen->screen.failure.has_value());
  EXPECT_EQ(screen->screen.failure->error, "Query was cancelled");
}

TEST_F(FfiThreads, SeveralObjectsRunAndCancelAtOnce) {
  // Three core objects, each with an endless run on a thread of its own,
  // while one more thread cancels them all and another lists tables.
  std::vector<std::unique_ptr<test::CoreObject>> cores;
  std::vector<wire::Request> queries;
  for (int i = 0; i < 3; ++i) {
    cores.push_back(std::make_unique<test::CoreObject>());
    queries.push_back(start(*cores.back(), kEndless));
  }
  std::vector<std::future<Bytes>> runs;
  runs.reserve(queries.size());
  for (const auto& query : queries) {
    runs.push_back(std::async(std::launch::async, [query] { return test::answer_to(query); }));
  }
  auto tables = std::async(std::launch::async, [this] {
    const Bytes id = test::frame_of_text(database);
    return test::Buffer(bridge_function_tarvex_app_ffi_fetch_tables(id.data(), id.size()))
        .decoded<wire::TablesOutput>();
  });
  auto canceller = std::async(std::launch::async, [&queries] {
    for (int round = 0; round < 20; ++round) {
      for (const auto& query : queries) {
        const std::uint64_t run_id = query.effect.get_if<wire::Effect::Query>()->operation.run_id;
        test::Buffer(bridge_function_tarvex_app_ffi_cancel_query(run_id));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  canceller.get();
  EXPECT_TRUE(tables.get().is<wire::TablesOutput::Loaded>());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes answer = runs[i].get();
    EXPECT_EQ(test::run_error(answer), "Query was cancelled");
    EXPECT_EQ(cores[i]->resolve_bytes(queries[i].id, answer).first, "");
  }
}

}  // namespace
}  // namespace tarvex
