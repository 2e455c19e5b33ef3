// The palette's small widgets: their colour and state rules as tables, and
// their behaviour in a real window with real pointer events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <string>
#include <vector>

#include "shell/action_button.h"
#include "shell/app_colors.h"
#include "shell/border_line.h"
#include "shell/error_view.h"
#include "shell/icon_button.h"
#include "shell/testing/qt_test_support.h"
#include "shell/tooltip_view.h"

namespace tarvex::shell {
namespace {

using namespace AppColors;
using Tint = ActionButton::Tint;

// The 16 rows cover every mix of tint, enabled, hovered and pressed. The third colour is the one
// the window tests read at (6, 6). While the button is enabled, pressed wins over hovered. While
// it is disabled, hover and press change nothing.
TEST(ActionButtonColors, FollowTheTintAndTheState) {
  struct Case {
    Tint tint;
    bool enabled, hovered, pressed;
    ActionButton::Colors expected;
  };
  const std::vector<Case> cases = {
      {Tint::blue, true, false, false, {kBlue800, kBlue300, kBlue50}},
      {Tint::blue, true, true, false, {kBlue800, kBlue300, kBlue100}},
      {Tint::blue, true, false, true, {kBlue800, kBlue300, kBlue200}},
      {Tint::blue, true, true, true, {kBlue800, kBlue300, kBlue200}},
      {Tint::blue, false, false, false, {kBlue700, kBlue200, kBlue25}},
      {Tint::blue, false, true, false, {kBlue700, kBlue200, kBlue25}},
      {Tint::blue, false, false, true, {kBlue700, kBlue200, kBlue25}},
      {Tint::blue, false, true, true, {kBlue700, kBlue200, kBlue25}},
      {Tint::slate, true, false, false, {kSlate700, kSlate200, kSlate50}},
      {Tint::slate, true, true, false, {kSlate700, kSlate200, kSlate100}},
      {Tint::slate, true, false, true, {kSlate700, kSlate200, kSlate200}},
      {Tint::slate, true, true, true, {kSlate700, kSlate200, kSlate200}},
      {Tint::slate, false, false, false, {kSlate600, kSlate100, kSlate25}},
      {Tint::slate, false, true, false, {kSlate600, kSlate100, kSlate25}},
      {Tint::slate, false, false, true, {kSlate600, kSlate100, kSlate25}},
      {Tint::slate, false, true, true, {kSlate600, kSlate100, kSlate25}},
  };
  for (const Case& c : cases) {
    // The trace names the row, so a failure shows which mix broke.
    SCOPED_TRACE(testing::Message()
                 << (c.tint == Tint::blue ? "blue" : "slate") << " enabled " << c.enabled
                 << " hovered " << c.hovered << " pressed " << c.pressed);
    EXPECT_EQ(ActionButton::colors(c.tint, c.enabled, c.hovered, c.pressed), c.expected);
  }
}

// All four disabled rows are kSlate400 with an empty background, whatever the toggle or hover.
// While the button is enabled, the toggle picks blue or slate and hover darkens the tint. The
// enabled, toggled, unhovered row has a first background colour but no second one.
TEST(IconButtonLook, TintAndBackgroundFollowTheState) {
  using Background = IconButton::Background;
  struct Case {
    bool enabled, toggled, hovered;
    QColor tint;
    Background background;
  };
  const std::vector<Case> cases = {
      {false, false, false, kSlate400, {}},
      {false, true, false, kSlate400, {}},
      {false, false, true, kSlate400, {}},
      {false, true, true, kSlate400, {}},
      {true, true, true, kBlue500, {kBlue200, kBlue50}},
      {true, true, false, kBlue400, {kBlue50, std::nullopt}},
      {true, false, true, kSlate600, {kSlate200, kSlate50}},
      {true, false, false, kSlate500, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " toggled " << c.toggled
                                    << " hovered " << c.hovered);
    EXPECT_EQ(IconButton::tint(c.enabled, c.toggled, c.hovered), c.tint);
    EXPECT_EQ(IconButton::background(c.enabled, c.toggled, c.hovered), c.background);
  }
}

// Worked through with button x 100–140, top 50, label 80 × 16. Centred: x = 100 + (40 − 80) / 2 =
// 80, and y = 50 − 4 − 16 = 30. Trailing: x = 140 − 80 = 60, or x = 100 with the last argument
// true. Below: y = 50 + 20 + 4 = 74.
TEST(TooltipPlacementTest, StandsFourPixelsOffTheButton) {
  const QRect button(100, 50, 40, 20);
  const QSize label(80, 16);
  EXPECT_EQ(HoverTooltip::place(TooltipPlacement::aboveCentred, button, label, false),
            QPoint(80, 30));
  EXPECT_EQ(HoverTooltip::place(TooltipPlacement::aboveTrailing, button, label, false),
            QPoint(60, 30));
  EXPECT_EQ(HoverTooltip::place(TooltipPlacement::aboveTrailing, button, label, true),
            QPoint(100, 30));
  EXPECT_EQ(HoverTooltip::place(TooltipPlacement::belowCentred, button, label, false),
            QPoint(80, 74));
}

// A shown window holding the widgets under test, away from the screen's edge.
class WidgetsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::application(); }

  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    // The 60 px margins leave 280 × 180 for the widgets. That is where the border line's width of
    // window width − 120 comes from.
    window_->setGeometry(100, 100, 400, 300);
    layout_ = new QVBoxLayout(window_.get());
    layout_->setContentsMargins(60, 60, 60, 60);
  }

  void showWindow() {
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  QList<TooltipView*> shownTooltips() const { return test::shownTooltips(window_.get()); }

  QRect inWindow(const QWidget* widget) const { return test::inWindow(window_.get(), widget); }

  std::unique_ptr<QWidget> window_;
  QVBoxLayout* layout_ = nullptr;
};

TEST_F(WidgetsTest, APressDraggedOffTheButtonStaysPressedUntilReleasedAndDoesNotClick) {
  int clicks = 0;
  auto* button = new ActionButton(QStringLiteral("Run query"), Tint::blue, std::nullopt,
                                  [&clicks] { ++clicks; });
  layout_->addWidget(button, 0, Qt::AlignCenter);
  showWindow();
  const QPoint inside = button->rect().center();
  // The window's (5, 5) lies in its margin, so this point is outside the button, in the button's
  // own coordinates.
  const QPoint outside = button->mapFrom(window_.get(), QPoint(5, 5));

  QTest::mouseMove(button, inside);
  // The press is made only once hover has been reported, so it starts from the hovered state.
  ASSERT_TRUE(test::waitFor([&] { return button->isHovered(); }));
  QTest::mousePress(button, Qt::LeftButton, {}, inside);
  EXPECT_TRUE(button->isPressed());
  QTest::mouseMove(button, outside);
  EXPECT_TRUE(button->isPressed());
  // Dragged off, the button still draws the pressed fill kBlue200, not the plain fill it would
  // have when not hovered.
  EXPECT_EQ(test::pixelAt(button->grab().toImage(), QPoint(6, 6)), kBlue200);
  QTest::mouseRelease(button, Qt::LeftButton, {}, outside);
  EXPECT_FALSE(button->isPressed());
  EXPECT_EQ(clicks, 0);

  // A full click inside counts once and leaves the button unpressed.
  QTest::mouseClick(button, Qt::LeftButton, {}, inside);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(button->isPressed());
}

TEST_F(WidgetsTest, ADisabledButtonKeepsItsFillUnderHoverAndPress) {
  // Each tint gets its own button, deleted at the end of the round, so the second round does not
  // share the layout with the first.
  for (const Tint tint : {Tint::blue, Tint::slate}) {
    SCOPED_TRACE(tint == Tint::blue ? "blue" : "slate");
    int clicks = 0;
    auto* button =
        new ActionButton(QStringLiteral("Copy error"), tint, std::nullopt, [&clicks] { ++clicks; });
    layout_->addWidget(button, 0, Qt::AlignCenter);
    showWindow();
    // The pointer is moved into the margin first, so the move onto the button is a fresh entry.
    QTest::mouseMove(window_.get(), QPoint(5, 5));
    const QPoint inside = button->rect().center();
    QTest::mouseMove(button, inside);
    ASSERT_TRUE(test::waitFor([&] { return button->isHovered(); }));
    QTest::mousePress(button, Qt::LeftButton, {}, inside);
    ASSERT_TRUE(button->isPressed());
    // The owner disables it in the middle of the press.
    button->setEnabled(false);
    const QColor disabledFill = tint == Tint::blue ? kBlue25 : kSlate25;
    // Disabled mid-press, the fill goes straight to the disabled row's colour; per the table, the
    // press no longer counts.
    EXPECT_EQ(test::pixelAt(button->grab().toImage(), QPoint(6, 6)), disabledFill);
    QTest::mouseRelease(button, Qt::LeftButton, {}, inside);
    QTest::mouseClick(button, Qt::LeftButton, {}, inside);
    EXPECT_EQ(clicks, 0);
    // Hover survives while the button is disabled, so re-enabling can show the hover fill without
    // the pointer moving.
    EXPECT_TRUE(button->isHovered());
    EXPECT_EQ(test::pixelAt(button->grab().toImage(), QPoint(6, 6)), disabledFill);
    // Enabled again, it shows its hover and is no longer pressed.
    button->setEnabled(true);
    EXPECT_FALSE(button->isPressed());
    // This is the table's row for enabled, hovered and not pressed. The press was dropped when the
    // button was disabled.
    EXPECT_EQ(test::pixelAt(button->grab().toImage(), QPoint(6, 6)),
              tint == Tint::blue ? kBlue100 : kSlate100);
    delete button;
  }
}

TEST_F(WidgetsTest, ActionButtonTooltipShowsAboveWhileHoveredAndOnlyWhenGiven) {
  auto* withTip =
      new ActionButton(QStringLiteral("Run query"), Tint::blue, QStringLiteral("Ctrl+↩"), [] {});
  auto* withoutTip =
      new ActionButton(QStringLiteral("Copy error"), Tint::slate, std::nullopt, [] {});
  layout_->addWidget(withTip, 0, Qt::AlignCenter);
  layout_->addWidget(withoutTip, 0, Qt::AlignCenter);
  showWindow();

  QTest::mouseMove(withTip, withTip->rect().center());
  ASSERT_TRUE(test::waitFor([&] { return shownTooltips().size() == 1; }));
  TooltipView* tip = shownTooltips().front();
  EXPECT_EQ(tip->text(), QStringLiteral("Ctrl+↩"));
  const QRect button = inWindow(withTip), label = inWindow(tip);
  // The label's exclusive bottom meets the button's top less 4: the same 4 px gap that place()
  // keeps.
  EXPECT_EQ(label.bottom() + 1, button.top() - 4);
  EXPECT_LE(std::abs(label.center().x() - button.center().x()), 1);
  // Mouse events pass through the tip, so it cannot take hover from whatever lies under it.
  EXPECT_TRUE(tip->testAttribute(Qt::WA_TransparentForMouseEvents));

  QTest::mouseMove(withoutTip, withoutTip->rect().center());
  ASSERT_TRUE(test::waitFor([&] { return withoutTip->isHovered(); }));
  EXPECT_FALSE(withTip->isHovered());
  // The second button has no tip, so moving onto it shows none; moving there also ended the first
  // button's hover, which hid that tip.
  EXPECT_TRUE(shownTooltips().isEmpty());

  // Hover alone decides, also for a disabled button.
  withTip->setEnabled(false);
  QTest::mouseMove(withTip, withTip->rect().center());
  ASSERT_TRUE(test::waitFor([&] { return shownTooltips().size() == 1; }));
}

TEST_F(WidgetsTest, IconButtonTooltipNeedsHoverAndEnabledAndStandsAtTheTrailingEdge) {
  int clicks = 0;
  auto* button =
      new IconButton(QStringLiteral("terminal"), QStringLiteral("Toggle SQL editor • Ctrl+E"), true,
                     true, [&clicks] { ++clicks; });
  layout_->addWidget(button, 0, Qt::AlignCenter);
  showWindow();
  // The size is fixed at 20 × 20 and the button never takes focus.
  EXPECT_EQ(button->size(), QSize(20, 20));
  EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);

  QTest::mouseMove(button, QPoint(10, 10));
  ASSERT_TRUE(test::waitFor([&] { return shownTooltips().size() == 1; }));
  TooltipView* tip = shownTooltips().front();
  const QRect icon = inWindow(button), label = inWindow(tip);
  // The trailing edges line up, again with a 4 px gap above the button.
  EXPECT_EQ(label.right(), icon.right());
  EXPECT_EQ(label.bottom() + 1, icon.top() - 4);
  // A long text stays on one line and reaches past the button's leading side.
  EXPECT_GT(label.width(), icon.width());
  // One line of text plus 6 px of vertical padding in all, so the long text did not wrap.
  EXPECT_EQ(label.height(), QFontMetrics(tip->font()).height() + 6);

  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(clicks, 1);

  // Disabling hides the tip at once and blocks clicks, but keeps hover; re-enabling shows the tip
  // again without moving the pointer.
  button->setEnabled(false);
  EXPECT_TRUE(shownTooltips().isEmpty());
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(button->isHovered());
  button->setEnabled(true);
  EXPECT_EQ(shownTooltips().size(), 1);

  QTest::mouseMove(window_.get(), QPoint(5, 5));
  ASSERT_TRUE(test::waitFor([&] { return !button->isHovered(); }));
  EXPECT_TRUE(shownTooltips().isEmpty());
}

TEST(TooltipViewLook, AnUnderscoreIsDrawnInFull) {
  test::application();
  TooltipView tip(QStringLiteral("acme_prod"));
  // The tip is rendered alone, outside any window. A pixel lighter than 128 in the bottom three
  // rows is taken as the underscore's ink.
  const QImage image = tip.grab().toImage();
  // The underscore lies below the font's descent: it must reach the rows of
  // the bottom padding (inside the side padding, away from the round
  // corners), not be cut off at the line's box.
  bool drawn = false;
  for (int y = tip.height() - 3; y < tip.height(); ++y) {
    for (int x = 6; x < tip.width() - 6; ++x) {
      if (test::pixelAt(image, QPoint(x, y)).lightness() > 128) drawn = true;
    }
  }
  EXPECT_TRUE(drawn);
}

TEST_F(WidgetsTest, TheOverlayStaysAboveWidgetsAddedLater) {
  auto* button = new ActionButton(QStringLiteral("Run"), Tint::blue, QStringLiteral("tip"), [] {});
  layout_->addWidget(button, 0, Qt::AlignCenter);
  showWindow();
  // Hovering the button brings up the overlay layer that holds its tooltip.
  test::sendEnter(button);
  auto* later = new QLabel(QStringLiteral("added later"), window_.get());
  later->show();
  const QObjectList& children = window_->children();
  auto* layer = window_->findChild<OverlayLayer*>();
  ASSERT_NE(layer, nullptr);
  // A child is stacked above its siblings when it is last in its parent's list. The layer must
  // stay last even after a label is shown later, and it must follow the window's size.
  EXPECT_EQ(children.indexOf(layer), children.size() - 1);
  EXPECT_EQ(layer->geometry(), window_->rect());
  window_->resize(500, 350);
  EXPECT_EQ(layer->geometry(), window_->rect());
}

TEST_F(WidgetsTest, BorderLineIsOnePixelHighAndAsWideAsOffered) {
  auto* line = new BorderLine;
  // Offered all the spare height, the line stays 1 px high; its width is the 400 px window less 2
  // × 60 px margins, so 280.
  layout_->addWidget(line, 1);  // offered all the spare height
  showWindow();
  EXPECT_EQ(line->height(), 1);
  EXPECT_EQ(line->width(), window_->width() - 120);
  EXPECT_EQ(test::pixelAt(line->grab().toImage(), QPoint(10, 0)), kSlate100);
}

TEST_F(WidgetsTest, ErrorViewWrapsLongMessagesIntoCentredLinesAtMost480Wide) {
  window_->resize(900, 500);
  layout_->setContentsMargins(0, 0, 0, 0);
  const QString longMessage = QStringLiteral(
      "no such table: orders_archive_2019 — the statement refers to a table that does not "
      "exist in this database, so nothing was run; check the table's name & schema and run it "
      "again");
  auto* view = new ErrorView(longMessage);
  layout_->addWidget(view);
  showWindow();
  QLabel* label = view->label();
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
  // In a 900 px window without margins, the long message wraps at 480 px onto more than two lines,
  // centred both ways to within 1 px. The plain text format shows "&" and "—" as written.
  EXPECT_EQ(label->width(), 480);
  EXPECT_GT(label->height(), 2 * QFontMetrics(label->font()).height());
  EXPECT_LE(std::abs(label->geometry().center().x() - view->rect().center().x()), 1);
  EXPECT_LE(std::abs(label->geometry().center().y() - view->rect().center().y()), 1);
  EXPECT_EQ(label->font().pixelSize(), 13);

  view->setMessage(QStringLiteral("short"));
  // A short message shrinks the label to its text rather than keeping 480.
  EXPECT_LT(label->width(), 100);
  // Narrower than the message: the padding stays, the text wraps.
  window_->resize(300, 500);
  view->setMessage(longMessage);
  // At 300 px the label takes the view's width less 48 px of padding, and the long message no
  // longer makes the window's minimum width as wide as 300.
  EXPECT_EQ(label->width(), view->width() - 48);
  EXPECT_LT(window_->minimumSizeHint().width(), 300);

  view->setMessage(QString());
  // An empty message hides the label, leaving a white view.
  EXPECT_FALSE(label->isVisible());
  EXPECT_EQ(test::pixelAt(view->grab().toImage(), view->rect().center()), QColor(Qt::white));
}

TEST_F(WidgetsTest, ErrorViewKeepsAMessageThatFitsOnTheLinesItWasWrittenOn) {
  window_->resize(900, 500);
  layout_->setContentsMargins(0, 0, 0, 0);
  auto* view = new ErrorView(QString());
  layout_->addWidget(view);
  showWindow();
  // Short messages of many widths: a measure a fraction short of the text
  // breaks some of them.
  const QStringList messages = {
      QStringLiteral("Syntax error"),
      QStringLiteral("db error"),
      QStringLiteral("Unknown Tarvex link"),
      QStringLiteral("Toggle SQL Editor"),
      QStringLiteral("no such table: orders"),
      QStringLiteral("Could not read the saved database"),
      QStringLiteral("Saved database not found"),
      QStringLiteral("near \"SELEC\": syntax error"),
      QStringLiteral("Query was cancelled"),
      QStringLiteral("ERROR:  column \"nme\" does not exist\nLINE 1: SELECT nme FROM t"),
  };
  for (const QString& message : messages) {
    SCOPED_TRACE(message.toStdString());
    view->setMessage(message);
    const QLabel* label = view->label();
    EXPECT_LT(label->width(), 480);
    // The label's height equals its height at unlimited width, so no line was broken beyond those
    // in the text; the last message's own newline gives two lines both ways.
    EXPECT_EQ(label->height(), label->heightForWidth(QWIDGETSIZE_MAX)) << "no line broken";
  }
}

}  // namespace
}  // namespace tarvex::shell
