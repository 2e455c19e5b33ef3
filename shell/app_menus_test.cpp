// The commands: which ones each screen and run allow, the titles and
// shortcuts in the menu button's menu, and the shortcuts winning over the
// keys of a focused text editor.
#include "shell/app_menus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "shell/testing/qt_test_support.h"

namespace tarvex::shell {
namespace {

using C = AppMenus::Command;

// Wraps a run in a Query screen with every other field default, so menuStates() finds it as the
// open run.
wire::ViewModel queryView(wire::QueryRun run) {
  wire::QueryScreen screen;
  screen.run = std::move(run);
  wire::ViewModel view;
  view.screen = wire::Screen::Query{std::move(screen)};
  return view;
}

TEST(MenuStatesTest, FollowTheScreenAndTheRun) {
  struct Case {
    std::string name;
    wire::ViewModel view;
    MenuStates expected;
  };
  wire::ViewModel updatable;
  updatable.can_check_for_updates = true;
  // Both index rows expect all false except the updater flag. The run rows cover Never, Saved and
  // Running, with Reload only for Saved and Cancel only for Running.
  const std::vector<Case> cases = {
      {"index", wire::ViewModel{}, MenuStates{}},
      {"index, updater ready", updatable, MenuStates{.checkForUpdates = true}},
      {"never run",
       queryView(wire::QueryRun::Never{}),
       {.newQuery = true, .runQuery = true, .focusEditor = true, .toggleEditor = true}},
      {"saved",
       queryView(wire::QueryRun::Saved{"SELECT 1"}),
       {.newQuery = true,
        .runQuery = true,
        .reloadQuery = true,
        .focusEditor = true,
        .toggleEditor = true}},
      {"running",
       queryView(wire::QueryRun::Running{.run_id = 3, .sql = "SELECT 1"}),
       {.cancelQuery = true, .focusEditor = true, .toggleEditor = true}},
  };
  for (const Case& c : cases) {
    // The case name goes into the failure message, so a failure names the row that broke.
    EXPECT_EQ(menuStates(c.view), c.expected) << c.name;
  }
}

class AppMenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(500, 200);
    // The editor is the window's only child, so it can hold the focus in the shortcut tests.
    editor = new QPlainTextEdit(&window);
    (new QVBoxLayout(&window))->addWidget(editor);
    // The AppMenus has the window as its QObject parent and is deleted with it. The callbacks
    // record every sent event in order and count Quit calls.
    menus = new AppMenus(
        &window, [this](const wire::Event& event) { sent.push_back(event); }, [this] { ++quits; });
  }

  // Shows the window, makes it the active one and gives the editor the focus.
  void activate() {
    window.show();
    // Window shortcuts need an active window, and the filter checks the focused widget's window,
    // so each step is waited for before any key is sent.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    editor->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return editor->hasFocus(); }));
  }

  QApplication& app = test::application();
  QWidget window;
  QPlainTextEdit* editor;
  AppMenus* menus;
  std::vector<wire::Event> sent;
  int quits = 0;
};

TEST_F(AppMenusTest, TheMenuListsEveryCommandWithItsShortcut) {
  struct Item {
    QString text;
    QString shortcut;
  };
  const std::vector<Item> expected = {
      {QStringLiteral("Check for Updates\u2026"), ""},
      {"", ""},
      {"New Query", ""},
      {"Run Query", "Ctrl+Return"},
      {"Reload Query", "Ctrl+R"},
      {"Cancel Query", "Ctrl+."},
      {"Focus Editor", "Ctrl+Shift+E"},
      {"Toggle SQL Editor", "Ctrl+E"},
      {"", ""},
      {"Search", "Ctrl+F"},
      {"", ""},
      {"Quit", "Ctrl+Q"},
  };
  const QList<QAction*> items = menus->menu()->actions();
  // Twelve rows: nine commands and three separators, in menu order.
  ASSERT_EQ(items.size(), static_cast<qsizetype>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const QAction* item = items[static_cast<qsizetype>(i)];
    // An empty expected text marks a separator row.
    EXPECT_EQ(item->isSeparator(), expected[i].text.isEmpty()) << i;
    EXPECT_EQ(item->text(), expected[i].text) << i;
    // shortcut() is the first of an action's shortcuts, so Run Query shows Ctrl+Return rather than
    // Ctrl+Enter.
    EXPECT_EQ(item->shortcut().toString(), expected[i].shortcut) << i;
  }
  // Every command is the window's too, so its shortcut works with no menu
  // shown; nothing takes the editor's undo, copy or paste keys.
  for (QAction* item : items) {
    if (!item->isSeparator()) {
      // Separators exist only in the menu, so they are not looked for among the window's actions.
      EXPECT_TRUE(window.actions().contains(item)) << item->text().toStdString();
    }
    for (const QKeySequence& key :
         {QKeySequence(QKeySequence::Undo), QKeySequence(QKeySequence::Copy),
          QKeySequence(QKeySequence::Paste)}) {
      // These are the editor's own keys; a command holding one would have the filter take it from
      // the editor.
      EXPECT_FALSE(item->shortcuts().contains(key)) << item->text().toStdString();
    }
  }
}

TEST_F(AppMenusTest, SearchIsNeverEnabled) {
  // Search stays disabled and Quit enabled whether or not a query is open, because update() sets
  // neither of them.
  for (const wire::ViewModel& view :
       {wire::ViewModel{}, queryView(wire::QueryRun::Saved{"SELECT 1"})}) {
    menus->update(view);
    EXPECT_FALSE(menus->action(C::search)->isEnabled());
    EXPECT_TRUE(menus->action(C::quit)->isEnabled());
  }
  activate();
  // Search is disabled, so the filter does not claim Ctrl+F and nothing is sent.
  QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(sent.empty());
}

TEST_F(AppMenusTest, ShortcutsWinOverTheFocusedEditor) {
  menus->update(queryView(wire::QueryRun::Saved{"SELECT 1"}));
  activate();
  // Editor text lets the end of the test show that none of the shortcut keys edited it.
  editor->setPlainText("SELECT 1");
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::uint32_t event;
  };
  const std::vector<Case> cases = {
      {Qt::Key_Return, Qt::ControlModifier, wire::Event(wire::Event::RunQuery{}).index()},
      {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier,
       wire::Event(wire::Event::RunQuery{}).index()},
      {Qt::Key_E, Qt::ControlModifier, wire::Event(wire::Event::ToggleEditor{}).index()},
      {Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier,
       wire::Event(wire::Event::FocusEditor{}).index()},
      {Qt::Key_R, Qt::ControlModifier, wire::Event(wire::Event::ReloadQuery{}).index()},
  };
  for (const Case& c : cases) {
    sent.clear();
    QTest::keyClick(editor, c.key, c.modifiers);
    // Exactly one event per key; events are compared only by their variant index.
    ASSERT_EQ(sent.size(), 1u) << c.key;
    EXPECT_EQ(sent[0].index(), c.event) << c.key;
  }
  // Unchanged text shows that the editor never handled Return or E as typing.
  EXPECT_EQ(editor->toPlainText(), "SELECT 1");

  // While the query runs, only the cancel shortcut of the run commands acts.
  menus->update(queryView(wire::QueryRun::Running{.run_id = 1, .sql = "SELECT 1"}));
  sent.clear();
  QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(sent.empty());
  QTest::keyClick(editor, Qt::Key_Period, Qt::ControlModifier);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].is<wire::Event::CancelQuery>());
}

TEST_F(AppMenusTest, TheIndexDisablesTheQueryCommands) {
  menus->update(wire::ViewModel{});
  activate();
  // On the index every query command is disabled, so none of these shortcuts sends anything.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_R, Qt::Key_Period, Qt::Key_E}) {
    QTest::keyClick(editor, key, Qt::ControlModifier);
  }
  EXPECT_TRUE(sent.empty());
  // A disabled action sends nothing even when triggered directly, until the updater flag enables
  // it.
  menus->action(C::checkForUpdates)->trigger();
  EXPECT_TRUE(sent.empty());

  wire::ViewModel updatable;
  updatable.can_check_for_updates = true;
  menus->update(updatable);
  menus->action(C::checkForUpdates)->trigger();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].is<wire::Event::CheckForUpdates>());
  // Quit has no wire event; its shortcut calls the quit callback, which the fixture counts.
  QTest::keyClick(editor, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 1);
}

TEST_F(AppMenusTest, TheMenuButtonShowsTheMenuBelowIt) {
  QAbstractButton* button = menus->makeMenuButton();
  button->setParent(&window);
  // Placed near the right edge of the 500 px window, so the menu, aligned by its right edge, opens
  // leftwards over the window.
  button->move(440, 10);
  activate();
  test::saveScreenshot(button, "app-menu-button");
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(test::waitFor([&] { return menus->menu()->isVisible(); }));
  const QRect shown = menus->menu()->geometry();
  const QPoint corner = button->mapToGlobal(QPoint(button->width(), button->height()));
  // QRect's right() is one less than its edge, hence the + 1 to compare with the button's right
  // edge.
  EXPECT_EQ(shown.right() + 1, corner.x());
  // The 4 px gap is the offset makeMenuButton adds below the button.
  EXPECT_EQ(shown.top(), corner.y() + 4);
  test::saveScreenshot(menus->menu(), "app-menu-open");
  // Closed so the popup does not outlive the test's window.
  menus->menu()->close();
}

}  // namespace
}  // namespace tarvex::shell
