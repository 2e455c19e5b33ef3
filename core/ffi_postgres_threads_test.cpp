// A pg_sleep on the PostgreSQL test server run and cancelled through the
// exports of libtarvex_core.so from two threads, the core object on the
// test's main thread: the cancel request reaches the server and the run ends
// with "Query was cancelled". Run under ThreadSanitizer too.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "core/ffi_test_support.h"
#include "core/test_support.h"
#include "core/threads_test_support.h"
#include "testing/postgres_support.h"
#include "testing/services.h"

namespace tarvex {
namespace {

class FfiPostgresThreads : public test::PostgresCoreTest {};

TEST_F(FfiPostgresThreads, SleepCancelledByTheUserFromAnotherThread) {
  test::CoreObject core;
  const wire::Request query = test::start_run(core, database, "SELECT pg_sleep(60)");
  auto running = std::async(std::launch::async, [query] { return test::answer_to(query); });
  // Give the statement time to reach the server; a sooner cancel stops it as
  // it starts.
  ASSERT_EQ(running.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);

  const wire::Request cancel = test::first_of(core.update(wire::Event::CancelQuery{}), 3);
  auto cancelled = std::async(std::launch::async, [cancel] { return test::answer_to(cancel); });
  EXPECT_EQ(cancelled.get(), test::frame_of(wire::CancelOutput(wire::CancelOutput::Cancelled{})));
  EXPECT_EQ(core.resolve_bytes(cancel.id,
                               test::frame_of(wire::CancelOutput(wire::CancelOutput::Cancelled{})))
                .first,
            "");

  const test::Bytes answer = running.get();
  EXPECT_EQ(test::run_error(answer), "Query was cancelled");
  EXPECT_EQ(core.resolve_bytes(query.id, answer).first, "");
}

}  // namespace
}  // namespace tarvex
