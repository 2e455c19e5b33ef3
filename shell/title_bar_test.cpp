// The title bar: the content's room as a table, and in a real window the
// places of its parts, full screen, moving by the bar, double clicks and the
// window buttons, all against recorded window operations.
#include "shell/title_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_colors.h"
#include "shell/search_field.h"
#include "shell/testing/qt_test_support.h"
#include "shell/title_bar_icon_button.h"
#include "shell/window_operations.h"

namespace tarvex::shell {
namespace {

using namespace AppColors;
using Kind = WindowButton::Kind;

TEST(TitleBarContentWidth, LeavesRoomForTheButtonsTheCentreAndTheTrailingSlot) {
  struct Case {
    const char* name;
    int bar, centre, buttonsEnd;
    bool centreShown;
    int trailing, expected;
  };
  const std::vector<Case> cases = {
      {"centre shown", 1000, 500, 70, true, 0, 152},
      {"centre not shown", 1000, 500, 70, false, 0, 898},
      {"narrower than centre and buttons", 550, 500, 70, true, 0, 0},
      {"narrower than the buttons", 50, 0, 70, false, 0, 0},
      {"full screen, centre shown", 1000, 500, 0, true, 0, 222},
      {"full screen, centre not shown", 1000, 500, 0, false, 0, 968},
      {"odd room rounds down", 1001, 500, 70, true, 0, 152},
      {"trailing slot, centre not shown", 1000, 500, 70, false, 40, 858},
      {"trailing slot, centre shown", 1000, 500, 70, true, 40, 152},
      {"trailing slot in a narrow bar", 400, 300, 84, true, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TitleBar::contentWidthFor(c.bar, c.centre, c.buttonsEnd, c.centreShown, c.trailing),
              c.expected);
  }
}

// Records what the bar asked of its window: the calls, and how far it has
// moved the window (in all, and when it handed the move over).
struct RecordedOperations : WindowOperations {
  std::vector<std::string> calls;
  bool systemMoves = true;
  DoubleClickAction action = DoubleClickAction::maximise;
  QPoint window{300, 200};
  QPoint moved;
  std::optional<QPoint> movedAtHandOver;

  void minimise() override { calls.emplace_back("minimise"); }
  void toggleMaximised() override { calls.emplace_back("toggleMaximised"); }
  void close() override { calls.emplace_back("close"); }
  bool startSystemMove() override {
    calls.emplace_back("startSystemMove");
    movedAtHandOver = moved;
    return systemMoves;
  }
  QPoint position() override { return window; }
  void moveTo(QPoint topLeft) override {
    moved += topLeft - window;
    window = topLeft;
  }
  DoubleClickAction doubleClickAction() override { return action; }
};

// A fixed-size widget standing in for the content or the centre.
class Block : public QWidget {
 public:
  Block(QSize size, QColor colour) : size_(size), colour_(colour) {}
  QSize sizeHint() const override { return size_; }
  void setHint(QSize size) {
    size_ = size;
    updateGeometry();
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

 private:
  QSize size_;
  QColor colour_;
};

class TitleBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::application(); }

  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->setGeometry(100, 100, 1000, 200);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto operations = std::make_unique<RecordedOperations>();
    operations_ = operations.get();
    bar_ = new TitleBar(std::move(operations));
    layout->addWidget(bar_);
    layout->addStretch(1);
  }

  void showWindow() {
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // The press, move and release of a drag from `from` by `by`, in `widget`.
  static void drag(QWidget* widget, QPoint from, QPoint by) {
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    QTest::mouseMove(widget, from + by);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, from + by);
  }

  // A double click as the window system delivers it: press, release, then the
  // second press as a double click, and its release.
  static void doubleClick(QWidget* widget, QPoint at) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
  }

  std::unique_ptr<QWidget> window_;
  TitleBar* bar_ = nullptr;
  RecordedOperations* operations_ = nullptr;
};

TEST_F(TitleBarTest, PlacesTheButtonsTheContentAndTheCentre) {
  auto* content = new Block({2000, 20}, kBlue200);
  auto* centre = new Block({500, 32}, kBlue100);
  bar_->setContent(content);
  bar_->setCenter(centre);
  bar_->setCenterShown(true);
  showWindow();

  EXPECT_EQ(bar_->height(), 48);
  EXPECT_EQ(bar_->width(), 1000);
  const std::vector<std::pair<Kind, QRect>> buttons = {
      {Kind::close, {12, 12, 24, 24}},
      {Kind::minimise, {36, 12, 24, 24}},
      {Kind::maximise, {60, 12, 24, 24}},
  };
  for (const auto& [kind, geometry] : buttons) {
    EXPECT_EQ(bar_->windowButton(kind)->geometry(), geometry);
    EXPECT_TRUE(bar_->windowButton(kind)->isVisible());
  }
  EXPECT_EQ(bar_->trafficLightsEnd(), 84);
  // (1000 − 500) / 2 − 12 − (84 + 16)
  EXPECT_EQ(bar_->contentWidth(), 138);
  EXPECT_EQ(content->geometry(), QRect(100, 14, 138, 20));
  EXPECT_EQ(centre->geometry(), QRect(250, 8, 500, 32));

  // Without the centre the content runs on to 16 px before the edge; the centre
  // keeps its place.
  bar_->setCenterShown(false);
  EXPECT_EQ(content->geometry(), QRect(100, 14, 884, 20));
  EXPECT_EQ(centre->geometry(), QRect(250, 8, 500, 32));
  EXPECT_TRUE(centre->isVisible());

  // A content that needs less room keeps its own width; a centre that grows is
  // measured again.
  content->setHint({120, 20});
  centre->setHint({600, 32});
  ASSERT_TRUE(test::waitFor([&] { return centre->width() == 600; }));
  EXPECT_EQ(centre->x(), 200);
  EXPECT_EQ(content->width(), 120);

  const test::Screenshot shot = test::saveScreenshot(bar_, QStringLiteral("title-bar-blocks"));
  EXPECT_EQ(test::pixelAt(shot.image, QPoint(500, 47)), kSlate100);
  EXPECT_EQ(test::pixelAt(shot.image, QPoint(90, 20)), QColor(Qt::white));
  // The middle of the close button's disc.
  EXPECT_EQ(test::pixelAt(shot.image, QPoint(19, 20)), kSlate100);
}

TEST_F(TitleBarTest, AWholeBarLooksRight) {
  auto* title = new QLabel(QStringLiteral("Tarvex"));
  title->setTextFormat(Qt::PlainText);
  bar_->setContent(title);
  // The centre row as the window puts it together.
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* reload = new ReloadButton([] {});
  reload->setEnabled(false);
  layout->addWidget(reload);
  layout->addWidget(new SearchField(0));
  auto* paging = new QHBoxLayout;
  paging->setSpacing(2);
  auto* previous = new PreviousPageButton([] {});
  previous->setEnabled(false);
  paging->addWidget(previous);
  paging->addWidget(new NextPageButton([] {}));
  layout->addLayout(paging);
  bar_->setCenter(row);
  bar_->setCenterShown(true);
  showWindow();
  EXPECT_EQ(row->size(), QSize(32 + 6 + 360 + 6 + 32 + 2 + 32, 32));
  EXPECT_EQ(title->x(), 100);
  test::saveScreenshot(bar_, QStringLiteral("title-bar-full"));
  window_->setWindowState(Qt::WindowFullScreen);
  test::saveScreenshot(bar_, QStringLiteral("title-bar-full-screen"));
  EXPECT_EQ(title->x(), 16);
}

TEST_F(TitleBarTest, ANarrowBarGivesTheContentNoRoomButKeepsTheCentre) {
  auto* content = new Block({300, 20}, kBlue200);
  auto* centre = new Block({500, 32}, kBlue100);
  bar_->setContent(content);
  bar_->setCenter(centre);
  bar_->setCenterShown(true);
  // Narrower than the bar's least width, which this window does not keep.
  window_->layout()->setSizeConstraint(QLayout::SetNoConstraint);
  window_->resize(550, 200);
  showWindow();
  ASSERT_EQ(bar_->width(), 550);
  EXPECT_EQ(bar_->contentWidth(), 0);
  EXPECT_EQ(content->width(), 0);
  EXPECT_EQ(centre->size(), QSize(500, 32));
  EXPECT_EQ(centre->x(), 25);
}

TEST_F(TitleBarTest, FullScreenHidesTheButtonsAndMovesTheContentToTheEdge) {
  auto* content = new Block({200, 20}, kBlue200);
  bar_->setContent(content);
  showWindow();
  ASSERT_EQ(content->x(), 100);

  window_->setWindowState(Qt::WindowFullScreen);
  ASSERT_TRUE(window_->isFullScreen());
  EXPECT_EQ(bar_->trafficLightsEnd(), 0);
  EXPECT_EQ(content->x(), 16);
  for (const Kind kind : {Kind::close, Kind::minimise, Kind::maximise}) {
    EXPECT_FALSE(bar_->windowButton(kind)->isVisible());
  }
  // A full-screen window is neither moved nor maximised from its bar.
  drag(bar_, {500, 20}, {40, 0});
  doubleClick(bar_, {500, 20});
  EXPECT_TRUE(operations_->calls.empty());
  EXPECT_EQ(operations_->moved, QPoint());

  window_->setWindowState(Qt::WindowNoState);
  EXPECT_EQ(bar_->trafficLightsEnd(), 84);
  EXPECT_EQ(content->x(), 100);
  EXPECT_EQ(bar_->windowButton(Kind::close)->geometry(), QRect(12, 12, 24, 24));
  EXPECT_TRUE(bar_->windowButton(Kind::close)->isVisible());

  // Resizing keeps the buttons where they are.
  window_->resize(700, 200);
  ASSERT_TRUE(test::waitFor([&] { return bar_->width() == 700; }));
  EXPECT_EQ(bar_->windowButton(Kind::maximise)->geometry(), QRect(60, 12, 24, 24));
}

TEST_F(TitleBarTest, TheMaximiseButtonShowsTheWindowsState) {
  showWindow();
  WindowButton* maximise = bar_->windowButton(Kind::maximise);
  EXPECT_EQ(maximise->accessibleName(), QStringLiteral("Maximise"));
  test::saveScreenshot(bar_, QStringLiteral("title-bar-window-buttons"));
  window_->setWindowState(Qt::WindowMaximized);
  EXPECT_EQ(maximise->accessibleName(), QStringLiteral("Restore"));
  test::saveScreenshot(bar_, QStringLiteral("title-bar-window-buttons-maximised"));
  window_->setWindowState(Qt::WindowNoState);
  EXPECT_EQ(maximise->accessibleName(), QStringLiteral("Maximise"));
}

TEST_F(TitleBarTest, TheWindowButtonsCloseMinimiseAndMaximise) {
  showWindow();
  const std::vector<std::pair<Kind, std::string>> cases = {
      {Kind::close, "close"},
      {Kind::minimise, "minimise"},
      {Kind::maximise, "toggleMaximised"},
  };
  for (const auto& [kind, call] : cases) {
    SCOPED_TRACE(call);
    operations_->calls.clear();
    WindowButton* button = bar_->windowButton(kind);
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(12, 12));
    // A double click on a button is two clicks of it, never the bar's action.
    QTest::mouseDClick(button, Qt::LeftButton, {}, QPoint(12, 12));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(operations_->calls, (std::vector<std::string>{call, call}));
  }
}

TEST_F(TitleBarTest, WindowButtonsColourTheirDiscWhileHoveredAndPressed) {
  struct Case {
    bool hovered, pressed;
    QColor fill;
  };
  for (const Case& c : std::vector<Case>{{false, false, kSlate100},
                                         {true, false, kSlate200},
                                         {false, true, kSlate300},
                                         {true, true, kSlate300}}) {
    EXPECT_EQ(WindowButton::fill(c.hovered, c.pressed), c.fill);
  }
  showWindow();
  WindowButton* close = bar_->windowButton(Kind::close);
  QTest::mouseMove(close, QPoint(12, 12));
  ASSERT_TRUE(test::waitFor([&] { return close->isHovered(); }));
  EXPECT_EQ(test::pixelAt(close->grab().toImage(), QPoint(7, 12)), kSlate200);
  test::saveScreenshot(bar_, QStringLiteral("title-bar-close-hovered"));
  QTest::mousePress(close, Qt::LeftButton, {}, QPoint(12, 12));
  EXPECT_EQ(test::pixelAt(close->grab().toImage(), QPoint(7, 12)), kSlate300);
  QTest::mouseRelease(close, Qt::LeftButton, {}, QPoint(12, 12));
  QTest::mouseMove(window_.get(), QPoint(500, 150));
  ASSERT_TRUE(test::waitFor([&] { return !close->isHovered(); }));
  EXPECT_EQ(test::pixelAt(close->grab().toImage(), QPoint(7, 12)), kSlate100);
}

TEST_F(TitleBarTest, AMovePastTheDragDistanceHandsTheMoveToTheWindowSystem) {
  showWindow();
  const int distance = QApplication::startDragDistance();
  const QPoint from(500, 20);
  QTest::mousePress(bar_, Qt::LeftButton, {}, from);
  EXPECT_TRUE(operations_->calls.empty()) << "nothing happens on the press itself";
  QTest::mouseMove(bar_, from + QPoint(distance - 1, 0));
  EXPECT_TRUE(operations_->calls.empty());
  EXPECT_EQ(operations_->moved, QPoint());
  QTest::mouseMove(bar_, from + QPoint(distance, 0));
  EXPECT_EQ(operations_->calls, std::vector<std::string>{"startSystemMove"});
  // The window has caught up with the pointer first: the window system
  // starts with the point pressed under the pointer, and adds nothing.
  EXPECT_EQ(operations_->movedAtHandOver, QPoint(distance, 0));
  // The window system has the move: later moves are not the bar's.
  QTest::mouseMove(bar_, from + QPoint(distance + 30, 0));
  QTest::mouseRelease(bar_, Qt::LeftButton, {}, from + QPoint(distance + 30, 0));
  EXPECT_EQ(operations_->calls, std::vector<std::string>{"startSystemMove"});
  EXPECT_EQ(operations_->moved, QPoint(distance, 0));
}

TEST_F(TitleBarTest, WithoutTheWindowSystemTheBarMovesTheWindowByHand) {
  operations_->systemMoves = false;
  auto* title = new QLabel(QStringLiteral("Tarvex"));
  bar_->setContent(title);
  showWindow();
  // A press on a plain title is a press on the bar.
  QTest::mousePress(title, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(title, QPoint(25, 5));
  QTest::mouseMove(title, QPoint(30, 15));
  QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(30, 15));
  EXPECT_EQ(operations_->calls, std::vector<std::string>{"startSystemMove"});
  EXPECT_EQ(operations_->moved, QPoint(25, 10));
  // After the release, moves do nothing.
  QTest::mouseMove(title, QPoint(60, 15));
  EXPECT_EQ(operations_->moved, QPoint(25, 10));
}

TEST_F(TitleBarTest, ADoubleClickDoesTheDesktopsAction) {
  auto* title = new QLabel(QStringLiteral("Tarvex"));
  bar_->setContent(title);
  showWindow();
  struct Case {
    DoubleClickAction action;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {DoubleClickAction::maximise, {"toggleMaximised"}},
      {DoubleClickAction::minimise, {"minimise"}},
      {DoubleClickAction::none, {}},
  };
  for (const Case& c : cases) {
    for (QWidget* target : {static_cast<QWidget*>(bar_), static_cast<QWidget*>(title)}) {
      SCOPED_TRACE(target == bar_ ? "on the bar" : "on the title");
      operations_->calls.clear();
      operations_->action = c.action;
      doubleClick(target, {5, 5});
      EXPECT_EQ(operations_->calls, c.calls);
    }
  }
}

TEST_F(TitleBarTest, ASecondPressThatMovesMovesNothingAndAThirdPressMovesAgain) {
  showWindow();
  const QPoint at(500, 20);
  QTest::mouseClick(bar_, Qt::LeftButton, {}, at);
  QTest::mouseDClick(bar_, Qt::LeftButton, {}, at);
  QTest::mouseMove(bar_, at + QPoint(40, 0));
  QTest::mouseRelease(bar_, Qt::LeftButton, {}, at + QPoint(40, 0));
  EXPECT_EQ(operations_->calls, std::vector<std::string>{"toggleMaximised"});
  // The third press of a triple click is no double click: it moves.
  drag(bar_, at, {40, 0});
  EXPECT_EQ(operations_->calls, (std::vector<std::string>{"toggleMaximised", "startSystemMove"}));
}

TEST_F(TitleBarTest, AClickOnAButtonOfTheCentreIsTheButtons) {
  int clicks = 0;
  auto* centre = new ReloadButton([&clicks] { ++clicks; });
  bar_->setCenter(centre);
  bar_->setCenterShown(true);
  showWindow();
  doubleClick(centre, {16, 16});
  drag(centre, {16, 16}, {40, 0});
  EXPECT_EQ(clicks, 2);
  centre->setEnabled(false);
  doubleClick(centre, {16, 16});
  drag(centre, {16, 16}, {40, 0});
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(operations_->calls.empty());
}

TEST_F(TitleBarTest, TheTrailingSlotHoldsTheMenuButtonAtTheEnd) {
  auto* content = new Block({2000, 20}, kBlue200);
  auto* menu = new Block({32, 32}, kSlate300);
  bar_->setContent(content);
  bar_->setTrailing(menu);
  showWindow();
  EXPECT_EQ(menu->geometry(), QRect(960, 8, 32, 32));
  // The content stops 16 px before the menu button.
  EXPECT_EQ(content->geometry().right() + 1, 960 - 16);
  test::saveScreenshot(bar_, QStringLiteral("title-bar-trailing"));
}

TEST_F(TitleBarTest, AtItsLeastWidthEveryPartHasItsRoom) {
  bar_->setContent(new Block({2000, 20}, kBlue200));
  bar_->setTrailing(new Block({32, 32}, kSlate300));
  // Without a centre: the buttons, the content's least room and the menu.
  EXPECT_EQ(bar_->minimumSizeHint().width(), 84 + 16 + 32 + 16 + 32 + 8);
  // With one, whether shown or not: centred, 12 px from the content's least
  // room on the one side and as far from the edge on the other.
  auto* centre = new Block({500, 32}, kBlue100);
  bar_->setCenter(centre);
  const int least = 500 + 2 * (84 + 16 + 32 + 12);
  EXPECT_EQ(bar_->minimumSizeHint().width(), least);
  bar_->setCenterShown(true);
  EXPECT_EQ(bar_->minimumSizeHint().width(), least);
  // A window's layout keeps it.
  window_->resize(400, 200);
  showWindow();
  EXPECT_EQ(window_->width(), least);
  EXPECT_EQ(bar_->contentWidth(), 32);
  EXPECT_EQ(bar_->content()->geometry().right() + 12, centre->x() - 1);
  EXPECT_LT(centre->geometry().right(), bar_->trailing()->x());
  test::saveScreenshot(bar_, QStringLiteral("title-bar-least-width"));
}

TEST_F(TitleBarTest, AReplacedWidgetGoesAndTheNewOneTakesItsPlace) {
  QPointer<QWidget> first = new Block({50, 20}, kBlue200);
  bar_->setContent(first);
  showWindow();
  bar_->setContent(first);  // the same one again: kept
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(first.isNull());
  auto* second = new Block({80, 20}, kBlue300);
  bar_->setContent(second);
  EXPECT_FALSE(first->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(bar_->content(), second);
  EXPECT_EQ(second->geometry(), QRect(100, 14, 80, 20));
  bar_->setContent(nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(bar_->content(), nullptr);
}

// The real window's operations, with a window system that takes the move
// or not; when it does, it notes where under the pointer the window was.
class HandOverOperations final : public WindowOperations {
 public:
  HandOverOperations(QWidget* window, bool takesMoves)
      : window_(window), real_(window), takesMoves_(takesMoves) {}

  void minimise() override { real_.minimise(); }
  void toggleMaximised() override { real_.toggleMaximised(); }
  void close() override { real_.close(); }
  bool startSystemMove() override {
    underPointerAtHandOver = window_->mapFromGlobal(QCursor::pos());
    return takesMoves_;
  }
  QPoint position() override { return real_.position(); }
  void moveTo(QPoint topLeft) override { real_.moveTo(topLeft); }
  DoubleClickAction doubleClickAction() override { return DoubleClickAction::none; }

  std::optional<QPoint> underPointerAtHandOver;

 private:
  QWidget* window_;
  TopLevelWindowOperations real_;
  bool takesMoves_;
};

TEST(TitleBarOnTheDisplay, TheWindowStaysUnderThePointerWhereItWasPressed) {
  test::application();
  for (const bool takesMoves : {false, true}) {
    SCOPED_TRACE(takesMoves ? "the window system takes the move" : "moved by hand");
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto operations = std::make_unique<HandOverOperations>(window.get(), takesMoves);
    HandOverOperations* seen = operations.get();
    auto* bar = new TitleBar(std::move(operations));
    layout->addWidget(bar);
    layout->addStretch(1);
    window->setGeometry(200, 200, 800, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QPoint start = window->pos();
    const QPoint pressed(400, 24);  // in the window, on the bar's empty middle
    const QPoint origin = window->mapToGlobal(pressed);
    const auto underPointer = [&] { return window->mapFromGlobal(QCursor::pos()); };

    ASSERT_TRUE(test::movePointer(origin));
    ASSERT_TRUE(test::pressPointer());
    ASSERT_TRUE(test::waitFor([] { return QGuiApplication::mouseButtons() == Qt::LeftButton; }));
    // Past the drag distance at once, then on: the point pressed stays under
    // the pointer, also when the move starts.
    const int distance = QApplication::startDragDistance();
    for (const QPoint by : {QPoint(distance + 2, 3), QPoint(distance + 20, 8), QPoint(90, -30)}) {
      SCOPED_TRACE(by.x());
      ASSERT_TRUE(test::movePointer(origin + by));
      if (takesMoves) {
        ASSERT_TRUE(test::waitFor([&] { return seen->underPointerAtHandOver.has_value(); }));
        EXPECT_EQ(*seen->underPointerAtHandOver, pressed);
        break;
      }
      EXPECT_TRUE(test::waitFor([&] { return window->pos() == start + by; }))
          << "moved by " << (window->pos() - start).x() << ", " << (window->pos() - start).y();
      EXPECT_EQ(underPointer(), pressed);
    }
    ASSERT_TRUE(test::releasePointer());
    ASSERT_TRUE(test::waitFor([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }));
  }
  // Back to the far corner, where the pointer rests between tests.
  test::movePointer(QGuiApplication::primaryScreen()->geometry().bottomRight());
}

}  // namespace
}  // namespace tarvex::shell
