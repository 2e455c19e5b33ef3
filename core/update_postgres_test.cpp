// One road through the core on the PostgreSQL test server: a table opened by
// link, run, its list of tables loaded, then sorted and paged by editing the
// SQL and running it again, with the application's own catalogue handle and
// the test keyring.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "catalogue/deeplink.h"
#include "core/app_test_support.h"
#include "core/test_support.h"
#include "testing/postgres_support.h"
#include "testing/services.h"

namespace tarvex::app {
namespace {

using namespace test;  // NOLINT: the kinds and the shell stand-in
using wire::Event;

class PostgresRoad : public PostgresCoreTest {
 protected:
  PostgresRoad() : PostgresCoreTest("warehouse") {}

  void SetUp() override {
    PostgresCoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    table = unique_name("tarvex_core_items");
    admin(*postgres_server(),
          "CREATE TABLE " + table +
              " AS SELECT n AS id, 'item ' || n AS label FROM generate_series(1, 150) n");
  }
  void TearDown() override {
    if (!table.empty()) admin(*postgres_server(), "DROP TABLE IF EXISTS " + table);
    PostgresCoreTest::TearDown();
  }

  const wire::QueryScreen& query() { return *model.open_query(); }
  std::string first_id() { return query().result->rows.front().front().text; }

  std::string table;
  Model model;
  Shell shell{model};
};

TEST_F(PostgresRoad, OpenRunSortAndPage) {
  const Kinds R{kRender}, RQ{kRender, kQuery};
  ASSERT_EQ(shell.send(Event::Start{}), (Kinds{kRender, kStartUpdater, kLinkCli}));
  const auto* index = model.screen.get_if<wire::Screen::Index>();
  ASSERT_NE(index, nullptr);
  ASSERT_EQ(index->screen.entries.size(), 1u);
  EXPECT_EQ(index->screen.entries[0].entry().name, "warehouse");

  // Opened by link: the generated query runs at once, the list follows.
  ASSERT_EQ(shell.send(Event::OpenUrl{deeplink::table_url(database, "public", table)}),
            (Kinds{kRender, kQuery, kTables}));
  EXPECT_EQ(shell.last_query().sql, "SELECT * FROM \"public\".\"" + table + "\" LIMIT 100");
  EXPECT_EQ(shell.last_query().dialect, wire::Dialect::Postgres);
  EXPECT_EQ(query().dialect, wire::Dialect::Postgres);
  ASSERT_EQ(shell.perform(kQuery), R);
  ASSERT_TRUE(query().result.has_value()) << query().failure->error;
  EXPECT_EQ(query().result->columns, (std::vector<std::string>{"id", "label"}));
  EXPECT_EQ(query().result->rows.size(), 100u);
  EXPECT_EQ(first_id(), "1");
  EXPECT_EQ(query().table, (wire::DatabaseTable{"public", table}));

  ASSERT_EQ(shell.perform(kTables), R);
  const wire::ViewModel vm = shell.view();
  ASSERT_EQ(vm.breadcrumbs.size(), 2u);
  const wire::Crumb& subject = vm.breadcrumbs.back();
  EXPECT_EQ(subject.entry, (wire::Entry{wire::EntryKind::Table, table, table, "public"}));
  bool listed = false;
  for (const wire::MenuEntry& sibling : subject.siblings) {
    EXPECT_EQ(sibling.entry().schema, "public");
    listed = listed || sibling.entry().id == table;
  }
  EXPECT_TRUE(listed);
  for (const wire::Submenu& submenu : subject.submenus) EXPECT_NE(submenu.name, "public");

  // Sorted by the first column, descending: the edit alone runs nothing.
  ASSERT_EQ(
      shell.send(Event::EditQuery{wire::QueryEdit::SortBy{{0, wire::SortDirection::Descending}}}),
      R);
  EXPECT_EQ(query().run, wire::QueryRun(wire::QueryRun::Saved{shell.last_query().sql}));
  ASSERT_EQ(shell.send(Event::RunQuery{}), RQ);
  // Still the same table, so no fresh list is asked for.
  ASSERT_EQ(shell.perform(kQuery), R);
  EXPECT_EQ(first_id(), "150");
  EXPECT_EQ(query().shape.sort, (wire::ColumnSort{0, wire::SortDirection::Descending}));
  EXPECT_EQ(query().table, (wire::DatabaseTable{"public", table}));

  // The next page holds the last 50 rows.
  ASSERT_EQ(shell.send(Event::EditQuery{wire::QueryEdit::NextPage{}}), R);
  ASSERT_EQ(shell.send(Event::RunQuery{}), RQ);
  ASSERT_EQ(shell.perform(kQuery), R);
  EXPECT_EQ(query().result->rows.size(), 50u);
  EXPECT_EQ(first_id(), "50");
  EXPECT_EQ(query().shape.page, (wire::Page{100, 100}));
  EXPECT_EQ(shell.view().leave_warning, std::nullopt);
  EXPECT_EQ(model.error, std::nullopt);
}

}  // namespace
}  // namespace tarvex::app
