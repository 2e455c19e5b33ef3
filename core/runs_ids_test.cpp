// The run ids of a fresh process: the first is 1 and a refused start uses
// one too. A program of its own, so that no other test has drawn an id.
#include <gtest/gtest.h>

#include "core/runs.h"
#include "core/test_support.h"

namespace tarvex::app {
namespace {

class RunIdsTest : public test::CoreTest {};

TEST_F(RunIdsTest, FirstIdIsOneAndARefusedStartUsesAnId) {
  Model model;
  start_run(model, "SELECT 1", true);  // refused: no query is open
  EXPECT_EQ(model.error, "No query is open");

  show_query(model, "db");
  CoreCommand started = start_run(model, "SELECT 1", true);
  ASSERT_EQ(started.steps().size(), 2u);
  const auto* query = started.steps()[1].effect.get_if<wire::Effect::Query>();
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->operation.run_id, 2u);
  EXPECT_EQ(model.open_query()->run, wire::QueryRun(wire::QueryRun::Running{2, "SELECT 1", {}}));
  EXPECT_EQ(next_run_id(), 3u);
}

}  // namespace
}  // namespace tarvex::app
