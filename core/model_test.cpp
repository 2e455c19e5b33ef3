// The model: its start values, the store opened lazily and kept (and opened
// again after a failed opening), the table-list request and the remembered
// column widths.
#include "core/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/test_support.h"

namespace tarvex::app {
namespace {

namespace fs = std::filesystem;

class ModelTest : public test::CoreTest {
 protected:
  // Puts a regular file where the data folder belongs, so no store can open
  // there (whoever runs the test, root included).
  void block_data_dir() {
    fs::create_directories(data_dir().parent_path());
    std::ofstream(data_dir()) << "not a folder";
  }
};

TEST_F(ModelTest, StartsOnTheEmptyIndexScreen) {
  const Model model;
  EXPECT_EQ(model.error, std::nullopt);
  ASSERT_TRUE(model.screen.is<wire::Screen::Index>());
  EXPECT_TRUE(model.screen.get_if<wire::Screen::Index>()->screen.entries.empty());
  EXPECT_TRUE(model.tables.empty());
  EXPECT_EQ(model.focus_search, 0u);
  EXPECT_EQ(model.updater, Updater::Idle);
  EXPECT_EQ(model.open_query(), nullptr);
  EXPECT_FALSE(fs::exists(data_dir())) << "nothing is opened before the first use";
}

TEST_F(ModelTest, StoreOpensAgainAfterAFailedOpeningAndIsThenKept) {
  Model model;
  block_data_dir();
  auto failed = model.store();
  ASSERT_FALSE(failed.has_value());
  EXPECT_FALSE(failed.error().message().empty());
  EXPECT_FALSE(model.store().has_value()) << "still blocked";

  fs::remove(data_dir());
  auto opened = model.store();
  ASSERT_TRUE(opened.has_value()) << opened.error().display();
  EXPECT_TRUE(fs::is_regular_file(data_dir() / "tarvex.sqlite"));

  // Kept: blocking the folder again changes nothing for this model.
  fs::rename(data_dir(), temp.path() / "moved");
  block_data_dir();
  auto kept = model.store();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*kept, *opened);
}

TEST_F(ModelTest, LoadTablesAsksForTheDatabaseAndAnswersWithTablesLoaded) {
  CoreCommand command = load_tables("db-1");
  ASSERT_EQ(command.steps().size(), 1u);
  const auto& step = command.steps()[0];
  EXPECT_EQ(step.effect, wire::Effect(wire::Effect::Tables{wire::TablesOperation{"db-1"}}));
  ASSERT_TRUE(step.then);
  const wire::TablesOutput output =
      wire::TablesOutput::Loaded{{wire::DatabaseTable{std::nullopt, "users"}}};
  EXPECT_EQ(step.then(Answer(output)), wire::Event(wire::Event::TablesLoaded{"db-1", output}));
}

TEST_F(ModelTest, WidthsAreRememberedPerDatabaseAndLayout) {
  const std::string id = saved_sqlite("a.sqlite", "CREATE TABLE t (a, b)");
  Model model;
  const std::vector<std::string> columns{"a", "b"};
  EXPECT_TRUE(saved_widths(model, id, columns).empty());

  ASSERT_TRUE(remember_width(model, id, columns, {1, 120}).has_value());
  ASSERT_TRUE(remember_width(model, id, columns, {0, 80}).has_value());
  ASSERT_TRUE(remember_width(model, id, columns, {1, 150}).has_value());
  auto widths = saved_widths(model, id, columns);
  std::ranges::sort(widths, {}, &wire::ColumnWidth::column);
  EXPECT_EQ(widths, (std::vector<wire::ColumnWidth>{{0, 80}, {1, 150}}));
  EXPECT_TRUE(saved_widths(model, id, std::vector<std::string>{"a"}).empty()) << "another layout";

  // The catalogue refuses a width of 0 and a database that is not saved.
  EXPECT_FALSE(remember_width(model, id, columns, {0, 0}).has_value());
  EXPECT_FALSE(remember_width(model, "not-saved", columns, {0, 10}).has_value());
}

TEST_F(ModelTest, UnreadableWidthsAreAnEmptyListAndAFailedStoreIsAnError) {
  const std::string id = saved_sqlite("a.sqlite", "CREATE TABLE t (a)");
  const std::vector<std::string> columns{"a"};
  {
    Model model;
    ASSERT_TRUE(remember_width(model, id, columns, {0, 60}).has_value());
    metadata("DROP TABLE column_widths");
    EXPECT_TRUE(saved_widths(model, id, columns).empty());
  }
  setup_store.reset();
  fs::remove_all(data_dir());
  block_data_dir();
  Model model;
  EXPECT_TRUE(saved_widths(model, id, columns).empty());
  EXPECT_FALSE(remember_width(model, id, columns, {0, 60}).has_value());
}

}  // namespace
}  // namespace tarvex::app
