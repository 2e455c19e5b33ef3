// The workspace end to end: a Core over LiveBridge and the real
// libtarvex_core.so, a data folder of the test's own with a real SQLite file
// saved in it, driven through the widgets with real mouse and key events. A
// scripted bridge only where the real core cannot be made to produce an
// ordering (leaving the query screen for the index and coming back, several
// view changes in one turn).
#include "shell/workspace_view.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "shell/action_button.h"
#include "shell/app_colors.h"
#include "shell/core.h"
#include "shell/error_view.h"
#include "shell/index_view.h"
#include "shell/live_bridge.h"
#include "shell/query_failure_view.h"
#include "shell/query_view.h"
#include "shell/resize_cursor_area.h"
#include "shell/result_grid.h"
#include "shell/result_table.h"
#include "shell/sql_editor.h"
#include "shell/testing/fake_core_bridge.h"
#include "shell/testing/live_core.h"
#include "shell/testing/qt_test_support.h"
#include "testing/temp_dir.h"

namespace tarvex::shell {
namespace {

using Content = WorkspaceView::Content;
using Results = QueryView::Results;

// A recursive query with no stopping condition: it runs until cancelled, which holds the core in
// its running state for as long as a test needs.
constexpr const char* kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

class WorkspaceViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::application();
    ::setenv("XDG_DATA_HOME", (temp.path() / "share").c_str(), 1);
  }
  void TearDown() override {
    // The window, and with it the workspace and its views, goes before the core that those views
    // were given.
    window.reset();
    core.reset();
  }

  // The workspace over `made`, shown in a window of its own.
  void showWorkspace(std::unique_ptr<Core> made, QSize size = {900, 560}) {
    ASSERT_NE(made, nullptr);
    core = std::move(made);
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Made without a parent; addWidget then reparents it to the window, which owns it, so the
    // fixture keeps only a plain pointer.
    workspace = new WorkspaceView(*core);
    layout->addWidget(workspace);
    window->resize(size);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // Starts the real core in a shown workspace: the index.
  void startLive() {
    auto made = Core::create(std::make_unique<LiveBridge>(std::make_shared<CoreFfi>()),
                             std::make_shared<test::FakeServices>(services));
    // Creating the core can fail, so the result is checked before it is shown.
    ASSERT_TRUE(made.has_value());
    showWorkspace(std::move(*made));
    core->send(wire::Event::Start{});
    // The Start event makes the real core show the index, which appears only once the refresh has
    // run.
    ASSERT_TRUE(test::waitFor([&] { return workspace->indexView() != nullptr; }));
  }

  // Starts the real core, opens a shop database (which shows its first table,
  // with the editor hidden) and then a new query on it.
  void openShop() {
    // The returned id is what the core later opens with OpenDatabase.
    const std::string id =
        test::saveSqlite(temp.path(), temp.path() / "share", "shop.sqlite",
                         "CREATE TABLE t (a INTEGER, b TEXT);"
                         "INSERT INTO t VALUES (1, 'pear'), (2, 'apple'), (3, 'fig');");
    startLive();
    ASSERT_TRUE(test::waitFor([&] { return workspace->indexView()->browse() != nullptr; }));
    test::saveScreenshot(workspace, "workspace-index");
    core->send(wire::Event::OpenDatabase{id});
    // Opening shows the first table's rows with the editor hidden; NewQuery then brings the editor
    // back for typing.
    ASSERT_TRUE(ranTo(Results::table));
    EXPECT_TRUE(query()->screen().editor_hidden);
    core->send(wire::Event::NewQuery{});
    ASSERT_TRUE(test::waitFor(
        [&] { return query()->screen() == *coreScreen() && !query()->screen().editor_hidden; }));
  }

  QueryView* query() const { return workspace->queryView(); }
  const wire::QueryScreen* coreScreen() const { return test::queryScreen(*core); }

  // Replaces the editor's text by typing `sql`, as the user does.
  void type(const std::string& sql) {
    ASSERT_TRUE(query()->editor()->isVisible());
    EditorTextView* text = query()->editor()->textView();
    text->setFocus();
    // Select all and Delete clear the old text, and the new text goes in as key clicks, so the
    // editor sends the same edits a user's typing would.
    text->selectAll();
    QTest::keyClick(text, Qt::Key_Delete);
    QTest::keyClicks(text, QString::fromStdString(sql));
  }
  bool ranTo(Results results) {
    // Done means the core is on a query screen that is not running, the view shows `results`, and
    // the view's screen equals the core's, so a stale render cannot pass.
    return test::waitFor([&] {
      return coreScreen() != nullptr && !coreScreen()->run.is<wire::QueryRun::Running>() &&
             query() != nullptr && query()->results() == results &&
             query()->screen() == *coreScreen();
    });
  }
  void clickHeading(int column) {
    auto* table = qobject_cast<ResultTable*>(query()->resultsWidget());
    ASSERT_NE(table, nullptr);
    SortingHeaderView* header = table->header();
    // The middle of the section in viewport coordinates, which allows for a scrolled header.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  }
  void drag(QWidget* handle, int dy) {
    // Pressing at the handle's centre and releasing `dy` pixels lower (higher when negative) moves
    // it by exactly `dy`.
    const QPoint start = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QTest::mouseMove(handle, start + QPoint(0, dy));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(0, dy));
  }
  int sectionHeight() const {
    // A hidden section counts as zero height.
    return query()->sqlSection()->isVisible() ? query()->sqlSection()->height() : 0;
  }

  test::TempDir temp;
  std::shared_ptr<test::FakeState> services = std::make_shared<test::FakeState>();
  std::unique_ptr<Core> core;
  std::unique_ptr<QWidget> window;
  WorkspaceView* workspace = nullptr;
};

TEST_F(WorkspaceViewTest, RunsASortsItByAHeadingAndShowsAFailure) {
  openShop();
  EXPECT_EQ(query()->results(), Results::placeholder);
  test::saveScreenshot(workspace, "query-view-placeholder");

  const std::string sql = "SELECT a, b FROM t ORDER BY a";
  type(sql);
  // The typed text has to reach the core's SQL before Run is clicked, so that the run uses it.
  ASSERT_TRUE(test::waitFor([&] { return coreScreen()->sql == sql; }));

  QTest::mouseClick(query()->runButton(), Qt::LeftButton);
  ASSERT_TRUE(ranTo(Results::table));
  ASSERT_TRUE(coreScreen()->result.has_value());
  EXPECT_EQ(coreScreen()->result->rows.size(), 3U);
  // ORDER BY a puts the row (1, 'pear') first.
  EXPECT_EQ(coreScreen()->result->rows[0][1].text, "pear");
  const QImage image = test::saveScreenshot(workspace, "query-view-result").image;
  // Both lines are slate100: the divider under the section, and the line
  // between the editor and its footer.
  EXPECT_EQ(test::pixelAt(image, {450, 200}), AppColors::kSlate100);
  // The footer is the run button's parent: one pixel above it is the line, one pixel below is the
  // footer's white.
  const int footerTop = query()->runButton()->parentWidget()->y();
  EXPECT_EQ(test::pixelAt(image, {450, footerTop - 1}), AppColors::kSlate100);
  EXPECT_EQ(test::pixelAt(image, {450, footerTop + 1}), QColor(Qt::white));

  // The core rewrites the SQL to sort by the heading's column and runs it.
  clickHeading(1);
  ASSERT_TRUE(test::waitFor([&] { return coreScreen()->sql != sql; }));
  ASSERT_TRUE(ranTo(Results::table));
  EXPECT_EQ(coreScreen()->shape.sort, (wire::ColumnSort{1, wire::SortDirection::Ascending}));
  // Sorting by column 1 (b) ascending orders apple, fig, pear, so apple now comes first.
  EXPECT_EQ(coreScreen()->result->rows[0][1].text, "apple");
  // The editor shows the rewritten SQL, not the text that was typed.
  EXPECT_EQ(query()->editor()->textView()->wholeText().toStdString(), coreScreen()->sql);
  auto* table = qobject_cast<ResultTable*>(query()->resultsWidget());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->sort(), coreScreen()->shape.sort);

  // t has no column named nope, so the run fails and the results area shows the failure.
  type("SELECT nope FROM t");
  QTest::mouseClick(query()->runButton(), Qt::LeftButton);
  ASSERT_TRUE(ranTo(Results::failure));
  auto* failure = qobject_cast<QueryFailureView*>(query()->resultsWidget());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->failure(), *coreScreen()->failure);
  test::saveScreenshot(workspace, "query-view-failure");
}

TEST_F(WorkspaceViewTest, AResizedColumnIsRememberedByTheCoreAndKeptAcrossRuns) {
  openShop();
  type("SELECT a, b FROM t");
  QTest::mouseClick(query()->runButton(), Qt::LeftButton);
  ASSERT_TRUE(ranTo(Results::table));
  auto* table = qobject_cast<ResultTable*>(query()->resultsWidget());
  ASSERT_NE(table, nullptr);
  table->header()->resizeSection(1, 150);
  // Reported once settled; the core shows it with its next view.
  ASSERT_TRUE(test::waitFor([&] { return table->settlingColumns().empty(); }));
  EXPECT_EQ(table->widths(), (ResultTable::Widths{{1, 150}}));

  QTest::mouseClick(query()->runButton(), Qt::LeftButton);
  ASSERT_TRUE(ranTo(Results::table));
  EXPECT_EQ(coreScreen()->column_widths, (std::vector<wire::ColumnWidth>{{1, 150}}));
  // The rerun keeps the same ResultTable, and the width comes back from the core as 150.
  EXPECT_EQ(query()->resultsWidget(), table);
  EXPECT_EQ(table->header()->sectionSize(1), 150);
}

TEST_F(WorkspaceViewTest, WhileRunningTheButtonIsOffAndHeadingsDoNotSort) {
  openShop();
  type("SELECT a, b FROM t");
  QTest::mouseClick(query()->runButton(), Qt::LeftButton);
  ASSERT_TRUE(ranTo(Results::table));

  type(kEndless);
  QTest::mouseClick(query()->runButton(), Qt::LeftButton);
  // The run has to be seen in progress, with the button disabled, before the heading is clicked.
  ASSERT_TRUE(test::waitFor([&] {
    return query()->screen().run.is<wire::QueryRun::Running>() &&
           !query()->runButton()->isEnabled();
  }));
  test::saveScreenshot(workspace, "query-view-running");
  // The last result stays shown while the next run is going.
  ASSERT_EQ(query()->results(), Results::table);
  const std::string before = coreScreen()->sql;
  // A heading click while running leaves the SQL and the run as they were; processEvents gives any
  // queued reaction its chance to show.
  clickHeading(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(coreScreen()->sql, before);
  EXPECT_TRUE(coreScreen()->run.is<wire::QueryRun::Running>());

  // Cancelling ends the endless run, after which the button is enabled again.
  core->send(wire::Event::CancelQuery{});
  ASSERT_TRUE(test::waitFor([&] {
    return !coreScreen()->run.is<wire::QueryRun::Running>() && query()->runButton()->isEnabled();
  }));
}

TEST_F(WorkspaceViewTest, TheLinesSetTheEditorsHeightWithinItsBoundsAndHidingKeepsIt) {
  openShop();
  // Bounds seen below: from 200, +100 gives 300; +1000 stops at 560 - 120 = 440; -2000 stops at
  // 120; +130 then gives 250.
  ASSERT_EQ(workspace->height(), 560);
  EXPECT_EQ(sectionHeight(), 200);
  drag(query()->dividerHandle(), 100);
  EXPECT_EQ(sectionHeight(), 300);
  drag(query()->editorHandle(), 1000);
  EXPECT_EQ(sectionHeight(), 560 - 120);
  drag(query()->dividerHandle(), -2000);
  EXPECT_EQ(sectionHeight(), 120);
  drag(query()->dividerHandle(), 130);
  EXPECT_EQ(sectionHeight(), 250);

  type("SELECT a, b FROM t");
  QTest::mouseClick(query()->runButton(), Qt::LeftButton);
  ASSERT_TRUE(ranTo(Results::table));
  core->send(wire::Event::ToggleEditor{});
  ASSERT_TRUE(test::waitFor([&] { return query()->screen().editor_hidden; }));
  // The hidden editor leaves the results the whole 900 by 560 area; showing it again brings back
  // 250 and the typed text.
  EXPECT_EQ(sectionHeight(), 0);
  EXPECT_FALSE(query()->runButton()->isVisible());
  EXPECT_EQ(query()->resultsWidget()->geometry(), QRect(0, 0, 900, 560));
  test::saveScreenshot(workspace, "query-view-editor-hidden");

  core->send(wire::Event::ToggleEditor{});
  ASSERT_TRUE(test::waitFor([&] { return !query()->screen().editor_hidden; }));
  EXPECT_EQ(sectionHeight(), 250);
  EXPECT_EQ(query()->editor()->textView()->wholeText(), "SELECT a, b FROM t");
}

TEST_F(WorkspaceViewTest, TheCoresErrorOnTheQueryScreenShowsInTheResultsArea) {
  openShop();
  // A link that does not parse: the core keeps the screen and reports it.
  core->send(wire::Event::OpenUrl{"tarvex://nothing-here"});
  // The core stays on the query screen, and the error shows in the results area, not over the
  // whole workspace.
  ASSERT_TRUE(test::waitFor([&] { return query()->results() == Results::error; }));
  auto* error = qobject_cast<ErrorView*>(query()->resultsWidget());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->message().toStdString(), *core->view()->error);
  test::saveScreenshot(workspace, "query-view-error");
}

TEST_F(WorkspaceViewTest, TheIndexScreensErrorIsShownInPlaceOfTheIndex) {
  startLive();
  // With no database saved, the index shows its empty part.
  EXPECT_NE(workspace->indexView()->empty(), nullptr);
  test::saveScreenshot(workspace, "workspace-index-welcome");

  core->send(wire::Event::OpenUrl{"tarvex://nothing-here"});
  // On the index, the same error replaces the whole content with an ErrorView.
  ASSERT_TRUE(test::waitFor([&] { return workspace->content() == Content::error; }));
  ASSERT_TRUE(core->view()->error.has_value());
  auto* error = qobject_cast<ErrorView*>(workspace->contentWidget());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->message().toStdString(), *core->view()->error);
  test::saveScreenshot(workspace, "workspace-error");
}

// Every event renders. g++ 12 takes the effect variant's other cases for
// uninitialised in this copy (a false alarm).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Each event's answer is a single Render request, so every event sent makes the core show whatever
// state->view holds.
wire::RequestList renderOnly() { return {test::request(1, wire::Effect::Render{})}; }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Scripted: the view model the next event renders.
class ScriptedWorkspaceTest : public WorkspaceViewTest {
 protected:
  void SetUp() override {
    WorkspaceViewTest::SetUp();
    // The scripted core starts on the index with no error.
    state->view = index(std::nullopt);
    state->eventAnswer = renderOnly();
    showWorkspace(test::fakeCore(state));
  }

  static wire::ViewModel index(std::optional<std::string> error) {
    wire::ViewModel view = test::viewModel(0);
    view.screen = wire::Screen::Index{};
    view.error = std::move(error);
    return view;
  }
  static wire::ViewModel queryOn(std::string sql, std::optional<std::string> error) {
    wire::ViewModel view = test::viewModel(0);
    wire::QueryScreen screen;
    screen.database_id = "db";
    screen.sql = std::move(sql);
    view.screen = wire::Screen::Query{std::move(screen)};
    view.error = std::move(error);
    return view;
  }
  // The next event renders `view`.
  void render(wire::ViewModel view) {
    {
      std::lock_guard lock(state->mutex);
      // The view is swapped under the fake state's mutex before the event that renders it is sent.
      state->view = std::move(view);
    }
    // RunQuery only triggers the render; any event would do, since each one renders.
    core->send(wire::Event::RunQuery{});
  }
  bool settled() {
    // Processing events runs the posted refresh; sending DeferredDelete then runs the deleteLater
    // of replaced widgets, so QPointers to them turn null. Returning true lets it stand in a
    // condition.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
  }

  std::shared_ptr<test::FakeState> state = std::make_shared<test::FakeState>();
};

TEST_F(ScriptedWorkspaceTest, RefreshesOnceAfterTheCoresTurnWithTheLatestView) {
  EXPECT_EQ(workspace->content(), Content::index);
  // Three renders in one turn: query, then an index with an error, then another query.
  render(queryOn("SELECT 1", std::nullopt));
  render(index("gone"));
  render(queryOn("SELECT 2", std::nullopt));
  // Nothing changes inside the core's processing.
  EXPECT_EQ(workspace->content(), Content::index);
  QPointer<QWidget> before = workspace->contentWidget();
  settled();
  ASSERT_NE(query(), nullptr);
  EXPECT_EQ(query()->screen().sql, "SELECT 2");
  EXPECT_EQ(query()->editor()->textView()->wholeText(), "SELECT 2");
  // The index widget that was shown before has been deleted, and only the last view, SELECT 2, is
  // shown.
  EXPECT_TRUE(before.isNull());
}

TEST_F(ScriptedWorkspaceTest, KeepsTheQueryViewAcrossQueriesAndStartsAfreshAfterTheIndex) {
  render(queryOn("SELECT 1", std::nullopt));
  settled();
  QPointer<QueryView> first = query();
  ASSERT_NE(first, nullptr);
  drag(first->dividerHandle(), 50);
  // The divider starts at 200, so a 50-pixel drag gives an editor height of 250.
  ASSERT_EQ(first->editorHeight(), 250);

  // Another query, and the core's error on it: the same view and height.
  render(queryOn("SELECT 2", "shown below"));
  settled();
  EXPECT_EQ(query(), first);
  EXPECT_EQ(first->editorHeight(), 250);
  // The core's error on the query screen shows in the results area of the same view.
  EXPECT_EQ(first->results(), Results::error);

  // An empty error text still shows the message in place of the index.
  render(index(""));
  settled();
  EXPECT_EQ(workspace->content(), Content::error);
  // Leaving the query screen deleted the query view and everything it held.
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(qobject_cast<ErrorView*>(workspace->contentWidget())->message(), "");

  render(index(std::nullopt));
  settled();
  EXPECT_EQ(workspace->content(), Content::index);

  render(queryOn("SELECT 3", std::nullopt));
  settled();
  ASSERT_NE(query(), nullptr);
  // A query view made anew starts at the initial editor height, which gives a 200-pixel section.
  EXPECT_EQ(query()->editorHeight(), QueryView::kInitialEditorHeight);
  EXPECT_EQ(sectionHeight(), 200);
}

}  // namespace
}  // namespace tarvex::shell
