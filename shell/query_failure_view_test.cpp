// The query failure view in a real window: its column's items, sizes and
// colours, wrapping at 560 px or the room there is, and "Copy error" putting
// exactly the error text on the clipboard.
#include "shell/query_failure_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "shell/action_button.h"
#include "shell/app_colors.h"
#include "shell/testing/qt_test_support.h"

namespace tarvex::shell {
namespace {

// Builds a failure with a fixed range; only the title, hint and error vary between tests.
wire::QueryFailure failure(std::string title, std::optional<std::string> hint,
                           std::string error = "near \"SELEC\": syntax error") {
  return wire::QueryFailure{.title = std::move(title),
                            .hint = std::move(hint),
                            .error = std::move(error),
                            .range = wire::SqlRange{.start = 0, .length = 5}};
}

// Long enough that the wrapping test expects it to wrap even in the widest 560 px column.
const std::string kLongTitle =
    "The query could not run because the table it reads was changed by another connection "
    "while the statement was being prepared, and the prepared statement no longer matches";

class QueryFailureViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::application(); }

  // Each call replaces the previous view. It places the new one on screen and waits until it is
  // exposed, so geometry and screenshots come from a real layout.
  void show(wire::QueryFailure shown, QSize size = {720, 400}) {
    view_ = std::make_unique<QueryFailureView>(std::move(shown));
    view_->setGeometry(QRect(QPoint(100, 100), size));
    view_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  }

  QRect title() const { return view_->titleLabel()->geometry(); }
  QRect hint() const { return view_->hintLabel()->geometry(); }
  QRect button() const { return view_->copyButton()->geometry(); }
  // One line's height in the title's font, used as the bar between a one-line text and a wrapped
  // one.
  int lineHeight() const { return QFontMetrics(view_->titleLabel()->font()).height(); }

  std::unique_ptr<QueryFailureView> view_;
};

TEST_F(QueryFailureViewTest, ShowsTheTitleAndTheButtonWhenThereIsNoHint) {
  show(failure("Syntax error", std::nullopt));
  EXPECT_LT(title().height(), 2 * lineHeight()) << "a title that fits takes one line";
  EXPECT_EQ(view_->titleLabel()->text(), "Syntax error");
  EXPECT_FALSE(view_->hintLabel()->isVisible());
  EXPECT_TRUE(view_->copyButton()->isVisible());
  EXPECT_EQ(view_->copyButton()->title(), "Copy error");
  EXPECT_EQ(view_->copyButton()->tint(), ActionButton::Tint::slate);
  // QRect::bottom() is one pixel inside the rect, hence the -1. The gap is the spacing of 4 plus
  // the 12 above the button.
  EXPECT_EQ(button().top() - title().bottom() - 1, 4 + 12);
  // The column stands in the middle of the view.
  const int top = title().top();
  // The space below the button is measured the same way as the space above the title. The
  // tolerance of 1 absorbs halving an odd difference.
  const int bottom = view_->height() - button().bottom() - 1;
  EXPECT_LE(std::abs(top - bottom), 1);
  EXPECT_LE(std::abs(title().center().x() - view_->width() / 2), 1);
  EXPECT_LE(std::abs(button().center().x() - view_->width() / 2), 1);

  const QImage image = test::saveScreenshot(view_.get(), "query-failure-view-title").image;
  // Corners sampled well away from the column show the white fill from paintEvent.
  EXPECT_EQ(test::pixelAt(image, {10, 10}), QColor(Qt::white));
  EXPECT_EQ(test::pixelAt(image, {view_->width() - 10, view_->height() - 10}), QColor(Qt::white));
}

TEST_F(QueryFailureViewTest, ShowsTheHintBetweenTheTitleAndTheButton) {
  show(failure("No such table: orders", "Check the table's name and schema."));
  EXPECT_TRUE(view_->hintLabel()->isVisible());
  EXPECT_EQ(view_->hintLabel()->text(), "Check the table's name and schema.");
  EXPECT_EQ(hint().top() - title().bottom() - 1, 4);
  EXPECT_LT(title().height(), 2 * lineHeight());
  EXPECT_LT(hint().height(), 2 * lineHeight());
  EXPECT_EQ(button().top() - hint().bottom() - 1, 4 + 12);
  for (const QLabel* label : view_->findChildren<QLabel*>()) {
    EXPECT_NE(label->text(), QString::fromStdString(view_->failure().error))
        << "the error text itself is not shown";
  }

  struct Look {
    QLabel* label;
    QFont::Weight weight;
    QColor color;
  };
  for (const Look& look : {Look{view_->titleLabel(), QFont::Medium, AppColors::kSlate800},
                           Look{view_->hintLabel(), QFont::Normal, AppColors::kSlate600}}) {
    SCOPED_TRACE(look.label->text().toStdString());
    // Both labels are 13 px and differ only in weight and colour.
    EXPECT_EQ(look.label->font().pixelSize(), 13);
    EXPECT_EQ(look.label->font().weight(), look.weight);
    EXPECT_EQ(look.label->palette().color(QPalette::WindowText), look.color);
    EXPECT_EQ(look.label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(look.label->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(look.label->alignment() & Qt::AlignHCenter);
  }
  const QImage image = test::saveScreenshot(view_.get(), "query-failure-view-hint").image;
  // The title's darkest ink is its colour.
  int darkest = 255;
  QColor ink;
  for (int x = title().left(); x <= title().right(); ++x) {
    for (int y = title().top(); y <= title().bottom(); ++y) {
      const QColor c = test::pixelAt(image, {x, y});
      if (c.lightness() < darkest) {
        darkest = c.lightness();
        ink = c;
      }
    }
  }
  EXPECT_EQ(ink, AppColors::kSlate800);
}

TEST_F(QueryFailureViewTest, CopyErrorPutsExactlyTheErrorOnTheClipboard) {
  const std::string error =
      "ERROR:  column \"nme\" does not exist\nLINE 1: SELECT nme FROM t\n"
      "               ^\nHINT:  Perhaps you meant \"name\".";
  show(failure("Unknown column", "Perhaps you meant \"name\".", error));
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Earlier content holding both HTML and text, so the test can tell that copyError clears the
  // whole clipboard and does not just replace its text.
  auto* earlier = new QMimeData;
  earlier->setHtml("<b>earlier</b>");
  earlier->setText("earlier");
  clipboard->setMimeData(earlier);

  QTest::mouseClick(view_->copyButton(), Qt::LeftButton, Qt::NoModifier,
                    view_->copyButton()->rect().center());
  // Polled rather than read at once, since a clipboard change can reach the application only
  // through the event loop.
  ASSERT_TRUE(test::waitFor([&] { return clipboard->text() == QString::fromStdString(error); }));
  EXPECT_EQ(clipboard->text().toStdString(), error);
  EXPECT_FALSE(clipboard->mimeData()->hasHtml()) << "what the clipboard held is gone";
  EXPECT_EQ(view_->failure().error, error) << "nothing else changes";
}

TEST_F(QueryFailureViewTest, WrapsALongTitleAt560PixelsAndGrowsInHeight) {
  struct Case {
    std::string name;
    int width;
    int column;  // the title's width
  };
  // The column is the view's width less 24 px of padding on each side, capped at 560. So 1000
  // gives 560, 608 gives exactly 608 - 48 = 560, and 400 gives 352.
  const std::vector<Case> cases = {
      {"a wide area", 1000, 560},
      {"exactly 608", 608, 560},
      {"a narrow area", 400, 352},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(failure(kLongTitle, "Run it again."), {c.width, 400});
    EXPECT_EQ(title().width(), c.column);
    EXPECT_GE(title().height(), 2 * lineHeight()) << "wrapped, not cut";
    EXPECT_EQ(title().height(), view_->titleLabel()->heightForWidth(c.column));
    EXPECT_LE(std::abs(title().center().x() - c.width / 2), 1);
    // heightForWidth must agree with the geometry place actually used, so a layout asking for a
    // height gets exactly the column shown.
    EXPECT_EQ(view_->heightForWidth(c.width),
              title().height() + 4 + hint().height() + 4 + 12 + button().height() + 2 * 24);
    test::saveScreenshot(
        view_.get(), QString::fromStdString("query-failure-view-long-" + std::to_string(c.width)));
  }
  // Narrower, the title takes more lines.
  EXPECT_GT(view_->heightForWidth(400), view_->heightForWidth(1000));
}

TEST_F(QueryFailureViewTest, TakesANewFailure) {
  show(failure("Syntax error", "Check the SQL near SELEC."));
  // Replacing a failure that has a hint with one that has none must hide the hint and close the
  // gap above the button.
  view_->setFailure(failure("Query was cancelled", std::nullopt));
  EXPECT_EQ(view_->titleLabel()->text(), "Query was cancelled");
  EXPECT_FALSE(view_->hintLabel()->isVisible());
  // 16 is the spacing of 4 plus 12 above the button, with no hint in between.
  EXPECT_EQ(button().top() - title().bottom() - 1, 16);
}

}  // namespace
}  // namespace tarvex::shell
