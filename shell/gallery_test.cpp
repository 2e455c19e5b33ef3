// A gallery of the shell's palette and small widgets in their states, written
// to <build>/screenshots/widget-gallery.png, with pixel probes of the colours
// and sizes that the widgets fix.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <vector>

#include "shell/action_button.h"
#include "shell/app_colors.h"
#include "shell/border_line.h"
#include "shell/error_view.h"
#include "shell/icon_button.h"
#include "shell/icons.h"
#include "shell/look.h"
#include "shell/maple_mono_font.h"
#include "shell/scroll_indicator.h"
#include "shell/testing/qt_test_support.h"
#include "shell/tooltip_view.h"

namespace tarvex::shell {
namespace {

using namespace AppColors;
using namespace std::chrono_literals;

// Section heading at size 11, demibold, in slate500; plain text so no caption is ever read as rich
// text.
QLabel* caption(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setFont(systemFont(11, QFont::DemiBold));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, kSlate500);
  label->setPalette(palette);
  return label;
}

// A swatch of one palette colour with its name.
QWidget* swatch(const char* name, const QColor& color) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* chip = new QLabel;
  QPixmap fill(52, 24);
  fill.fill(color);
  chip->setPixmap(fill);
  // The chip is named after its colour so the probes below find it with findChild and read its
  // pixel.
  chip->setObjectName(QString::fromLatin1(name));
  auto* label = new QLabel(QString::fromLatin1(name));
  label->setFont(systemFont(10));
  layout->addWidget(chip);
  layout->addWidget(label);
  return box;
}

struct Palette {
  const char* name;
  QColor color;
};
// Twenty colours laid in the grid eleven to a row: the eleven slates fill the first row and the
// nine blues the second.
const std::vector<Palette> kPalette = {
    {"slate25", kSlate25},   {"slate50", kSlate50},   {"slate100", kSlate100},
    {"slate200", kSlate200}, {"slate300", kSlate300}, {"slate400", kSlate400},
    {"slate500", kSlate500}, {"slate600", kSlate600}, {"slate700", kSlate700},
    {"slate800", kSlate800}, {"slate900", kSlate900}, {"blue25", kBlue25},
    {"blue50", kBlue50},     {"blue100", kBlue100},   {"blue200", kBlue200},
    {"blue300", kBlue300},   {"blue400", kBlue400},   {"blue500", kBlue500},
    {"blue700", kBlue700},   {"blue800", kBlue800},
};

// Whether `pixel` is `over` laid on `under` at one opacity, give or take
// rounding.
bool isBlend(const QColor& pixel, const QColor& under, const QColor& over) {
  const int channels[3][3] = {{pixel.red(), under.red(), over.red()},
                              {pixel.green(), under.green(), over.green()},
                              {pixel.blue(), under.blue(), over.blue()}};
  // Picks the channel in which `over` and `under` differ most, so the opacity is read where
  // rounding matters least.
  int widest = 0;
  for (int c = 1; c < 3; ++c) {
    if (std::abs(channels[c][2] - channels[c][1]) >
        std::abs(channels[widest][2] - channels[widest][1])) {
      widest = c;
    }
  }
  // Opacity from that channel; e.g. under 255, over 55 and pixel 155 give (155 − 255) / (55 − 255)
  // = 0.5.
  const double alpha = double(channels[widest][0] - channels[widest][1]) /
                       (channels[widest][2] - channels[widest][1]);
  // A margin of 0.02 past each end allows for rounding at fully clear and fully opaque pixels.
  if (alpha < -0.02 || alpha > 1.02) {
    return false;
  }
  for (const auto& channel : channels) {
    // Every channel must lie within 3 of what that opacity predicts; with alpha 0.5, under 255 and
    // over 55 the prediction is 155.
    if (std::abs(channel[1] + alpha * (channel[2] - channel[1]) - channel[0]) > 3) {
      return false;
    }
  }
  return true;
}

class GalleryTest : public ::testing::Test {
 protected:
  // Creates the application once for the suite, before any widget is built.
  static void SetUpTestSuite() { test::application(); }
};

TEST_F(GalleryTest, WidgetGallery) {
  QWidget window;
  window.setObjectName(QStringLiteral("main"));
  auto* page = new QVBoxLayout(&window);
  page->setContentsMargins(24, 16, 24, 16);
  page->setSpacing(10);

  page->addWidget(caption(QStringLiteral("AppColors")));
  auto* colours = new QGridLayout;
  colours->setHorizontalSpacing(8);
  for (std::size_t i = 0; i < kPalette.size(); ++i) {
    // Row i / 11 and column i % 11: index 11, blue25, starts the second row.
    colours->addWidget(swatch(kPalette[i].name, kPalette[i].color), int(i / 11), int(i % 11));
  }
  page->addLayout(colours);

  page->addSpacing(8);
  page->addWidget(caption(QStringLiteral("ActionButton: normal, hovered, pressed, disabled")));
  page->addSpacing(20);  // room for the hovered button's tooltip
  std::vector<ActionButton*> action;
  auto* actions = new QHBoxLayout;
  // Four buttons per tint, in the order normal, hovered, pressed, disabled; the index arithmetic
  // after showing and the actionLook table depend on that order.
  for (const auto tint : {ActionButton::Tint::blue, ActionButton::Tint::slate}) {
    const bool blue = tint == ActionButton::Tint::blue;
    for (int state = 0; state < 4; ++state) {
      std::optional<QString> tip;
      // Only the blue hovered button gets a tooltip, which is one of the three tips counted later.
      if (state == 1 && blue) {
        tip = QStringLiteral("Ctrl+↩");
      }
      auto* button = new ActionButton(
          blue ? QStringLiteral("Run query") : QStringLiteral("Copy error"), tint, tip, [] {});
      button->setEnabled(state != 3);
      actions->addWidget(button);
      action.push_back(button);
    }
    actions->addSpacing(16);
  }
  actions->addStretch();
  page->addLayout(actions);

  page->addSpacing(8);
  page->addWidget(
      caption(QStringLiteral("IconButton: disabled (hovered), toggled + hovered, toggled, plain, "
                             "hovered; a TooltipView")));
  page->addSpacing(20);
  std::vector<IconButton*> icon;
  auto* icons = new QHBoxLayout;
  // Far enough apart that the two tooltips, which reach to the leading side,
  // do not overlap.
  icons->setSpacing(40);
  // Leading room for the first button's tooltip, which reaches past the button's leading side.
  icons->addSpacing(140);
  // State 0 is disabled, 1 and 2 toggled, 3 and 4 plain; which of them get hovered is set after
  // showing.
  for (int state = 0; state < 5; ++state) {
    auto* button =
        new IconButton(QStringLiteral("terminal"), QStringLiteral("Toggle SQL editor • Ctrl+E"),
                       state == 1 || state == 2, state != 0, [] {});
    icons->addWidget(button);
    icon.push_back(button);
  }
  icons->addSpacing(24);
  auto* tooltip = new TooltipView(QStringLiteral("A tooltip on its own"));
  icons->addWidget(tooltip);
  icons->addStretch();
  page->addLayout(icons);

  page->addWidget(caption(QStringLiteral("Icons (tinted slate700, 16 px and 12 px)")));
  auto* glyphs = new QHBoxLayout;
  glyphs->setSpacing(10);
  for (const char* name : Icons::kNames) {
    for (const int side : {16, 12}) {
      auto* label = new QLabel;
      label->setPixmap(QPixmap::fromImage(
          Icons::tinted(QString::fromLatin1(name), QSize(side, side), 1.0, kSlate700)));
      label->setToolTip(QString());
      glyphs->addWidget(label);
    }
    glyphs->addSpacing(6);
  }
  glyphs->addStretch();
  page->addLayout(glyphs);

  page->addWidget(caption(QStringLiteral("MapleMono 14 px, weights 400 and 700")));
  for (const int weight : {400, 700}) {
    auto* sample =
        new QLabel(QStringLiteral("SELECT id, name FROM users WHERE id <> 0 -- %1").arg(weight));
    sample->setTextFormat(Qt::PlainText);
    sample->setFont(MapleMonoFont::font(14, weight));
    page->addWidget(sample);
  }

  page->addWidget(caption(QStringLiteral("BorderLine")));
  auto* border = new BorderLine;
  page->addWidget(border);

  auto* lower = new QHBoxLayout;
  auto* error = new ErrorView(QStringLiteral(
      "no such table: orders_archive — the statement names a table that this database does not "
      "have, so nothing was run."));
  // Fixed at 420 wide, so fitLabel gives the label min(480, 420 − 2 × 24) = 372 px and the long
  // message wraps.
  error->setFixedSize(420, 140);
  lower->addWidget(error);

  auto* area = new QScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  auto* rows = new QWidget;
  auto* rowsLayout = new QVBoxLayout(rows);
  // Sixty rows so the area has far more content than its 140 px and the knob has room to move.
  for (int i = 0; i < 60; ++i) {
    auto* row = new QLabel(QStringLiteral("row %1").arg(i + 1));
    row->setFont(systemFont(12));
    rowsLayout->addWidget(row);
  }
  area->setWidget(rows);
  // A fade delay of 60 s and no animation keep the knob fully drawn at the moment of the
  // screenshot.
  QWidget* scroller = ScrollIndicator::wrap(area, true, {.fadeDelay = 60s, .animation = 0ms});
  scroller->setFixedSize(260, 140);
  lower->addWidget(scroller);
  lower->addStretch();
  page->addLayout(lower);

  // Width 900, height whatever the layout asks for, so nothing is squeezed.
  window.resize(900, window.sizeHint().height());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::mouseMove(&window, QPoint(2, 2));  // the real pointer away from everything

  // For each tint: enter the hovered one, press the pressed one, and both enter and press the
  // disabled one, so its probe checks the disabled look under both.
  for (std::size_t tint = 0; tint < 2; ++tint) {
    test::sendEnter(action[tint * 4 + 1]);
    test::sendPress(action[tint * 4 + 2], action[tint * 4 + 2]->rect().center());
    test::sendEnter(action[tint * 4 + 3]);
    test::sendPress(action[tint * 4 + 3], action[tint * 4 + 3]->rect().center());
  }
  // Icon 0 is disabled and hovered, 1 toggled and hovered, 4 plain and hovered; only 1 and 4 are
  // enabled, so only they show tooltips.
  test::sendEnter(icon[0]);
  test::sendEnter(icon[1]);
  test::sendEnter(icon[4]);
  // Scrolled a third down so the knob sits away from both ends.
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 3);
  // Lets the queued repaints and tooltip changes land before the window is grabbed.
  QApplication::processEvents();

  const test::Screenshot shot = test::saveScreenshot(&window, QStringLiteral("widget-gallery"));
  const QImage& image = shot.image;
  std::cout << "screenshot: " << shot.path.toStdString() << "\n";
  // Maps a point in a widget's own coordinates into the window to read the screenshot there.
  const auto at = [&](const QWidget* widget, QPoint point) {
    return test::pixelAt(image, widget->mapTo(&window, point));
  };

  // A point near the bottom-left corner, outside every widget, must read white.
  EXPECT_EQ(test::pixelAt(image, QPoint(4, window.height() - 4)), QColor(Qt::white));
  for (const Palette& p : kPalette) {
    SCOPED_TRACE(p.name);
    const auto* chip = window.findChild<QLabel*>(QString::fromLatin1(p.name));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(at(chip, QPoint(10, 10)), p.color);
  }

  // Action buttons: ring at the edge, fill inside, by state.
  const std::vector<std::pair<QColor, QColor>> actionLook = {
      {kBlue300, kBlue50},   {kBlue300, kBlue100},   {kBlue300, kBlue200},   {kBlue200, kBlue25},
      {kSlate200, kSlate50}, {kSlate200, kSlate100}, {kSlate200, kSlate200}, {kSlate100, kSlate25}};
  // A button is its font's line height plus 10; e.g. a line height of 16 gives 26.
  const int buttonHeight = QFontMetrics(systemFont(12)).height() + 10;
  for (std::size_t i = 0; i < action.size(); ++i) {
    SCOPED_TRACE(i);
    const int middle = action[i]->height() / 2;
    EXPECT_EQ(action[i]->height(), buttonHeight);
    // Column 0 is the ring and column 3 lies inside it, in the fill.
    EXPECT_EQ(at(action[i], QPoint(0, middle)), actionLook[i].first);
    EXPECT_EQ(at(action[i], QPoint(3, middle)), actionLook[i].second);
  }

  // Icon buttons: 20 × 20, the background by state, the icon in its tint.
  struct IconLook {
    QColor edge, inside, tint;
  };
  const std::vector<IconLook> iconLook = {{Qt::white, Qt::white, kSlate400},
                                          {kBlue200, kBlue50, kBlue500},
                                          {kBlue50, kBlue50, kBlue400},
                                          {Qt::white, Qt::white, kSlate500},
                                          {kSlate200, kSlate50, kSlate600}};
  for (std::size_t i = 0; i < icon.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(icon[i]->size(), QSize(20, 20));
    EXPECT_EQ(at(icon[i], QPoint(0, 10)), iconLook[i].edge);
    EXPECT_EQ(at(icon[i], QPoint(2, 10)), iconLook[i].inside);
    // The 12 px icon in the middle: every pixel of it is the tint laid over
    // the background at some opacity.
    int drawn = 0;
    // Pixels 4 to 15 are the centred 12 px icon, offset (20 − 12) / 2 = 4 in the button.
    for (int y = 4; y < 16; ++y) {
      for (int x = 4; x < 16; ++x) {
        const QColor pixel = at(icon[i], QPoint(x, y));
        if (pixel != iconLook[i].inside) {
          ++drawn;
          EXPECT_TRUE(isBlend(pixel, iconLook[i].inside, iconLook[i].tint))
              << x << "," << y << " " << pixel.name().toStdString();
        }
      }
    }
    // More than ten changed pixels shows the icon was drawn at all, not just a bare background.
    EXPECT_GT(drawn, 10);
  }

  // Tooltips: the blue hovered button's and the enabled hovered icon buttons'.
  QList<TooltipView*> tips;
  // Collects the visible tooltips other than the standalone one: the blue hovered button's and
  // those of icons 1 and 4.
  for (TooltipView* view : window.findChildren<TooltipView*>()) {
    if (view->isVisible() && view != tooltip) {
      tips << view;
    }
  }
  EXPECT_EQ(tips.size(), 3);
  // Adds the standalone tooltip, so four views are checked for the slate900 fill near their
  // leading edge and a height of line height plus 6.
  for (TooltipView* view : tips << tooltip) {
    EXPECT_EQ(at(view, QPoint(2, view->height() / 2)), kSlate900);
    EXPECT_EQ(view->height(), QFontMetrics(view->font()).height() + 6);
  }

  // The border line: one slate100 row between white ones.
  EXPECT_EQ(border->height(), 1);
  EXPECT_EQ(at(border, QPoint(50, 0)), kSlate100);
  // The rows just above and below the line, read through the border's coordinates, must be white.
  EXPECT_EQ(at(border, QPoint(50, -1)), QColor(Qt::white));
  EXPECT_EQ(at(border, QPoint(50, 1)), QColor(Qt::white));

  // The error view: white, its text in slate700.
  EXPECT_EQ(at(error, QPoint(3, 3)), QColor(Qt::white));
  int text = 0;
  // The label's geometry is in the error view's coordinates, so the scan below reads exactly the
  // label's pixels.
  const QRect label = error->label()->geometry();
  for (int y = label.top(); y <= label.bottom(); ++y) {
    for (int x = label.left(); x <= label.right(); ++x) {
      // Counts only exact slate700 pixels; antialiased edges do not match, which is why the bar is
      // only more than 20.
      text += at(error, QPoint(x, y)) == kSlate700;
    }
  }
  EXPECT_GT(text, 20);

  // The scroll knob, 8 px wide with 2 px to each side, in slate300.
  const auto* knobs = scroller->findChildren<ScrollIndicator*>().front();
  // The knob is computed from the indicator's own span and size, so the probe follows wherever the
  // scroll put it.
  const auto knob = ScrollIndicator::knob(knobs->currentSpan(), knobs->size(), true);
  ASSERT_TRUE(knob.has_value());
  EXPECT_EQ(at(knobs, knob->center().toPoint()), kSlate300);
  // Column 1 lies in the 2 px margin beside the knob, so it must not carry the knob's colour.
  EXPECT_NE(at(knobs, QPoint(1, int(knob->center().y()))), kSlate300);
}

}  // namespace
}  // namespace tarvex::shell
