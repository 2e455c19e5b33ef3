// The paragraph against the label it is: its longest line and its lines at a
// width are the label's own, in every weight the shell sets text in, drawn
// by the label or by itself with line spacing.
#include "shell/paragraph.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "shell/app_colors.h"
#include "shell/look.h"
#include "shell/testing/qt_test_support.h"

namespace tarvex::shell {
namespace {

// Texts of many widths; some with more than one line.
const QStringList kTexts = {
    QStringLiteral("Syntax error"),
    QStringLiteral("db error"),
    QStringLiteral("Toggle SQL Editor"),
    QStringLiteral("Unknown Tarvex link"),
    QStringLiteral("Check the table's name and schema."),
    QStringLiteral("Browse your data, make edits and ask your agent questions."),
    QStringLiteral("ERROR:  column \"nme\" does not exist\nLINE 1: SELECT nme FROM t\nHINT:  "
                   "Perhaps you meant \"name\"."),
    QStringLiteral("Ελληνικά · 日本語のテキスト · עברית"),
};

struct Look {
  const char* name;
  QFont::Weight weight;
  int lineSpacing;
};
const std::vector<Look> kLooks = {
    {"regular", QFont::Normal, 0},
    {"medium", QFont::Medium, 0},
    {"semibold", QFont::DemiBold, 0},
    {"regular, spaced lines", QFont::Normal, 3},
};

Paragraph::Style style(const Look& look) {
  return {.font = systemFont(13, look.weight),
          .color = AppColors::kSlate700,
          .alignment = Qt::AlignHCenter,
          .selectable = look.lineSpacing == 0,
          .lineSpacing = look.lineSpacing};
}

class ParagraphTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::application(); }
};

TEST_F(ParagraphTest, TheLongestLineFitsItsIdealWidthToThePixel) {
  for (const Look& look : kLooks) {
    for (const QString& text : kTexts) {
      SCOPED_TRACE(testing::Message() << look.name << ": " << text.toStdString());
      Paragraph paragraph(style(look));
      paragraph.setText(text);
      const int ideal = paragraph.idealWidth();
      const QStringList written = text.split(QLatin1Char('\n'));
      EXPECT_EQ(paragraph.lines(ideal), written);
      EXPECT_EQ(paragraph.heightForWidth(ideal), paragraph.heightForWidth(QWIDGETSIZE_MAX));
      // A pixel less breaks the longest line (each of these has a space in it).
      EXPECT_GT(paragraph.lines(ideal - 1).size(), written.size());
      EXPECT_GT(paragraph.heightForWidth(ideal - 1), paragraph.heightForWidth(ideal));
      EXPECT_EQ(paragraph.fitting(ideal + 50), QSize(ideal, paragraph.heightForWidth(ideal)));
    }
  }
}

TEST_F(ParagraphTest, ItBreaksItsLinesWhereTheLabelDoes) {
  for (const Look& look : kLooks) {
    if (look.lineSpacing != 0) {
      continue;  // drawn by the paragraph itself
    }
    for (const QString& text : kTexts) {
      Paragraph paragraph(style(look));
      paragraph.setText(text);
      // The label's own height for its text on one line each.
      const auto written = static_cast<int>(text.count(QLatin1Char('\n')) + 1);
      const int lineBox = paragraph.heightForWidth(QWIDGETSIZE_MAX) / written;
      for (int width = 30; width <= paragraph.idealWidth(); width += 3) {
        SCOPED_TRACE(testing::Message()
                     << look.name << ": " << text.toStdString() << " at " << width);
        EXPECT_EQ(paragraph.heightForWidth(width),
                  static_cast<int>(paragraph.lines(width).size()) * lineBox);
      }
    }
  }
}

}  // namespace
}  // namespace tarvex::shell
