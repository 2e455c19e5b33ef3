// The status bar over a real Core, LiveBridge and libtarvex_core.so: a data
// folder of the test's own with a saved SQLite file, so that the core itself
// moves between the index and the query screen and flips the editor flag.
#include "shell/status_bar.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_colors.h"
#include "shell/core.h"
#include "shell/icon_button.h"
#include "shell/testing/fake_core_bridge.h"
#include "shell/testing/live_core.h"
#include "shell/testing/qt_test_support.h"
#include "shell/tooltip_view.h"
#include "testing/temp_dir.h"

namespace tarvex::shell {
namespace {

const QString kTooltip = QStringLiteral("Toggle SQL editor • Ctrl+E");

class StatusBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::application();
    ::setenv("XDG_DATA_HOME", (temp.path() / "share").c_str(), 1);
    database = test::saveSqlite(temp.path(), temp.path() / "share", "shop.sqlite",
                                "CREATE TABLE items (a); INSERT INTO items VALUES (1)");
    auto made = Core::create(std::make_unique<test::ObservedBridge>(seen),
                             std::make_shared<test::FakeServices>(services));
    ASSERT_TRUE(made.has_value());
    core = std::move(*made);
    core->send(wire::Event::Start{});
    ASSERT_TRUE(idle());

    // A workspace above the bar, so that the tooltip has room over it.
    window = std::make_unique<QWidget>();
    window->setGeometry(100, 100, 480, 120);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    bar = new StatusBar(*core);
    column->addWidget(bar);
    toggle = bar->findChild<IconButton*>();
    ASSERT_NE(toggle, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The pointer of an earlier test may still stand where the toggle is.
    QTest::mouseMove(window.get(), QPoint(5, 5));
    ASSERT_TRUE(test::waitFor([&] { return !toggle->isHovered(); }));
  }

  // Runs the event loop until every answered request has been resolved and
  // the bar has caught up with the last view model.
  bool idle() const {
    if (!test::waitFor([&] { return seen->waiting.empty(); })) return false;
    QApplication::processEvents();
    return true;
  }

  const wire::QueryScreen* queryScreen() const { return test::queryScreen(*core); }

  // Opens the saved database: the core shows its first table, editor hidden.
  void openTable() {
    core->send(wire::Event::OpenDatabase{database});
    ASSERT_TRUE(idle());
    ASSERT_NE(queryScreen(), nullptr);
    ASSERT_TRUE(queryScreen()->table.has_value());
  }

  // A new query on the saved database: the editor is shown.
  void openQuery() {
    openTable();
    core->send(wire::Event::NewQuery{});
    ASSERT_TRUE(idle());
    ASSERT_NE(queryScreen(), nullptr);
  }

  QList<TooltipView*> shownTooltips() const { return test::shownTooltips(window.get()); }
  QRect inWindow(const QWidget* widget) const { return test::inWindow(window.get(), widget); }

  void click() { QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(10, 10)); }

  test::TempDir temp;
  std::string database;
  std::shared_ptr<test::ObservedBridge::Seen> seen = std::make_shared<test::ObservedBridge::Seen>();
  std::shared_ptr<test::FakeState> services = std::make_shared<test::FakeState>();
  std::unique_ptr<Core> core;
  std::unique_ptr<QWidget> window;
  StatusBar* bar = nullptr;
  IconButton* toggle = nullptr;
};

TEST_F(StatusBarTest, TheToggleFollowsTheScreenAndTheEditorFlag) {
  struct Case {
    const char* name;
    std::function<void()> reach;
    bool enabled, toggled;
  };
  const std::vector<Case> cases = {
      {"index", [] {}, false, false},
      // An opened table's screen starts with the editor hidden.
      {"table", [this] { openTable(); }, true, false},
      {"new query", [this] { openQuery(); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.reach();
    EXPECT_EQ(toggle->isEnabled(), c.enabled);
    EXPECT_EQ(toggle->isToggled(), c.toggled);
  }
}

TEST_F(StatusBarTest, OnTheIndexTheToggleIsDisabledAndShowsNoTooltip) {
  ASSERT_EQ(queryScreen(), nullptr);
  EXPECT_FALSE(toggle->isEnabled());
  EXPECT_FALSE(toggle->isToggled());

  QTest::mouseMove(toggle, QPoint(10, 10));
  ASSERT_TRUE(test::waitFor([&] { return toggle->isHovered(); }));
  EXPECT_TRUE(shownTooltips().isEmpty());
  click();
  EXPECT_EQ(seen->count<wire::Event::ToggleEditor>(), 0);
  EXPECT_FALSE(core->view()->error.has_value());

  const test::Screenshot shot = test::saveScreenshot(window.get(), "status-bar-index");
  // A disabled toggle draws no background, only its slate400 icon.
  const QPoint corner = inWindow(toggle).topLeft();
  EXPECT_EQ(test::pixelAt(shot.image, corner + QPoint(2, 10)), QColor(Qt::white));
}

TEST_F(StatusBarTest, OnTheQueryScreenEachClickTogglesTheEditorOnce) {
  openQuery();
  const std::uint64_t focus = queryScreen()->focus_editor;
  ASSERT_FALSE(queryScreen()->editor_hidden);
  EXPECT_TRUE(toggle->isEnabled());
  EXPECT_TRUE(toggle->isToggled());
  const QPoint corner = inWindow(toggle).topLeft();
  {
    const test::Screenshot shot = test::saveScreenshot(window.get(), "status-bar-query");
    EXPECT_EQ(test::pixelAt(shot.image, corner + QPoint(2, 10)), AppColors::kBlue50);
  }

  QTest::mouseMove(toggle, QPoint(10, 10));
  ASSERT_TRUE(test::waitFor([&] { return shownTooltips().size() == 1; }));
  TooltipView* tip = shownTooltips().front();
  EXPECT_EQ(tip->text(), kTooltip);
  const QRect button = inWindow(toggle), label = inWindow(tip);
  EXPECT_EQ(label.right(), button.right());
  EXPECT_EQ(label.bottom() + 1, button.top() - 4);
  {
    const test::Screenshot shot = test::saveScreenshot(window.get(), "status-bar-query-tooltip");
    EXPECT_EQ(test::pixelAt(shot.image, corner + QPoint(0, 10)), AppColors::kBlue200);
    EXPECT_EQ(test::pixelAt(shot.image, corner + QPoint(2, 10)), AppColors::kBlue50);
  }

  click();
  EXPECT_EQ(seen->count<wire::Event::ToggleEditor>(), 1);
  EXPECT_TRUE(queryScreen()->editor_hidden);
  EXPECT_EQ(queryScreen()->focus_editor, focus);
  // The bar redraws after Core's processing has returned, not within it.
  EXPECT_TRUE(toggle->isToggled());
  ASSERT_TRUE(test::waitFor([&] { return !toggle->isToggled(); }));
  EXPECT_TRUE(toggle->isEnabled());
  QTest::mouseMove(window.get(), QPoint(5, 5));
  ASSERT_TRUE(test::waitFor([&] { return !toggle->isHovered(); }));
  EXPECT_TRUE(shownTooltips().isEmpty());
  {
    const test::Screenshot shot =
        test::saveScreenshot(window.get(), "status-bar-query-editor-hidden");
    EXPECT_EQ(test::pixelAt(shot.image, corner + QPoint(2, 10)), QColor(Qt::white));
  }

  // Showing the editor again also hands it the focus.
  click();
  EXPECT_EQ(seen->count<wire::Event::ToggleEditor>(), 2);
  EXPECT_FALSE(queryScreen()->editor_hidden);
  EXPECT_EQ(queryScreen()->focus_editor, focus + 1);
  ASSERT_TRUE(test::waitFor([&] { return toggle->isToggled(); }));
  EXPECT_FALSE(core->view()->error.has_value());
}

TEST_F(StatusBarTest, KeepsItsHeightAndTrailingToggleAtAnyWindowSize) {
  openQuery();
  for (const QSize size : {QSize(200, 40), QSize(480, 120), QSize(1100, 700), QSize(1900, 1100)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    QApplication::processEvents();
    EXPECT_EQ(bar->height(), 28);
    EXPECT_EQ(bar->width(), window->width());
    EXPECT_EQ(bar->y() + bar->height(), window->height());
    EXPECT_EQ(toggle->geometry(), QRect(bar->width() - 12 - 20, 1 + 3, 20, 20));
    const QImage image = bar->grab().toImage();
    EXPECT_EQ(test::pixelAt(image, QPoint(bar->width() / 2, 0)), AppColors::kSlate100);
    EXPECT_EQ(test::pixelAt(image, QPoint(bar->width() / 2, 14)), QColor(Qt::white));
    EXPECT_EQ(test::pixelAt(image, QPoint(6, 27)), QColor(Qt::white));
  }
}

TEST_F(StatusBarTest, OutlivesItsCore) {
  openQuery();
  core.reset();
  click();  // nothing to send it to
  window->update();
  QApplication::processEvents();
  EXPECT_TRUE(toggle->isToggled());
}

}  // namespace
}  // namespace tarvex::shell
