// The root view over a real Core, LiveBridge and libtarvex_core.so, with a
// SQLite file saved in a data folder of the test's own: the title bar's
// content, run slot and paging buttons on each screen and run, the events
// their clicks send, and the leave alert's choices.
#include "shell/content_view.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "shell/breadcrumbs.h"
#include "shell/search_field.h"
#include "shell/testing/fake_core_bridge.h"
#include "shell/testing/live_core.h"
#include "shell/testing/qt_test_support.h"
#include "shell/title_bar.h"
#include "shell/title_bar_icon_button.h"
#include "shell/tooltip_view.h"
#include "shell/window_operations.h"
#include "testing/temp_dir.h"

namespace tarvex::shell {
namespace {

// A recursive CTE with no stopping condition, so the count never finishes and the run lasts until
// it is cancelled.
constexpr const char* kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

// Window operations that do nothing, so the title bar's window buttons have something to call in
// tests.
class NoWindowOperations final : public WindowOperations {
 public:
  void minimise() override {}
  void toggleMaximised() override {}
  void close() override {}
  bool startSystemMove() override { return false; }
  QPoint position() override { return {}; }
  void moveTo(QPoint) override {}
  DoubleClickAction doubleClickAction() override { return DoubleClickAction::none; }
};

class ContentViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::application();
    ::setenv("XDG_DATA_HOME", (temp.path() / "share").c_str(), 1);
  }
  void TearDown() override {
    // The window goes first: it owns the view, which holds a reference to the core and must not
    // outlive it.
    window.reset();
    core.reset();
  }

  std::string saveShop() {
    // Three rows, so a two-row page leaves one more page; the returned string is the id passed to
    // OpenDatabase.
    return test::saveSqlite(temp.path(), temp.path() / "share", "shop.sqlite",
                            "CREATE TABLE items (id INTEGER, name TEXT);"
                            "INSERT INTO items VALUES (1, 'pen'), (2, 'ink'), (3, 'nib');");
  }

  // Starts the core and shows the root view in a window of its own.
  void start() {
    // ObservedBridge records every event and answer in seen; the services are fakes sharing the
    // services state.
    auto made = Core::create(std::make_unique<test::ObservedBridge>(seen),
                             std::make_shared<test::FakeServices>(services));
    ASSERT_TRUE(made.has_value());
    core = std::move(*made);
    window = std::make_unique<QWidget>();
    window->resize(1100, 700);
    // The view is a child of the window, so resetting the window deletes it.
    view = new ContentView(*core, std::make_unique<NoWindowOperations>(), window.get());
    view->resize(1100, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Start is sent only after the window is exposed, so the first screens are drawn into a real
    // window.
    send(wire::Event::Start{});
  }

  // Sends `event` and runs the event loop until every answer has come back
  // and the view has shown the last view model.
  void send(const wire::Event& event) {
    core->send(event);
    settle();
  }
  void settle() {
    // Waits until no answer is outstanding, then processes events so the queued refresh shows the
    // last model.
    ASSERT_TRUE(test::waitFor([&] { return seen->waiting.empty(); }));
    QCoreApplication::processEvents();
  }
  void runSql(const std::string& sql) {
    send(wire::Event::EditSql{sql});
    send(wire::Event::RunQuery{});
  }
  // Starts a query that runs until cancelled; returns once the view shows it.
  void runEndless() {
    send(wire::Event::EditSql{kEndless});
    // Sent directly, since settle would wait forever for a run that never ends; the wait is only
    // for the run to begin.
    core->send(wire::Event::RunQuery{});
    ASSERT_TRUE(test::waitFor([&] { return seen->queriesBegun > 0; }));
    QCoreApplication::processEvents();
  }
  // Cancels the running query and waits for its end.
  void cancelEndless() {
    core->send(wire::Event::CancelQuery{});
    settle();
  }
  const wire::QueryScreen& query() {
    // When there is no query screen the EXPECT records the failure, and callers get an empty
    // screen instead of a null.
    static const wire::QueryScreen none;
    const wire::QueryScreen* screen = test::queryScreen(*core);
    EXPECT_NE(screen, nullptr);
    return screen != nullptr ? *screen : none;
  }
  bool running() { return query().run.is<wire::QueryRun::Running>(); }

  // Clicks `button`; then, unless a query is left running, waits as send does.
  void click(QAbstractButton* button, bool wait = true) {
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    if (wait) {
      settle();
    } else {
      QCoreApplication::processEvents();
    }
  }
  // The alert's button with `text`.
  QPushButton* alertButton(const QString& text) {
    // Null when no alert is up or neither button has the text.
    if (LeaveAlert* alert = view->leaveAlert()) {
      for (QPushButton* button : {alert->leaveButton(), alert->stayButton()}) {
        if (button->text() == text) return button;
      }
    }
    return nullptr;
  }

  test::TempDir temp;
  std::shared_ptr<test::ObservedBridge::Seen> seen = std::make_shared<test::ObservedBridge::Seen>();
  std::shared_ptr<test::FakeState> services = std::make_shared<test::FakeState>();
  std::unique_ptr<Core> core;
  std::unique_ptr<QWidget> window;
  ContentView* view = nullptr;
};

// On the index there is no trail, no run and no page, so the plain title shows and all three
// buttons are disabled.
TEST_F(ContentViewTest, TheIndexShowsTheTitleAndDisabledButtons) {
  start();
  ASSERT_TRUE(core->view()->breadcrumbs.empty());
  auto* title = qobject_cast<TitleText*>(view->titleBar()->content());
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Tarvex");
  EXPECT_EQ(view->breadcrumbs(), nullptr);
  ASSERT_NE(qobject_cast<ReloadButton*>(view->runButton()), nullptr);
  EXPECT_FALSE(view->runButton()->isEnabled());
  EXPECT_FALSE(view->previousPageButton()->isEnabled());
  EXPECT_FALSE(view->nextPageButton()->isEnabled());
  EXPECT_TRUE(view->titleBar()->isCenterShown());
  // The bands: the title bar at the top edge, 48 px high.
  EXPECT_EQ(view->titleBar()->geometry(), QRect(0, 0, 1100, 48));
  test::saveScreenshot(view, "content-view-index");
}

TEST_F(ContentViewTest, TheRunSlotFollowsTheRun) {
  // A database without tables opens on a query that has never run.
  const std::string empty = test::saveSqlite(temp.path(), temp.path() / "share", "empty.sqlite",
                                             "PRAGMA user_version = 1");
  const std::string shop = saveShop();
  start();
  // An empty database's query has never run, so the reload button is there but disabled.
  send(wire::Event::OpenDatabase{empty});
  ASSERT_TRUE(query().run.is<wire::QueryRun::Never>());
  ASSERT_NE(view->breadcrumbs(), nullptr);
  EXPECT_EQ(view->breadcrumbs()->crumbs(), core->view()->breadcrumbs);
  EXPECT_NE(qobject_cast<ReloadButton*>(view->runButton()), nullptr);
  EXPECT_FALSE(view->runButton()->isEnabled());

  // The shop opens on its one table, whose query has run.
  send(wire::Event::OpenDatabase{shop});
  // A Saved run enables the reload button.
  ASSERT_TRUE(query().run.is<wire::QueryRun::Saved>());
  ASSERT_NE(qobject_cast<ReloadButton*>(view->runButton()), nullptr);
  EXPECT_TRUE(view->runButton()->isEnabled());
  test::saveScreenshot(view->titleBar(), "content-view-title-bar-saved");
  // Its tooltip hangs below the title bar, over the workspace.
  test::sendEnter(view->runButton());
  auto* tooltip = window->findChild<TooltipView*>();
  ASSERT_NE(tooltip, nullptr);
  EXPECT_TRUE(tooltip->isVisible());
  // The tooltip's bottom edge lies below the title bar's height, which needs the title bar raised
  // over the workspace.
  EXPECT_GT(tooltip->mapTo(window.get(), QPoint(0, tooltip->height())).y(), TitleBar::kHeight);
  test::saveScreenshot(window.get(), "content-view-tooltip-over-workspace");
  test::sendLeave(view->runButton());
  click(view->runButton());
  // The click sends exactly one ReloadQuery.
  EXPECT_EQ(seen->count<wire::Event::ReloadQuery>(), 1);

  runEndless();
  ASSERT_TRUE(running());
  // While the query runs, the run slot holds the cancel button instead of the reload button.
  auto* cancel = qobject_cast<CancelQueryButton*>(view->runButton());
  ASSERT_NE(cancel, nullptr);
  EXPECT_TRUE(cancel->isEnabled());
  // A running query's page cannot be turned.
  EXPECT_FALSE(view->previousPageButton()->isEnabled());
  EXPECT_FALSE(view->nextPageButton()->isEnabled());
  test::saveScreenshot(view->titleBar(), "content-view-title-bar-running");
  // This click waits, since cancelling ends the run and every answer then comes back.
  click(cancel);
  EXPECT_FALSE(running());
  EXPECT_EQ(seen->count<wire::Event::CancelQuery>(), 1);
  // With the run over, the slot holds a reload button again.
  EXPECT_NE(qobject_cast<ReloadButton*>(view->runButton()), nullptr);
}

TEST_F(ContentViewTest, AShownTooltipGoesWithItsButtonWhenTheWindowNarrows) {
  const std::string shop = saveShop();
  start();
  send(wire::Event::OpenDatabase{shop});
  auto* reload = qobject_cast<ReloadButton*>(view->runButton());
  ASSERT_NE(reload, nullptr);
  test::sendEnter(reload);
  // Entering the button shows exactly one tooltip, whose text names the action.
  const QList<TooltipView*> shown = test::shownTooltips(window.get());
  ASSERT_EQ(shown.size(), 1);
  TooltipView* tip = shown.front();
  ASSERT_EQ(tip->text(), QStringLiteral("Reload"));
  const auto belowTheButton = [&] {
    return HoverTooltip::place(TooltipPlacement::belowCentred, test::inWindow(window.get(), reload),
                               tip->size(), false);
  };
  EXPECT_EQ(test::inWindow(window.get(), tip).topLeft(), belowTheButton());
  test::saveScreenshot(window.get(), "content-view-tooltip-before-narrowing");

  // The centre moves left with the window's middle; the pointer has not
  // moved, so the button is still hovered.
  const QRect before = test::inWindow(window.get(), reload);
  window->resize(900, 700);
  view->resize(900, 700);
  ASSERT_TRUE(test::waitFor([&] { return window->width() == 900; }));
  QCoreApplication::processEvents();
  // Narrowing from 1100 to 900 px moves the window's middle, and with it the centred row, 200 / 2
  // = 100 px left.
  ASSERT_EQ(test::inWindow(window.get(), reload).x(), before.x() - 100);
  ASSERT_TRUE(reload->isHovered());
  ASSERT_EQ(test::shownTooltips(window.get()), QList<TooltipView*>{tip});
  // The tooltip is placed again below the button's new position, not left where it was.
  EXPECT_EQ(test::inWindow(window.get(), tip).topLeft(), belowTheButton());
  test::saveScreenshot(window.get(), "content-view-tooltip-after-narrowing");
}

TEST_F(ContentViewTest, PagingButtonsFollowThePageAndSendTheEditThenTheRun) {
  const std::string shop = saveShop();
  start();
  send(wire::Event::OpenDatabase{shop});
  runSql("SELECT * FROM items LIMIT 2");
  // LIMIT 2 over three rows gives a page of limit 2 at offset 0, so previous is off and next is
  // on.
  ASSERT_EQ(query().shape.page, (wire::Page{.limit = 2, .offset = 0}));
  EXPECT_FALSE(view->previousPageButton()->isEnabled());
  EXPECT_TRUE(view->nextPageButton()->isEnabled());

  const std::size_t before = seen->events.size();
  click(view->nextPageButton());
  // The click adds the edit and then the run, in that order, before any other event.
  ASSERT_GE(seen->events.size(), before + 2);
  EXPECT_EQ(seen->events[before], wire::Event(wire::Event::EditQuery{wire::QueryEdit::NextPage{}}));
  EXPECT_EQ(seen->events[before + 1], wire::Event(wire::Event::RunQuery{}));
  // Next moves the offset by the limit: 0 + 2 = 2, which enables previous.
  ASSERT_EQ(query().shape.page, (wire::Page{.limit = 2, .offset = 2}));
  EXPECT_TRUE(view->previousPageButton()->isEnabled());
  EXPECT_TRUE(view->nextPageButton()->isEnabled());

  click(view->previousPageButton());
  EXPECT_EQ(query().shape.page, (wire::Page{.limit = 2, .offset = 0}));
  // Three runs: one from runSql and one for each paging click.
  EXPECT_EQ(seen->count<wire::Event::RunQuery>(), 3);

  // A failed query's page cannot be turned either.
  runSql("SELECT * FROM missing LIMIT 2");
  // The failed query keeps a page, but openPage refuses it because of the failure.
  ASSERT_TRUE(query().failure.has_value());
  EXPECT_FALSE(view->previousPageButton()->isEnabled());
  EXPECT_FALSE(view->nextPageButton()->isEnabled());
}

// openPage over bare models: no query screen, a plain query with a page, a running one, a failed
// one and one without a page.
TEST(ContentViewPage, NeedsAQueryWithoutFailureOrRun) {
  wire::QueryScreen screen;
  screen.shape.page = wire::Page{.limit = 10, .offset = 20};
  wire::ViewModel model;
  EXPECT_EQ(ContentView::openPage(model), std::nullopt);
  model.screen = wire::Screen::Query{screen};
  EXPECT_EQ(ContentView::openPage(model), screen.shape.page);
  screen.run = wire::QueryRun::Running{.run_id = 1, .sql = "SELECT 1"};
  model.screen = wire::Screen::Query{screen};
  EXPECT_EQ(ContentView::openPage(model), std::nullopt);
  screen.run = wire::QueryRun::Saved{"SELECT 1"};
  screen.failure = wire::QueryFailure{};
  model.screen = wire::Screen::Query{screen};
  EXPECT_EQ(ContentView::openPage(model), std::nullopt);
  screen.failure.reset();
  screen.shape.page.reset();
  model.screen = wire::Screen::Query{screen};
  EXPECT_EQ(ContentView::openPage(model), std::nullopt);
}

TEST_F(ContentViewTest, ChoosingWithoutAWarningNavigatesAtOnce) {
  const std::string shop = saveShop();
  start();
  send(wire::Event::OpenDatabase{shop});
  ASSERT_FALSE(core->view()->leave_warning.has_value());
  view->setBreadcrumbsExpanded(true);
  // With no warning the choice sends OpenTable at once, and no alert is created.
  view->choose(wire::Entry{.kind = wire::EntryKind::Table, .id = "items", .name = "items"});
  EXPECT_FALSE(view->isBreadcrumbsExpanded());
  EXPECT_EQ(view->leaveAlert(), nullptr);
  settle();
  ASSERT_EQ(seen->count<wire::Event::OpenTable>(), 1);
  // The entry has no schema, so the opened table has none either.
  EXPECT_EQ(query().table, (wire::DatabaseTable{.schema = std::nullopt, .name = "items"}));
}

TEST_F(ContentViewTest, TheLeaveAlertAsksBeforeDroppingUnrunSql) {
  const std::string shop = saveShop();
  start();
  send(wire::Event::OpenDatabase{shop});
  // Editing without running is what raises the unrun-SQL warning.
  send(wire::Event::EditSql{"SELECT name FROM items"});
  ASSERT_EQ(core->view()->leave_warning, wire::LeaveWarning::UnrunSql);
  const wire::Entry database{.kind = wire::EntryKind::Database, .id = shop, .name = "shop"};

  view->setBreadcrumbsExpanded(true);
  view->choose(database);
  EXPECT_FALSE(view->isBreadcrumbsExpanded());
  LeaveAlert* alert = view->leaveAlert();
  ASSERT_NE(alert, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
  EXPECT_EQ(alert->title(), "Discard the query?");
  EXPECT_EQ(alert->message(), "The SQL query has not been run. If you leave, it will be lost.");
  ASSERT_NE(alertButton("Discard"), nullptr);
  ASSERT_NE(alertButton("Cancel"), nullptr);
  EXPECT_EQ(alert->leaveButton()->text(), "Discard");
  // The stay button is the default, so Return keeps the SQL.
  EXPECT_TRUE(alert->stayButton()->isDefault());
  test::saveScreenshot(alert, "content-view-leave-alert-unrun");

  // Cancel rejects, so no second OpenDatabase is sent and the edited SQL stays.
  click(alertButton("Cancel"));
  EXPECT_EQ(view->leaveAlert(), nullptr);
  EXPECT_EQ(seen->count<wire::Event::OpenDatabase>(), 1);
  EXPECT_EQ(query().sql, "SELECT name FROM items");

  view->choose(database);
  ASSERT_NE(view->leaveAlert(), nullptr);
  // Discard accepts: the database opens again, and the fresh screen has no warning.
  click(alertButton("Discard"));
  EXPECT_EQ(view->leaveAlert(), nullptr);
  EXPECT_EQ(seen->count<wire::Event::OpenDatabase>(), 2);
  EXPECT_FALSE(core->view()->leave_warning.has_value());

  // Escape closes the alert as its cancel button does.
  send(wire::Event::EditSql{"SELECT 2"});
  view->choose(database);
  ASSERT_NE(view->leaveAlert(), nullptr);
  // Escape rejects the dialog, and the finished handler then clears the alert.
  QTest::keyClick(view->leaveAlert(), Qt::Key_Escape);
  EXPECT_TRUE(test::waitFor([&] { return view->leaveAlert() == nullptr; }));
  EXPECT_EQ(seen->count<wire::Event::OpenDatabase>(), 2);
}

TEST_F(ContentViewTest, TheLeaveAlertKeepsTheRunningWarningAfterTheQueryEnds) {
  const std::string shop = saveShop();
  start();
  send(wire::Event::OpenDatabase{shop});
  runEndless();
  // A running query raises the running warning, whose texts differ from the unrun ones.
  ASSERT_EQ(core->view()->leave_warning, wire::LeaveWarning::RunningQuery);
  const wire::Entry table{.kind = wire::EntryKind::Table, .id = "items", .name = "items"};

  view->choose(table);
  ASSERT_NE(view->leaveAlert(), nullptr);
  EXPECT_EQ(view->leaveAlert()->title(), "Stop the running query?");
  EXPECT_EQ(view->leaveAlert()->message(),
            "The query is still running. If you leave, it will be stopped.");
  ASSERT_NE(alertButton("Keep Running"), nullptr);
  test::saveScreenshot(view->leaveAlert(), "content-view-leave-alert-running");
  // No wait here, since the query is still running after the alert closes.
  click(alertButton("Keep Running"), false);
  EXPECT_EQ(seen->count<wire::Event::OpenTable>(), 0);
  EXPECT_TRUE(running());

  view->choose(table);
  ASSERT_NE(view->leaveAlert(), nullptr);
  // Cancelling ends the run while the alert is up, yet its texts stay those of the running
  // warning.
  cancelEndless();
  ASSERT_FALSE(running());
  EXPECT_EQ(view->leaveAlert()->title(), "Stop the running query?");
  ASSERT_NE(alertButton("Stop and Leave"), nullptr);
  // The leave button still navigates though nothing runs any more.
  click(alertButton("Stop and Leave"));
  EXPECT_EQ(view->leaveAlert(), nullptr);
  ASSERT_EQ(seen->count<wire::Event::OpenTable>(), 1);
  EXPECT_EQ(query().table, (wire::DatabaseTable{.schema = std::nullopt, .name = "items"}));
}

TEST_F(ContentViewTest, AnExpandedTrailHidesTheCentreUntilSearchIsFocused) {
  const std::string shop = saveShop();
  start();
  send(wire::Event::OpenDatabase{shop});
  runSql("SELECT * FROM items LIMIT 2");
  ASSERT_TRUE(view->nextPageButton()->isEnabled());

  view->setBreadcrumbsExpanded(true);
  EXPECT_TRUE(view->breadcrumbs()->isExpanded());
  // Expanding hides the centre from the title bar and fades it to opacity 0.
  EXPECT_FALSE(view->titleBar()->isCenterShown());
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->centerRow()->graphicsEffect());
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->opacity(), 0);
  // It keeps its place, but a click there reaches none of its buttons.
  const QRect next = view->nextPageButton()->geometry();
  EXPECT_FALSE(next.isEmpty());
  const QPoint at = view->nextPageButton()->mapTo(window.get(), QPoint(16, 16));
  // childAt skips widgets that are transparent for mouse events, so the hit lands outside the row.
  QWidget* hit = window->childAt(at);
  EXPECT_NE(hit, view->nextPageButton());
  EXPECT_FALSE(view->centerRow()->isAncestorOf(hit));
  // A press outside the trail collapses it, and still reaches the title bar
  // only: the row becomes clickable once the press is over.
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
  // The press collapses the trail at once and the fade is undone.
  EXPECT_FALSE(view->isBreadcrumbsExpanded());
  EXPECT_EQ(effect->opacity(), 1);
  settle();
  // The press itself never reached the next button, so no edit was sent.
  EXPECT_EQ(seen->count<wire::Event::EditQuery>(), 0);
  // After the event loop has run, the queued call has made the row take the pointer again.
  EXPECT_EQ(window->childAt(at), view->nextPageButton());

  view->setBreadcrumbsExpanded(true);
  test::saveScreenshot(view->titleBar(), "content-view-title-bar-expanded");
  // A new search focus request moves the counter, so refresh collapses the trail.
  send(wire::Event::FocusSearch{});
  EXPECT_FALSE(view->isBreadcrumbsExpanded());
  EXPECT_FALSE(view->breadcrumbs()->isExpanded());
  EXPECT_TRUE(view->titleBar()->isCenterShown());
  EXPECT_EQ(effect->opacity(), 1);
  // Waits because the row takes the pointer again only in a queued call.
  EXPECT_TRUE(test::waitFor([&] { return window->childAt(at) == view->nextPageButton(); }));
  EXPECT_TRUE(view->searchField()->isFocusRequested());

  // With the trail collapsed, a new request changes nothing here.
  send(wire::Event::FocusSearch{});
  EXPECT_FALSE(view->isBreadcrumbsExpanded());
  EXPECT_TRUE(view->titleBar()->isCenterShown());
}

}  // namespace
}  // namespace tarvex::shell
