// The search field: its fixed size, that it takes no input, the focus
// requests, and what it draws.
#include "shell/search_field.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <memory>

#include "shell/app_colors.h"
#include "shell/testing/qt_test_support.h"

namespace tarvex::shell {
namespace {

using namespace AppColors;

// Each test adds its widgets to `layout_`, which `window_` owns, so the raw `new` in the tests is
// freed when the fixture's window is destroyed.
class SearchFieldTest : public ::testing::Test {
 protected:
  // Runs once per suite, before any test makes a widget.
  static void SetUpTestSuite() { test::application(); }

  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    // The 800 px width less the 20 px margins on each side leaves 760 px, more than twice the
    // field's 360, so the size test can show that the field does not grow.
    window_->setGeometry(100, 100, 800, 100);
    layout_ = new QHBoxLayout(window_.get());
    layout_->setContentsMargins(20, 20, 20, 20);
  }

  // A failed ASSERT here returns only from this helper; the calling test goes on, and the failure
  // is still recorded.
  void showWindow() {
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  std::unique_ptr<QWidget> window_;
  QHBoxLayout* layout_ = nullptr;
};

TEST_F(SearchFieldTest, KeepsItsSizeWhateverTheRoom) {
  auto* field = new SearchField(0);
  // Stretch 1 offers the field the whole 760 px; it still keeps 360 × 32.
  layout_->addWidget(field, 1);  // offered all the width
  showWindow();
  EXPECT_EQ(field->size(), QSize(360, 32));
  // Nor does it shrink: a layout can give it no less.
  EXPECT_EQ(field->minimumSize(), QSize(360, 32));
  EXPECT_EQ(field->maximumSize(), QSize(360, 32));
}

TEST_F(SearchFieldTest, ShowsThePromptAndTakesNoInput) {
  auto* field = new SearchField(0);
  layout_->addWidget(field);
  showWindow();
  QLineEdit* edit = field->lineEdit();
  EXPECT_EQ(edit->placeholderText(), QStringLiteral("Search"));
  EXPECT_EQ(edit->accessibleName(), QStringLiteral("Search"));
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_EQ(edit->font().pixelSize(), 12);
  // 16 is half the field's 32 px height: the line edit is centred vertically to within 1 px.
  EXPECT_LE(std::abs(edit->geometry().center().y() - 16), 1);

  // The spy exists before the clicks and keys, so any edit they caused would be counted.
  QSignalSpy edited(edit, &QLineEdit::textEdited);
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(20, 10));
  QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::keyClicks(edit, QStringLiteral("orders"));
  // Keys are sent both to the edit itself and to the window, so neither direct input nor focus
  // passed on from the window reaches the field.
  QTest::keyClicks(window_.get(), QStringLiteral("orders"));
  EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_EQ(edited.count(), 0);
  EXPECT_FALSE(edit->hasFocus());
}

TEST_F(SearchFieldTest, TakesTheFocusStateOnlyWhenTheCounterChanges) {
  // 7 is taken as already seen, so only a later, different value such as 8 sets the state.
  auto* field = new SearchField(7);
  layout_->addWidget(field);
  showWindow();
  EXPECT_FALSE(field->isFocusRequested()) << "the first value counts as seen";
  field->setFocusRequest(7);
  EXPECT_FALSE(field->isFocusRequested());
  field->setFocusRequest(8);
  EXPECT_TRUE(field->isFocusRequested());
  EXPECT_EQ(field->focusRequest(), 8u);
  // Never cleared by the field.
  field->setFocusRequest(8);
  EXPECT_TRUE(field->isFocusRequested());
  // A fresh field starts fresh.
  auto* fresh = new SearchField(8);
  layout_->addWidget(fresh);
  EXPECT_FALSE(fresh->isFocusRequested());
}

TEST_F(SearchFieldTest, DrawsALightRoundedBoxWithAFaintOutline) {
  auto* field = new SearchField(0);
  layout_->addWidget(field);
  showWindow();
  const test::Screenshot shot = test::saveScreenshot(field, QStringLiteral("search-field"));
  // Point (200, 16) is the box's middle in the fill colour, while rows 0 and 31 and columns 0 and
  // 359 are outline; row 1 is already fill, so the outline is 1 px thick.
  EXPECT_EQ(test::pixelAt(shot.image, QPoint(200, 16)), kSlate50);
  EXPECT_EQ(test::pixelAt(shot.image, QPoint(200, 0)), kSlate100);
  EXPECT_EQ(test::pixelAt(shot.image, QPoint(0, 16)), kSlate100);
  EXPECT_EQ(test::pixelAt(shot.image, QPoint(359, 16)), kSlate100);
  EXPECT_EQ(test::pixelAt(shot.image, QPoint(200, 31)), kSlate100);
  EXPECT_EQ(test::pixelAt(shot.image, QPoint(200, 1)), kSlate50);
  // The prompt's darkest pixel is the prompt's colour.
  QColor darkest = kSlate50;
  for (int y = 0; y < 32; ++y) {
    for (int x = 10; x < 80; ++x) {
      const QColor c = test::pixelAt(shot.image, QPoint(x, y));
      if (c.lightness() < darkest.lightness()) {
        darkest = c;
      }
    }
  }
  EXPECT_EQ(darkest, kSlate400);
  // The prompt starts 10 px in (give or take its first letter's bearing).
  int firstInk = -1;
  // Rows 2–29 skip the top and bottom outline; the column-0 outline is kSlate100 itself, not 10
  // below its lightness, so only the prompt's ink is found.
  for (int x = 0; x < 80 && firstInk < 0; ++x) {
    for (int y = 2; y < 30; ++y) {
      if (test::pixelAt(shot.image, QPoint(x, y)).lightness() < kSlate100.lightness() - 10) {
        firstInk = x;
        break;
      }
    }
  }
  EXPECT_GE(firstInk, 10);
  EXPECT_LE(firstInk, 12);
}

}  // namespace
}  // namespace tarvex::shell
