// Query screens and table lists against a real catalogue: the screens a table,
// a new query and a saved query get, the refusals that keep the shown screen
// (a cycle in the saved groups, a database that is not saved), and the table
// lists read now and in the background.
#include "core/screens.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/deeplink.h"
#include "core/app_test_support.h"
#include "core/index.h"
#include "core/test_support.h"
#include "testing/unreadable_sqlite.h"

namespace tarvex::app {
namespace {

using test::Kinds;
using test::kRender;

// An id that no test saves, so every lookup by it fails with the catalogue's not-found error.
constexpr const char* kUnknownId = "0190c0de-0000-7000-8000-000000000000";

// Every test starts with an empty model and one saved SQLite database filed under the top-level
// group Team.
class ScreensTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    auto group = setup().add_group("Team", std::nullopt);
    ASSERT_TRUE(group.has_value());
    team = group->id;
    // The tables are created b before a, so a list kept in creation order would not match the a,
    // b, v that the tests expect; the view v is listed as well.
    db = saved_sqlite("db",
                      "CREATE TABLE b (x); CREATE TABLE a (y); CREATE VIEW v AS SELECT 1 AS one;");
    // Filing the database under Team puts that group on every trail to it, which the cycle test
    // relies on.
    ASSERT_TRUE(setup().set_database_group(db, team));
  }

  std::string team;
  std::string db;
  Model model;
};

TEST_F(ScreensTest, TableScreenShowsTheGeneratedQueryWithTheEditorHidden) {
  // An empty schema names a table such as SQLite's, which has none.
  auto screen = table_screen(model, db, {std::nullopt, "a"});
  ASSERT_TRUE(screen.has_value()) << screen.error();
  wire::QueryScreen expected;
  expected.database_id = db;
  expected.trail = *trail(model, wire::EntryKind::Database, db);
  expected.dialect = wire::Dialect::Sqlite;
  // The generated query quotes the name and caps the rows at 100.
  expected.sql = "SELECT * FROM \"a\" LIMIT 100";
  expected.shape = shape_of(expected.sql, wire::Dialect::Sqlite);
  expected.table = wire::DatabaseTable{std::nullopt, "a"};
  expected.editor_hidden = true;
  EXPECT_EQ(*screen, expected);
  // The database sits one group deep, under Team.
  EXPECT_EQ(screen->trail.size(), 2u);

  // Empty SQL gives a fresh query screen: it is never run, the editor shows, and no table is tied
  // to it.
  auto fresh = query_screen_for(model, db, "", false);
  ASSERT_TRUE(fresh.has_value()) << fresh.error();
  EXPECT_EQ(fresh->run, wire::QueryRun(wire::QueryRun::Never{}));
  EXPECT_FALSE(fresh->editor_hidden);
  EXPECT_EQ(fresh->table, std::nullopt);
}

TEST_F(ScreensTest, RefusalsKeepTheShownScreen) {
  struct Case {
    const char* label;
    std::string database;
    wire::DatabaseTable table;
    std::string error;
  };
  const Case cases[] = {
      {"a database that is not saved", kUnknownId, {std::nullopt, "a"}, "Saved database not found"},
      {"a name with a quote",
       db,
       {std::nullopt, "a\\\"b"},
       "Tarvex cannot open a table whose name contains quotes, backslashes, or hidden characters"},
      {"a name with an escaped line break",
       db,
       {"public", "a\\nb"},
       "Tarvex cannot open a table whose name contains quotes, backslashes, or hidden characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from the empty screen with no error, so a result left over from the
    // previous case cannot satisfy the checks.
    model.screen = wire::Screen();
    model.error.reset();
    // A refusal is a single step, the render that shows the error.
    EXPECT_EQ(open_table(model, c.database, c.table).steps().size(), 1u);
    EXPECT_EQ(model.error, c.error);
    EXPECT_EQ(model.screen, wire::Screen());
  }
  // show_new_query reports its refusal as false and still sets the error.
  EXPECT_FALSE(show_new_query(model, kUnknownId));
  EXPECT_EQ(model.error, "Saved database not found");
  EXPECT_EQ(model.screen, wire::Screen());
}

TEST_F(ScreensTest, GroupsInACycleRefuseEveryTrailThroughThem) {
  auto inner = setup().add_group("Inner", team);
  ASSERT_TRUE(inner.has_value());
  // Written straight into the metadata database, this makes Inner's parent Team and Team's parent
  // Inner, a loop of two groups.
  metadata("UPDATE database_groups SET parent_id = '" + inner->id + "' WHERE id = '" + team + "'");

  test::Shell shell(model);
  // The opened table runs nothing: the shell is asked only to render.
  EXPECT_EQ(shell.send(wire::Event::OpenUrl{deeplink::table_url(db, std::nullopt, "a")}),
            (Kinds{kRender}));
  EXPECT_EQ(model.error, "Saved groups contain a cycle");
  EXPECT_EQ(model.screen, wire::Screen());
}

TEST_F(ScreensTest, TableListsInTheCataloguesOrder) {
  const std::vector<wire::DatabaseTable> expected{
      {std::nullopt, "a"}, {std::nullopt, "b"}, {std::nullopt, "v"}};
  auto now = tables_now(model, db);
  ASSERT_TRUE(now.has_value()) << now.error();
  EXPECT_EQ(*now, expected);
  // The background read returns the same list, wrapped as Loaded.
  EXPECT_EQ(read_tables(db), wire::TablesOutput(wire::TablesOutput::Loaded{expected}));

  // The expected text comes from the catalogue's own error for the unknown id, so both readers
  // must pass it on unchanged.
  const std::string missing = setup().tables(kUnknownId, QueryTimeout()).error().display();
  EXPECT_EQ(tables_now(model, kUnknownId).error(), missing);
  EXPECT_EQ(read_tables(kUnknownId), wire::TablesOutput(wire::TablesOutput::Failed{missing}));
}

// A file SQLite cannot read is the file's failure, with SQLite's code, in
// the table list read now and in the background alike.
TEST_F(ScreensTest, ATableListOfAFileSqliteCannotReadSaysSo) {
  const test::UnreadableSqlite unreadable;
  for (const test::UnreadableSqlite::File& file : unreadable.files()) {
    // Each unreadable file is saved under its own file name.
    const std::string id = saved_file(file.path.filename().string(), file.path);
    const std::string text =
        std::string("Could not open the SQLite database read-only: SQLite code ") + file.code;
    SCOPED_TRACE(text);
    EXPECT_EQ(read_tables(id), wire::TablesOutput(wire::TablesOutput::Failed{text}));
    EXPECT_EQ(tables_now(model, id).error(), text);
  }
}

TEST_F(ScreensTest, ReadTablesReportsACatalogueThatCannotBeOpened) {
  // XDG_DATA_HOME names a file: no data folder can be made below it.
  const auto file = temp.path() / "file";
  // A regular file where a folder would be needed; the exact error text is not checked, only that
  // it is not empty and that both readers give the same text.
  std::ofstream(file) << "x";
  ::setenv("XDG_DATA_HOME", file.c_str(), 1);
  const wire::TablesOutput output = read_tables(db);
  const auto* failed = output.get_if<wire::TablesOutput::Failed>();
  ASSERT_NE(failed, nullptr);
  EXPECT_FALSE(failed->error.empty());
  EXPECT_EQ(tables_now(model, db).error(), failed->error);
}

}  // namespace
}  // namespace tarvex::app
