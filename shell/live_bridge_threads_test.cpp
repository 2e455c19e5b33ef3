// Core over LiveBridge and the real libtarvex_core.so, end to end: a data
// folder of the test's own, a real SQLite file saved in it, queries run and
// cancelled on background threads. The bridge is wrapped only to see which
// requests are still waiting for their answers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QSignalSpy>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalogue/store.h"
#include "core/threads_test_support.h"
#include "shell/core.h"
#include "shell/live_bridge.h"
#include "shell/testing/fake_core_bridge.h"
#include "shell/testing/live_core.h"
#include "shell/testing/qt_test_support.h"
#include "testing/memory_keychain.h"
#include "testing/sqlite_file.h"
#include "testing/temp_dir.h"

namespace tarvex::shell {
namespace {

constexpr const char* kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

using test::ObservedBridge;

class LiveBridgeThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    test::application();
    ::setenv("XDG_DATA_HOME", (temp.path() / "share").c_str(), 1);
  }

  // A SQLite file made by `sql`, saved in the catalogue; its database id.
  std::string savedSqlite(const std::string& name, const std::string& sql) {
    return test::saveSqlite(temp.path(), temp.path() / "share", name, sql, Environment::Production);
  }

  std::unique_ptr<Core> makeCore() {
    auto core = Core::create(std::make_unique<ObservedBridge>(seen),
                             std::make_shared<test::FakeServices>(services));
    EXPECT_TRUE(core.has_value());
    return core ? std::move(*core) : nullptr;
  }

  // Runs the event loop until every answered request has been resolved.
  bool idle() const {
    return test::waitFor([&] { return seen->waiting.empty(); });
  }

  static const wire::QueryScreen* queryScreen(const Core& core) {
    const auto* query = core.view()->screen.get_if<wire::Screen::Query>();
    return query != nullptr ? &query->screen : nullptr;
  }

  // Starts the core and opens the saved database's query screen.
  std::unique_ptr<Core> openQuery(const std::string& database) {
    auto core = makeCore();
    core->send(wire::Event::Start{});
    EXPECT_TRUE(idle());
    core->send(wire::Event::OpenDatabase{database});
    EXPECT_TRUE(idle());
    EXPECT_NE(queryScreen(*core), nullptr);
    return core;
  }

  test::TempDir temp;
  std::shared_ptr<ObservedBridge::Seen> seen = std::make_shared<ObservedBridge::Seen>();
  std::shared_ptr<test::FakeState> services = std::make_shared<test::FakeState>();
};

TEST_F(LiveBridgeThreads, StartShowsTheIndexAndAnswersTheUpdaterAndTheLink) {
  savedSqlite("shop.sqlite", "CREATE TABLE t (a)");
  struct Case {
    bool updaterStarts;
    wire::CliLink link;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {true, wire::CliLink::NotInApplications{}, std::nullopt},
      {false, wire::CliLink::Failed{"no room"}, "Could not install the tarvex command: no room"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.updaterStarts);
    services->updaterStarts = c.updaterStarts;
    services->link = c.link;
    services->log.clear();
    auto core = makeCore();
    QSignalSpy changed(core.get(), &Core::viewChanged);
    ASSERT_TRUE(core->update(wire::Event::Start{}).has_value());
    // The render and the updater's answer are performed at once; the render
    // that follows a missing updater brings nothing new.
    EXPECT_EQ(changed.count(), c.updaterStarts ? 2 : 1);
    EXPECT_EQ(core->view()->can_check_for_updates, c.updaterStarts);
    ASSERT_TRUE(idle());
    EXPECT_EQ(services->lines(), (std::vector<std::string>{"startUpdater", "linkCli"}));

    const wire::ViewModel& view = *core->view();
    EXPECT_EQ(view.app_name, "Tarvex");
    EXPECT_EQ(view.error, c.error);
    const auto* index = view.screen.get_if<wire::Screen::Index>();
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->screen.entries.size(), 1u);
    EXPECT_EQ(index->screen.entries[0].entry().name, "shop.sqlite");
  }
}

TEST_F(LiveBridgeThreads, RunsAQueryInTheBackground) {
  const std::string database = savedSqlite(
      "shop.sqlite", "CREATE TABLE t (a, b); INSERT INTO t VALUES (1, 'x'), (2, NULL), (3, 'z')");
  auto core = openQuery(database);
  core->send(wire::Event::EditSql{"SELECT a, b FROM t WHERE a < 3 ORDER BY a"});
  core->send(wire::Event::RunQuery{});
  ASSERT_NE(queryScreen(*core), nullptr);
  EXPECT_TRUE(queryScreen(*core)->run.is<wire::QueryRun::Running>());

  ASSERT_TRUE(test::waitFor([&] {
    const auto* screen = queryScreen(*core);
    return screen != nullptr && screen->run.is<wire::QueryRun::Saved>();
  }));
  const wire::QueryScreen& screen = *queryScreen(*core);
  EXPECT_FALSE(screen.failure.has_value());
  ASSERT_TRUE(screen.result.has_value());
  EXPECT_EQ(screen.result->columns, (std::vector<std::string>{"a", "b"}));
  using Cell = wire::TableCell;
  const std::vector<std::vector<Cell>> rows = {
      {Cell{"1", wire::CellKind::Number}, Cell{"x", wire::CellKind::Other}},
      {Cell{"2", wire::CellKind::Number}, Cell{"NULL", wire::CellKind::Null}},
  };
  EXPECT_EQ(screen.result->rows, rows);
  EXPECT_TRUE(idle());
}

TEST_F(LiveBridgeThreads, CancelsALongQuery) {
  const std::string database = savedSqlite("slow.sqlite", "CREATE TABLE t (a)");
  auto core = openQuery(database);
  const int begun = seen->queriesBegun;
  core->send(wire::Event::EditSql{kEndless});
  core->send(wire::Event::RunQuery{});
  ASSERT_TRUE(test::waitFor([&] { return seen->queriesBegun > begun; }));
  ASSERT_TRUE(queryScreen(*core)->run.is<wire::QueryRun::Running>());
  EXPECT_EQ(core->view()->leave_warning, wire::LeaveWarning::RunningQuery);

  core->send(wire::Event::CancelQuery{});
  // The core lets go of the run at once; the stopped query's late answer and
  // the cancel's are both resolved in the background.
  EXPECT_FALSE(queryScreen(*core)->run.is<wire::QueryRun::Running>());
  ASSERT_TRUE(idle());
  const wire::QueryScreen& screen = *queryScreen(*core);
  EXPECT_FALSE(screen.run.is<wire::QueryRun::Running>());
  EXPECT_EQ(screen.sql, kEndless);
}

}  // namespace
}  // namespace tarvex::shell
