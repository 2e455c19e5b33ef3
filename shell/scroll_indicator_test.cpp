/*
 * Checks the indicator at two levels. Table-driven cases cover the pure span and knob arithmetic.
 * A fixture then wraps a real QScrollArea in a shown window and drives its hidden scroll bars. The
 * fixture's tests cover layout and resizing, the number of strips, showing and fading with and
 * without animation, restarting the fade, where the knob's pixels land, mouse input passing
 * through, and drawing after the area is deleted. Timing is passed in so that delays are long
 * where a state must hold and short where its end must be seen.
 */
#include "shell/scroll_indicator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_colors.h"
#include "shell/testing/qt_test_support.h"

namespace tarvex::shell {
namespace {

using namespace std::chrono_literals;
using Span = ScrollIndicator::Span;

TEST(ScrollIndicatorSpan, IsTheVisiblePartsShareAndPosition) {
  struct Case {
    std::string name;
    double visible, total, origin;
    std::optional<Span> expected;
  };
  // The expected values follow visible/total and origin/(total - visible): 180/9000 = 0.02,
  // 150/300 = 0.5 and 300/300 = 1.
  const std::vector<Case> cases = {
      {"content that fits exactly", 100, 100, 0, std::nullopt},
      {"content shorter than the view", 200, 100, 0, std::nullopt},
      {"no content", 100, 0, 0, std::nullopt},
      {"at the top", 180, 9000, 0, Span{0.02, 0}},
      {"half way", 100, 400, 150, Span{0.25, 0.5}},
      {"at the bottom", 100, 400, 300, Span{0.25, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScrollIndicator::span(c.visible, c.total, c.origin), c.expected);
  }
}

TEST(ScrollIndicatorKnob, HasTheLengthAndPositionOfTheSpan) {
  struct Case {
    std::string name;
    std::optional<Span> span;
    QSizeF strip;
    bool vertical;
    std::optional<QRectF> expected;
  };
  // The vertical strips are 12 × 180, as place makes them for a 200-high container. A proportion
  // of 0.02 of 180 is under 24, so the knob is 24 long with 156 of travel. A proportion of 0.5
  // gives a knob 90 long at 90 × 0.5 = 45. The horizontal knob is 100 long with 300 of travel,
  // placing it at 150 for offset 0.5 and at 300 once overscrolled.
  const std::vector<Case> cases = {
      {"no span", std::nullopt, {12, 180}, true, std::nullopt},
      {"50 times the view: the shortest knob", Span{0.02, 0}, {12, 180}, true, QRectF(2, 0, 8, 24)},
      {"50 times the view, at the bottom", Span{0.02, 1}, {12, 180}, true, QRectF(2, 156, 8, 24)},
      {"overscrolled past the top", Span{0.02, -0.3}, {12, 180}, true, QRectF(2, 0, 8, 24)},
      {"overscrolled past the bottom", Span{0.02, 1.4}, {12, 180}, true, QRectF(2, 156, 8, 24)},
      {"half the content, half way", Span{0.5, 0.5}, {12, 180}, true, QRectF(2, 45, 8, 90)},
      {"horizontal", Span{0.25, 0.5}, {400, 12}, false, QRectF(150, 2, 100, 8)},
      {"horizontal, overscrolled past the end",
       Span{0.25, 1.1},
       {400, 12},
       false,
       QRectF(300, 2, 100, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScrollIndicator::knob(c.span, c.strip, c.vertical), c.expected);
  }
}

// A 300 × 200 container around a scroll area whose content is 2000 × 9000.
class ScrollIndicatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::application(); }

  // Once wrap reparents them, the container owns the area and its content, so resetting container_
  // in a later call frees the earlier set.
  void wrap(bool horizontal, ScrollIndicator::Timing timing) {
    area_ = new QScrollArea;
    content_ = new QWidget;
    content_->setFixedSize(2000, 9000);
    content_->setAutoFillBackground(true);
    area_->setWidget(content_);
    area_->setFrameShape(QFrame::NoFrame);
    container_.reset(ScrollIndicator::wrap(area_, horizontal, timing));
    container_->setGeometry(100, 100, 300, 200);
    container_->show();
    // Waiting for exposure lets grab and widgetAt work on a window that has actually been drawn.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(container_.get()));
  }

  // Tells the strips apart by axis and returns nullptr when that axis has no strip.
  ScrollIndicator* indicator(bool vertical) const {
    for (auto* found : container_->findChildren<ScrollIndicator*>()) {
      if (found->isVertical() == vertical) {
        return found;
      }
    }
    return nullptr;
  }

  QScrollArea* area_ = nullptr;
  QWidget* content_ = nullptr;
  std::unique_ptr<QWidget> container_;
};

TEST_F(ScrollIndicatorTest, WrappingHidesTheScrollBarsAndLaysTheStripsOverTheEdges) {
  wrap(true, {});
  EXPECT_FALSE(area_->verticalScrollBar()->isVisible());
  EXPECT_FALSE(area_->horizontalScrollBar()->isVisible());
  EXPECT_EQ(area_->geometry(), container_->rect());
  EXPECT_EQ(area_->viewport()->size(), QSize(300, 200));  // no room kept for bars
  ASSERT_NE(indicator(true), nullptr);
  ASSERT_NE(indicator(false), nullptr);
  // 300 − 12 = 288 across, and the 10-pixel insets top and bottom leave 180; the horizontal strip
  // is 300 − 20 = 280 long at 200 − 12 = 188.
  EXPECT_EQ(indicator(true)->geometry(), QRect(288, 10, 12, 180));
  EXPECT_EQ(indicator(false)->geometry(), QRect(10, 188, 280, 12));
  // Nothing has moved yet, so both strips start invisible.
  EXPECT_EQ(indicator(true)->opacity(), 0);
  EXPECT_EQ(indicator(false)->opacity(), 0);

  // The container is shown, so its resize event reaches the indicators' filter at once and they
  // are re-placed before the checks.
  container_->resize(500, 400);
  EXPECT_EQ(indicator(true)->geometry(), QRect(488, 10, 12, 380));
  EXPECT_EQ(indicator(false)->geometry(), QRect(10, 388, 480, 12));
}

TEST_F(ScrollIndicatorTest, WithoutTheHorizontalFlagThereIsOnlyTheVerticalStrip) {
  wrap(false, {});
  EXPECT_EQ(container_->findChildren<ScrollIndicator*>().size(), 1);
  EXPECT_NE(indicator(true), nullptr);
}

TEST_F(ScrollIndicatorTest, MovementShowsTheKnobsAndTheyFadeAfterTheDelay) {
  // 0ms exercises animateTo's direct setOpacity path, and 40ms its animated one.
  for (const auto animation : {0ms, 40ms}) {
    SCOPED_TRACE(animation.count());
    // Shown: a delay no pause of a busy machine reaches, so that the full
    // opacity cannot be missed between the fade-in and the fade.
    wrap(true, {.fadeDelay = 10s, .animation = animation});
    ScrollIndicator* vertical = indicator(true);
    EXPECT_FALSE(vertical->pendingFade().has_value());
    area_->verticalScrollBar()->setValue(3000);
    ASSERT_TRUE(test::waitFor([&] { return vertical->opacity() == 1; }));
    // Either axis's movement shows both strips.
    EXPECT_EQ(indicator(false)->opacity(), vertical->opacity());

    // Faded: once the delay has run out, back to nothing.
    wrap(true, {.fadeDelay = 60ms, .animation = animation});
    vertical = indicator(true);
    area_->verticalScrollBar()->setValue(3000);
    // The single-shot timer is active right after the movement.
    ASSERT_TRUE(vertical->pendingFade().has_value());
    ASSERT_TRUE(
        test::waitFor([&] { return !vertical->pendingFade() && vertical->opacity() == 0; }));
    EXPECT_EQ(indicator(false)->opacity(), 0);
  }
}

TEST_F(ScrollIndicatorTest, EachMovementRestartsTheFade) {
  wrap(true, {.fadeDelay = 10s, .animation = 0ms});
  ScrollIndicator* vertical = indicator(true);
  area_->verticalScrollBar()->setValue(100);
  ASSERT_TRUE(vertical->pendingFade().has_value());
  // After 30 ms the remaining time is below the full 10 s, so a restart shows up as a rise.
  QTest::qWait(30);
  const auto before = *vertical->pendingFade();
  EXPECT_LT(before, 10s);
  // A horizontal movement restarts the vertical strip's timer too, because each indicator listens
  // to both bars.
  area_->horizontalScrollBar()->setValue(100);
  ASSERT_TRUE(vertical->pendingFade().has_value());
  EXPECT_GT(*vertical->pendingFade(), before);
  EXPECT_EQ(vertical->opacity(), 1);
}

TEST_F(ScrollIndicatorTest, TheKnobIsDrawnWhereTheContentStandsAndPinnedAtTheEnds) {
  wrap(true, {.fadeDelay = 10s, .animation = 0ms});
  QScrollBar* bar = area_->verticalScrollBar();
  // 200 px of 9000 in a 180 px strip: the shortest knob, 24 px.
  bar->setValue(bar->minimum() + 1);
  bar->setValue(bar->minimum());
  QImage shot = container_->grab().toImage();
  // x 294 lies within the knob, which spans 290 to 298: the strip starts at 288, plus the 2
  // margin, for a thickness of 8. y 10 + 12 is inside the 24-long knob at the strip's top, y 10 +
  // 30 is below it, and x 289 lies in the margin.
  EXPECT_EQ(test::pixelAt(shot, QPoint(294, 10 + 12)), AppColors::kSlate300);
  EXPECT_NE(test::pixelAt(shot, QPoint(294, 10 + 30)), AppColors::kSlate300);
  EXPECT_NE(test::pixelAt(shot, QPoint(289, 10 + 12)), AppColors::kSlate300);  // 2 px margin

  bar->setValue(bar->maximum());
  shot = container_->grab().toImage();
  // At the maximum the knob is pinned to the strip's bottom at 190, so 12 above it is inside the
  // knob and 30 above is not.
  EXPECT_EQ(test::pixelAt(shot, QPoint(294, 190 - 12)), AppColors::kSlate300);
  EXPECT_NE(test::pixelAt(shot, QPoint(294, 190 - 30)), AppColors::kSlate300);
}

TEST_F(ScrollIndicatorTest, ClicksAndTheWheelReachTheContentBeneath) {
  wrap(true, {});
  // A movement shows the strip, so it is visible over the content when the click is made.
  area_->verticalScrollBar()->setValue(10);
  int presses = 0;
  struct Counter : QObject {
    int* presses;
    explicit Counter(int* p) : presses(p) {}
    bool eventFilter(QObject*, QEvent* event) override {
      *presses += event->type() == QEvent::MouseButtonPress;
      return false;
    }
  } counter(&presses);
  content_->installEventFilter(&counter);

  const QPoint onStrip(294, 50);
  // The point lies inside the strip, so the press would land on the strip if it took mouse events.
  ASSERT_TRUE(indicator(true)->geometry().contains(onStrip));
  // Qt sends wheel events to the widget under the pointer, as it does clicks.
  EXPECT_EQ(QApplication::widgetAt(container_->mapToGlobal(onStrip)), content_);
  QTest::mouseClick(container_->windowHandle(), Qt::LeftButton, {}, onStrip);
  // The counter on the content saw exactly one press.
  EXPECT_EQ(presses, 1);
}

TEST_F(ScrollIndicatorTest, WithTheScrollAreaGoneNothingIsDrawn) {
  wrap(true, {.fadeDelay = 10s, .animation = 0ms});
  area_->verticalScrollBar()->setValue(100);
  ScrollIndicator* vertical = indicator(true);
  ASSERT_TRUE(vertical->currentSpan().has_value());
  // Deleting the area nulls the indicator's QPointer, while the indicator itself, a child of the
  // container, lives on.
  delete area_;
  EXPECT_FALSE(vertical->currentSpan().has_value());
  const QImage shot = container_->grab().toImage();
  // The pixel is checked where a knob for value 100 would have been drawn, near the strip's top,
  // and it is not the knob's colour.
  EXPECT_NE(test::pixelAt(shot, QPoint(294, 20)), AppColors::kSlate300);
}

}  // namespace
}  // namespace tarvex::shell
