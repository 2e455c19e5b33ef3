// The title bar's icon buttons: their colours by state, the four buttons'
// icons and tooltips, and in a real window hover, press, clicks and the
// tooltip below the button, with pixel probes of what is drawn.
#include "shell/title_bar_icon_button.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "shell/app_colors.h"
#include "shell/testing/qt_test_support.h"
#include "shell/tooltip_view.h"

namespace tarvex::shell {
namespace {

using namespace AppColors;

// All eight combinations of the three flags are listed: while disabled, the tint is always
// slate300 and there is no fill, whatever hover and press say.
TEST(TitleBarIconButtonLook, IconAndFillFollowTheState) {
  struct Case {
    bool enabled, hovered, pressed;
    QColor tint;
    std::optional<QColor> fill;
  };
  const std::vector<Case> cases = {
      {false, false, false, kSlate300, std::nullopt}, {false, true, false, kSlate300, std::nullopt},
      {false, false, true, kSlate300, std::nullopt},  {false, true, true, kSlate300, std::nullopt},
      {true, false, false, kSlate700, std::nullopt},  {true, true, false, kSlate700, kSlate50},
      {true, false, true, kSlate700, kSlate100},      {true, true, true, kSlate700, kSlate100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " hovered " << c.hovered
                                    << " pressed " << c.pressed);
    EXPECT_EQ(TitleBarIconButton::tint(c.enabled), c.tint);
    EXPECT_EQ(TitleBarIconButton::fill(c.enabled, c.hovered, c.pressed), c.fill);
  }
}

// The buttons get empty actions ({}), which the constructor's click handler tolerates; only their
// fixed properties are read.
TEST(TitleBarIconButtons, EachHasItsIconAndTooltip) {
  test::application();
  const ReloadButton reload({});
  const CancelQueryButton cancel({});
  const PreviousPageButton previous({});
  const NextPageButton next({});
  struct Case {
    const TitleBarIconButton* button;
    const char* icon;
    const char* tooltip;
  };
  for (const Case& c : std::vector<Case>{{&reload, "arrow-clockwise", "Reload"},
                                         {&cancel, "x", "Cancel query"},
                                         {&previous, "caret-left", "Previous"},
                                         {&next, "caret-right", "Next"}}) {
    SCOPED_TRACE(c.tooltip);
    EXPECT_EQ(c.button->icon(), QString::fromUtf8(c.icon));
    EXPECT_EQ(c.button->tooltip(), QString::fromUtf8(c.tooltip));
    EXPECT_EQ(c.button->size(), QSize(32, 32));
    EXPECT_EQ(c.button->focusPolicy(), Qt::NoFocus);
  }
}

// A 300 × 120 window holds the reload button and the next button side by side at 20 px margins;
// the 60 px bottom margin keeps window below the buttons, where the tooltip hangs.
class TitleBarIconButtonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::application(); }

  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->setGeometry(100, 100, 300, 120);
    auto* layout = new QHBoxLayout(window_.get());
    layout->setContentsMargins(20, 20, 20, 60);
    button_ = new ReloadButton([this] { ++clicks_; });
    other_ = new NextPageButton([] {});
    layout->addWidget(button_);
    layout->addWidget(other_);
    layout->addStretch(1);
    // The pointer that the test before left over its button rests away from
    // this window.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  QList<TooltipView*> shownTooltips() const { return test::shownTooltips(window_.get()); }

  QRect inWindow(const QWidget* widget) const { return test::inWindow(window_.get(), widget); }

  // (16, 16) is the centre of a 32 px button. The wait ends only when button_ is hovered exactly
  // when it is the target, so hovering other_ also waits for button_ to drop its hover.
  void hover(QWidget* widget) {
    QTest::mouseMove(widget, QPoint(16, 16));
    ASSERT_TRUE(test::waitFor([&] { return button_->isHovered() == (widget == button_); }));
  }

  // The button's fill (inside the ring), its ring, and the icon's darkest
  // pixel.
  struct Probe {
    QColor fill, ring, icon;
  };
  // (4, 16) lies inside the 1 px ring on the left, at mid height, and (0, 16) lies on the ring
  // itself. The scan of 8 to 23 covers the 16 px icon square at offset 8. Starting from white and
  // keeping the lowest lightness picks the icon's solid stroke rather than an antialiased edge.
  Probe probe(const QString& name) {
    const QImage image = test::saveScreenshot(button_, name).image;
    QColor darkest = Qt::white;
    for (int y = 8; y < 24; ++y) {
      for (int x = 8; x < 24; ++x) {
        const QColor c = test::pixelAt(image, QPoint(x, y));
        if (c.lightness() < darkest.lightness()) {
          darkest = c;
        }
      }
    }
    return {test::pixelAt(image, QPoint(4, 16)), test::pixelAt(image, QPoint(0, 16)), darkest};
  }

  std::unique_ptr<QWidget> window_;
  ReloadButton* button_ = nullptr;
  NextPageButton* other_ = nullptr;
  int clicks_ = 0;
};

// With no fill, the idle probe inside the ring reads what lies behind the button.
TEST_F(TitleBarIconButtonTest, AnEnabledButtonFillsWhileHoveredAndPressed) {
  const QColor white(Qt::white);
  Probe idle = probe(QStringLiteral("title-bar-icon-button-enabled"));
  EXPECT_EQ(idle.fill, white);
  EXPECT_EQ(idle.ring, kSlate100);
  EXPECT_EQ(idle.icon, kSlate700);

  hover(button_);
  Probe hovered = probe(QStringLiteral("title-bar-icon-button-hovered"));
  EXPECT_EQ(hovered.fill, kSlate50);
  EXPECT_EQ(hovered.ring, kSlate100);

  QTest::mousePress(button_, Qt::LeftButton, {}, QPoint(16, 16));
  Probe pressed = probe(QStringLiteral("title-bar-icon-button-pressed"));
  EXPECT_EQ(pressed.fill, kSlate100);
  // A press dragged off the button stays pressed until released, and clicks
  // nothing.
  QTest::mouseMove(button_, QPoint(100, 16));
  EXPECT_TRUE(button_->isPressed());
  QTest::mouseRelease(button_, Qt::LeftButton, {}, QPoint(100, 16));
  EXPECT_FALSE(button_->isPressed());
  EXPECT_EQ(clicks_, 0);

  // Even a corner of the square is the button's.
  QTest::mouseClick(button_, Qt::LeftButton, {}, QPoint(0, 0));
  QTest::mouseClick(button_, Qt::LeftButton, {}, QPoint(31, 31));
  EXPECT_EQ(clicks_, 2);
}

// A disabled button shows no fill even when hovered, and does not become pressed, yet its tooltip
// still shows because hoverChanged looks only at hover.
TEST_F(TitleBarIconButtonTest, ADisabledButtonIsPaleTakesNoClicksAndStillShowsItsTooltip) {
  button_->setEnabled(false);
  hover(button_);
  Probe disabled = probe(QStringLiteral("title-bar-icon-button-disabled-hovered"));
  EXPECT_EQ(disabled.fill, QColor(Qt::white));
  EXPECT_EQ(disabled.ring, kSlate100);
  EXPECT_EQ(disabled.icon, kSlate300);
  ASSERT_EQ(shownTooltips().size(), 1);
  EXPECT_EQ(shownTooltips().front()->text(), QStringLiteral("Reload"));

  QTest::mousePress(button_, Qt::LeftButton, {}, QPoint(16, 16));
  EXPECT_FALSE(button_->isPressed());
  EXPECT_EQ(probe(QStringLiteral("title-bar-icon-button-disabled-pressed")).fill,
            QColor(Qt::white));
  QTest::mouseRelease(button_, Qt::LeftButton, {}, QPoint(16, 16));
  EXPECT_EQ(clicks_, 0);
}

TEST_F(TitleBarIconButtonTest, TheTooltipHangsFourPixelsBelowWhileHovered) {
  EXPECT_TRUE(shownTooltips().isEmpty());
  hover(button_);
  ASSERT_EQ(shownTooltips().size(), 1);
  TooltipView* tip = shownTooltips().front();
  EXPECT_EQ(tip->text(), QStringLiteral("Reload"));
  const QRect button = inWindow(button_), label = inWindow(tip);
  // bottom() is the button's last row, so + 1 is the first row under it, and + 4 is the gap.
  EXPECT_EQ(label.top(), button.bottom() + 1 + 4);
  // One pixel of slack allows for rounding when a label of odd width is centred.
  EXPECT_LE(std::abs(label.center().x() - button.center().x()), 1);
  // The tooltip lets mouse events through, so it cannot take the hover from the widgets it covers.
  EXPECT_TRUE(tip->testAttribute(Qt::WA_TransparentForMouseEvents));
  test::saveScreenshot(window_.get(), QStringLiteral("title-bar-icon-button-tooltip"));

  // Moving to the next button moves the tooltip with the hover, at once.
  hover(other_);
  ASSERT_EQ(shownTooltips().size(), 1);
  EXPECT_EQ(shownTooltips().front()->text(), QStringLiteral("Next"));
  // (250, 100) is in the bottom margin, clear of both buttons; the hover ends asynchronously,
  // hence the wait.
  QTest::mouseMove(window_.get(), QPoint(250, 100));
  ASSERT_TRUE(test::waitFor([&] { return shownTooltips().isEmpty(); }));
}

// Hiding clears the hover and the tooltip at once: both are checked with no wait.
TEST_F(TitleBarIconButtonTest, AHiddenButtonLosesItsHoverAndTooltip) {
  hover(button_);
  ASSERT_EQ(shownTooltips().size(), 1);
  button_->hide();
  EXPECT_FALSE(button_->isHovered());
  EXPECT_TRUE(shownTooltips().isEmpty());
}

}  // namespace
}  // namespace tarvex::shell
