// The application end to end over the real core: its window, the start and
// link events, the shortcuts, and the built program handing a link over to
// a running instance as a second start.
#include "shell/tarvex_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QWindow>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_menus.h"
#include "shell/content_view.h"
#include "shell/single_instance.h"
#include "shell/testing/fake_core_bridge.h"
#include "shell/testing/live_core.h"
#include "shell/testing/qt_test_support.h"
#include "shell/title_bar.h"
#include "testing/program.h"
#include "testing/temp_dir.h"

namespace tarvex::shell {
namespace {

class TarvexAppTest : public ::testing::Test {
 protected:
  // Points XDG_DATA_HOME and XDG_RUNTIME_DIR into the test's own directory, the latter made with
  // mode 0700. It then builds a fresh app over an ObservedBridge whose shared record shows every
  // sent event and waiting request.
  void SetUp() override {
    test::application();
    ::setenv("XDG_DATA_HOME", (temp.path() / "share").c_str(), 1);
    ::mkdir((temp.path() / "run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (temp.path() / "run").c_str(), 1);
    app = std::make_unique<TarvexApp>(std::make_unique<test::ObservedBridge>(seen),
                                      std::make_shared<test::FakeServices>(services));
  }
  // Destroys the app while temp's directory still exists; this deletes the window and pops any
  // resize cursor.
  void TearDown() override { app.reset(); }

  // Shows the window, makes it the active one and waits for `start`'s answer.
  void show() { ASSERT_TRUE(test::shownAndStarted(*app, *seen)); }
  // Waits until no request is waiting, then runs pending events so the views and menus catch up
  // with the last view model.
  void settle() {
    ASSERT_TRUE(test::waitFor([&] { return seen->waiting.empty(); }));
    QCoreApplication::processEvents();
  }
  // Presses the keys in the window, then waits for what they sent.
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    // Keys go to the focused widget, as a user's would, so each shortcut is tried against whatever
    // holds focus, such as the SQL editor.
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target != nullptr ? target : app->window(), key, modifiers);
    settle();
  }

  test::TempDir temp;
  std::shared_ptr<test::ObservedBridge::Seen> seen = std::make_shared<test::ObservedBridge::Seen>();
  std::shared_ptr<test::FakeState> services = std::make_shared<test::FakeState>();
  std::unique_ptr<TarvexApp> app;
};

TEST_F(TarvexAppTest, TheWindowIsOneFramelessWindowWithTheRootView) {
  QWidget* window = app->window();
  EXPECT_EQ(window->objectName(), "main");
  EXPECT_EQ(window->windowTitle(), "Tarvex");
  EXPECT_EQ(window->size(), QSize(1100, 700));
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window->isAncestorOf(app->contentView()));
  // Closing the last window can end the application only because this is on.
  EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
  // The menu button stands at the trailing end of the title bar.
  auto* button = qobject_cast<QAbstractButton*>(app->contentView()->titleBar()->trailing());
  ASSERT_NE(button, nullptr);
  show();
  // The button's right edge lies within 24 pixels of the 1100-wide window's right side.
  EXPECT_GT(button->mapTo(window, QPoint(button->width(), 0)).x(), 1100 - 24);
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(test::waitFor([&] { return app->menus()->menu()->isVisible(); }));
  app->menus()->menu()->close();
  // Closing the window ends the application: nothing else is left open.
  window->close();
  // WA_DeleteOnClose destroys the window, and the QPointer behind window() then reads null.
  EXPECT_TRUE(test::waitFor([&] { return app->window() == nullptr; }));
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
              std::none_of(QApplication::topLevelWidgets().begin(),
                           QApplication::topLevelWidgets().end(),
                           [](QWidget* widget) { return widget->isVisible(); }));
}

TEST_F(TarvexAppTest, ThePointerNearAnEdgeShowsTheResizeCursor) {
  show();
  QWindow* handle = app->window()->windowHandle();
  struct Case {
    QPoint at;
    std::optional<Qt::CursorShape> cursor;
  };
  // In 1100×700 the zones are x < 4 or x >= 1096 and y < 4 or y >= 696, so (1098, 350) is on the
  // right edge and (5, 350) lies just outside the left one.
  const std::vector<Case> cases = {
      {{1, 350}, Qt::SizeHorCursor},    {{1098, 350}, Qt::SizeHorCursor},
      {{550, 1}, Qt::SizeVerCursor},    {{550, 698}, Qt::SizeVerCursor},
      {{1, 1}, Qt::SizeFDiagCursor},    {{1098, 698}, Qt::SizeFDiagCursor},
      {{1098, 1}, Qt::SizeBDiagCursor}, {{1, 698}, Qt::SizeBDiagCursor},
      {{550, 350}, std::nullopt},       {{5, 350}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The moves go to the window-system handle, where the app's filter sees them.
    QTest::mouseMove(handle, c.at);
    QCoreApplication::processEvents();
    const QCursor* cursor = QGuiApplication::overrideCursor();
    if (c.cursor) {
      ASSERT_NE(cursor, nullptr) << c.at.x() << "," << c.at.y();
      EXPECT_EQ(cursor->shape(), *c.cursor) << c.at.x() << "," << c.at.y();
    } else {
      EXPECT_EQ(cursor, nullptr) << c.at.x() << "," << c.at.y();
    }
  }
  // A maximised window has no edges to drag.
  QTest::mouseMove(handle, {1, 350});
  app->window()->setWindowState(Qt::WindowMaximized);
  // The cursor set at the left edge must be popped by the next move once the window is maximised.
  QTest::mouseMove(handle, {1, 351});
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(TarvexAppTest, TheFirstShowingSendsStartThenTheLinkGivenAtLaunch) {
  // Before the first showing the link is only held, so nothing has been sent yet.
  app->openUrl(QStringLiteral("tarvex://nowhere/x"));
  EXPECT_TRUE(seen->events.empty());
  show();
  ASSERT_GE(seen->events.size(), 2u);
  EXPECT_TRUE(seen->events[0].is<wire::Event::Start>());
  EXPECT_EQ(seen->events[1], wire::Event(wire::Event::OpenUrl{"tarvex://nowhere/x"}));
  EXPECT_TRUE(app->core().view()->screen.is<wire::Screen::Index>());
  // Showing the window again starts nothing.
  app->window()->hide();
  app->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(seen->count<wire::Event::Start>(), 1);
}

TEST_F(TarvexAppTest, ALinkFromASecondStartArrivesAsOpenUrl) {
  // Starts as forwarded, so the assertion proves that start set the role to primary.
  SingleInstance::Role role = SingleInstance::Role::forwarded;
  const auto instance = SingleInstance::start(
      SingleInstance::socketPath(QStringLiteral("tarvex-app")), QString(), &role);
  ASSERT_EQ(role, SingleInstance::Role::primary);
  app->listen(*instance);
  show();

  // A non-ASCII letter and an escaped space must reach this instance unchanged through the
  // handover.
  const QString link = QStringLiteral("tarvex://nowhere/caf\u00e9?q=a%20b");
  // This instance takes the link meanwhile.
  const test::Outcome second =
      test::Program::start(test::Launch({test::built_path(TARVEX_APP), link.toStdString()}))
          .finish([] { QTest::qWait(20); });
  EXPECT_EQ(second.signal, 0) << second.err;
  EXPECT_EQ(second.status, 0) << second.err;
  ASSERT_TRUE(test::waitFor([&] { return seen->count<wire::Event::OpenUrl>() == 1; }));
  EXPECT_EQ(seen->events.back(), wire::Event(wire::Event::OpenUrl{link.toStdString()}));
  // The second start made no window and no core of its own.
  EXPECT_EQ(seen->count<wire::Event::Start>(), 1);
}

TEST_F(TarvexAppTest, TheProgramRefusesArgumentsItDoesNotTake) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{test::built_path(TARVEX_APP), "tarvex://a", "tarvex://b"},
        std::vector<std::string>{test::built_path(TARVEX_APP), "--nothing"}}) {
    // Two links, or an option-like argument, each end with status 2 and the usage line on stderr.
    const test::Outcome program = test::run(test::Launch(arguments));
    EXPECT_EQ(program.status, 2) << arguments.back();
    EXPECT_EQ(program.err, "usage: tarvex-app [link]\n");
  }
}

TEST_F(TarvexAppTest, ShortcutsSendTheirEvents) {
  const std::string shop = test::saveSqlite(temp.path(), temp.path() / "share", "shop.sqlite",
                                            "CREATE TABLE items (id INTEGER, name TEXT);"
                                            "INSERT INTO items VALUES (1, 'pen');");
  show();
  // On the index the query commands are off.
  const std::size_t before = seen->events.size();
  press(Qt::Key_Return, Qt::ControlModifier);
  press(Qt::Key_E, Qt::ControlModifier);
  press(Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(seen->events.size(), before);

  app->core().send(wire::Event::OpenDatabase{shop});
  settle();
  ASSERT_TRUE(app->core().view()->screen.is<wire::Screen::Query>());
  // The keys win over the focused SQL editor's own.
  auto* editor = app->window()->findChild<QPlainTextEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setFocus();
  ASSERT_TRUE(test::waitFor([&] { return editor->hasFocus(); }));
  editor->selectAll();
  QTest::keyClicks(editor, "SELECT name FROM items");
  settle();
  EXPECT_EQ(test::queryScreen(app->core())->sql, "SELECT name FROM items");
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    wire::Event event;
  };
  // Ctrl+E appears twice, hiding the editor and then showing it again, so it ends visible and
  // keeps its text.
  const std::vector<Case> cases = {
      {Qt::Key_R, Qt::ControlModifier, wire::Event::ReloadQuery{}},
      {Qt::Key_Return, Qt::ControlModifier, wire::Event::RunQuery{}},
      {Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier, wire::Event::FocusEditor{}},
      {Qt::Key_E, Qt::ControlModifier, wire::Event::ToggleEditor{}},
      {Qt::Key_E, Qt::ControlModifier, wire::Event::ToggleEditor{}},
  };
  for (const Case& c : cases) {
    const std::size_t sent = seen->events.size();
    press(c.key, c.modifiers);
    ASSERT_GT(seen->events.size(), sent) << c.key;
    EXPECT_EQ(seen->events[sent], c.event) << c.key;
  }
  EXPECT_FALSE(test::queryScreen(app->core())->editor_hidden);
  EXPECT_EQ(editor->toPlainText(), "SELECT name FROM items");
  // RunQuery leaves a Saved run that holds the editor's text.
  const auto* run = test::queryScreen(app->core())->run.get_if<wire::QueryRun::Saved>();
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->sql, "SELECT name FROM items");
  test::saveScreenshot(app->window(), "app-window-query");
}

TEST_F(TarvexAppTest, TheIndexFillsTheWindow) {
  test::saveSqlite(temp.path(), temp.path() / "share", "shop.sqlite", "CREATE TABLE t (a)");
  show();
  test::saveScreenshot(app->window(), "app-window-index");
}

TEST(DesktopEntryTest, ClaimsTarvexLinksAndPassesTheLink) {
  // Reads the built desktop entry. It must claim the tarvex scheme and pass the link as %u, with
  // the Exec path still the unfilled placeholder.
  QFile entry(QString::fromUtf8(tarvex::test::built_path(TARVEX_DESKTOP_ENTRY)));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
  const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n');
  EXPECT_EQ(lines.value(0), "[Desktop Entry]");
  EXPECT_TRUE(lines.contains("MimeType=x-scheme-handler/tarvex;"));
  EXPECT_TRUE(lines.contains("Type=Application"));
  EXPECT_TRUE(lines.contains("Name=Tarvex"));
  EXPECT_TRUE(lines.contains("Exec=@TARVEX_APP_PATH@ %u"));
}

}  // namespace
}  // namespace tarvex::shell
