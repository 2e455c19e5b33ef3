// The result table across renders, end to end: a Core over LiveBridge and the
// real libtarvex_core.so with a real SQLite file, the real workspace and
// result table in a shown window. A render that leaves the result alone (a
// keystroke in the editor) must not touch the table's model at all, so the
// selection and the scroll position stay; a new result refreshes the rows
// (or, with other columns, resets the model); a new page starts at its first
// row.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "shell/core.h"
#include "shell/live_bridge.h"
#include "shell/query_view.h"
#include "shell/result_grid.h"
#include "shell/result_table.h"
#include "shell/sql_editor.h"
#include "shell/testing/fake_core_bridge.h"
#include "shell/testing/live_core.h"
#include "shell/testing/qt_test_support.h"
#include "shell/workspace_view.h"
#include "testing/temp_dir.h"

namespace tarvex::shell {
namespace {

using Results = QueryView::Results;

// Every signal by which a model tells its views that rows changed.
struct ModelSignals {
  explicit ModelSignals(QAbstractItemModel* model)
      : reset(model, &QAbstractItemModel::modelReset),
        inserted(model, &QAbstractItemModel::rowsInserted),
        removed(model, &QAbstractItemModel::rowsRemoved),
        changed(model, &QAbstractItemModel::dataChanged),
        layout(model, &QAbstractItemModel::layoutChanged) {}
  int total() const {
    return int(reset.count() + inserted.count() + removed.count() + changed.count() +
               layout.count());
  }

  QSignalSpy reset, inserted, removed, changed, layout;
};

class ResultRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::application();
    ::setenv("XDG_DATA_HOME", (temp.path() / "share").c_str(), 1);
    // 300 rows: far more than the window shows.
    const std::string id = test::saveSqlite(
        temp.path(), temp.path() / "share", "numbers.sqlite",
        "CREATE TABLE t (a INTEGER, b TEXT);"
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300) "
        "INSERT INTO t SELECT x, 'row ' || x FROM n;");
    auto made = Core::create(std::make_unique<LiveBridge>(std::make_shared<CoreFfi>()),
                             std::make_shared<test::FakeServices>(services));
    ASSERT_TRUE(made.has_value());
    core = std::move(*made);
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    workspace = new WorkspaceView(*core);
    layout->addWidget(workspace);
    window->resize(900, 560);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    core->send(wire::Event::Start{});
    ASSERT_TRUE(test::waitFor([&] { return workspace->indexView() != nullptr; }));
    core->send(wire::Event::OpenDatabase{id});
    ASSERT_TRUE(shown(Results::table));
    core->send(wire::Event::NewQuery{});
    ASSERT_TRUE(test::waitFor([&] {
      return query() != nullptr && query()->screen() == *coreScreen() &&
             !query()->screen().editor_hidden;
    }));
  }
  void TearDown() override {
    window.reset();
    core.reset();
  }

  QueryView* query() const { return workspace->queryView(); }
  const wire::QueryScreen* coreScreen() const { return test::queryScreen(*core); }
  ResultTable* table() const { return qobject_cast<ResultTable*>(query()->resultsWidget()); }
  QScrollBar* rowsBar() const { return table()->table()->verticalScrollBar(); }

  // Whether the view shows the core's latest screen, not running, as `results`.
  bool shown(Results results) {
    return test::waitFor([&] {
      return coreScreen() != nullptr && !coreScreen()->run.is<wire::QueryRun::Running>() &&
             query() != nullptr && query()->results() == results &&
             query()->screen() == *coreScreen();
    });
  }
  // Types the SQL into the editor and runs it.
  void run(const std::string& sql) {
    EditorTextView* text = query()->editor()->textView();
    text->setFocus();
    text->selectAll();
    QTest::keyClick(text, Qt::Key_Delete);
    QTest::keyClicks(text, QString::fromStdString(sql));
    ASSERT_TRUE(test::waitFor([&] { return coreScreen()->sql == sql; }));
    core->send(wire::Event::RunQuery{});
    ASSERT_TRUE(shown(Results::table));
  }
  // Selects row `row` and scrolls the rows to `offset` pixels.
  void selectAndScroll(int row, int offset) {
    table()->table()->selectRow(row);
    rowsBar()->setValue(offset);
    ASSERT_EQ(rowsBar()->value(), offset);
  }

  test::TempDir temp;
  std::shared_ptr<test::FakeState> services = std::make_shared<test::FakeState>();
  std::unique_ptr<Core> core;
  std::unique_ptr<QWidget> window;
  WorkspaceView* workspace = nullptr;
};

TEST_F(ResultRenderTest, AKeystrokeLeavesTheTablesModelAlone) {
  run("SELECT a, b FROM t ORDER BY a");
  ResultTable* shownTable = table();
  ASSERT_NE(shownTable, nullptr);
  const auto result = query()->screen().result.shared();
  selectAndScroll(5, 1200);
  ModelSignals seen(shownTable->table()->model());

  // Each keystroke is a render with new SQL and the same result.
  QTest::keyClicks(query()->editor()->textView(), QStringLiteral(" -- more"));
  ASSERT_TRUE(test::waitFor([&] {
    return coreScreen()->sql == "SELECT a, b FROM t ORDER BY a -- more" &&
           query()->screen() == *coreScreen();
  }));
  EXPECT_EQ(table(), shownTable);
  // The shell recognised the result: the very table it held, not a copy.
  EXPECT_EQ(query()->screen().result.shared(), result);
  EXPECT_EQ(seen.total(), 0);
  EXPECT_EQ(rowsBar()->value(), 1200);
  EXPECT_TRUE(shownTable->table()->selectionModel()->isRowSelected(5, {}));
}

TEST_F(ResultRenderTest, ANewResultRefreshesTheRowsOrResetsForOtherColumns) {
  run("SELECT a, b FROM t ORDER BY a");
  ResultTable* shownTable = table();
  selectAndScroll(5, 1200);
  const auto first = query()->screen().result.shared();
  {
    // Run again, the same rows come back: the shell keeps the table it has.
    ModelSignals seen(shownTable->table()->model());
    core->send(wire::Event::ReloadQuery{});
    ASSERT_TRUE(shown(Results::table));
    EXPECT_EQ(query()->screen().result.shared(), first);
    EXPECT_EQ(seen.total(), 0);
  }
  {
    // Other rows of the same columns: refreshed in place.
    ModelSignals seen(shownTable->table()->model());
    run("SELECT a, b FROM t ORDER BY a DESC");
    EXPECT_NE(query()->screen().result.shared(), first);
    EXPECT_EQ(table(), shownTable);
    EXPECT_EQ(seen.reset.count(), 0);
    EXPECT_GT(seen.changed.count(), 0);
    EXPECT_EQ(shownTable->table()->model()->index(0, 0).data().toString(), QStringLiteral("300"));
    EXPECT_EQ(rowsBar()->value(), 1200);
    EXPECT_TRUE(shownTable->table()->selectionModel()->isRowSelected(5, {}));
  }
  {
    ModelSignals seen(shownTable->table()->model());
    run("SELECT b, a, a * 2 AS twice FROM t");
    EXPECT_EQ(table(), shownTable);
    EXPECT_EQ(seen.reset.count(), 1);
    EXPECT_EQ(shownTable->table()->model()->columnCount(), 3);
    EXPECT_EQ(rowsBar()->value(), 0);
  }
}

// The table reads its cells from the result's bytes as the core wrote them:
// each text byte for byte, wherever it sits in its row, beside empty texts,
// nulls and blobs.
TEST_F(ResultRenderTest, EachCellShowsTheTextTheCoreMadeForIt) {
  // Sent as the editor sends it: the keyboard of the test types ASCII only.
  core->send(wire::Event::EditSql{
      "SELECT NULL AS n, '' AS e, x'00ab' AS b, 'NULL' AS t, 'é 日本 🙂' AS u, 1.5 AS r "
      "UNION ALL SELECT 'x', NULL, x'', '', 'a' || char(9) || 'b', -7"});
  core->send(wire::Event::RunQuery{});
  ASSERT_TRUE(shown(Results::table));
  const QAbstractItemModel* model = table()->table()->model();
  ASSERT_EQ(model->rowCount(), 2);
  ASSERT_EQ(model->columnCount(), 6);
  const QString expected[2][6] = {
      {"NULL", "", "X'00AB'", "NULL", QString::fromUtf8("é 日本 🙂"), "1.5"},
      {"x", "NULL", "X''", "", "a\\tb", "-7"},
  };
  const wire::QueryTable& plain = *coreScreen()->result;
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 6; ++column) {
      SCOPED_TRACE(testing::Message() << row << ", " << column);
      const QString text = model->index(row, column).data().toString();
      EXPECT_EQ(text, QString::fromStdString(plain.rows[row][column].text));
      EXPECT_EQ(text, expected[row][column]);
    }
  }
}

TEST_F(ResultRenderTest, TheNextPageStartsAtItsFirstRow) {
  run("SELECT a, b FROM t ORDER BY a LIMIT 100");
  ASSERT_TRUE(coreScreen()->shape.page.has_value());
  selectAndScroll(5, 1200);
  core->send(wire::Event::EditQuery{wire::QueryEdit::NextPage{}});
  core->send(wire::Event::RunQuery{});
  ASSERT_TRUE(test::waitFor([&] {
    return coreScreen()->shape.page && coreScreen()->shape.page->offset == 100 &&
           coreScreen()->result && coreScreen()->result->rows[0][0].text == "101";
  }));
  ASSERT_TRUE(shown(Results::table));
  EXPECT_EQ(table()->table()->model()->index(0, 0).data().toString(), QStringLiteral("101"));
  EXPECT_EQ(rowsBar()->value(), 0);
}

}  // namespace
}  // namespace tarvex::shell
