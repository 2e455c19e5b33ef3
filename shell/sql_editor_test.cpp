// The SQL editor in a real window: filled from the screen without echo, the
// user's edits reported once as the whole text, the core's text taken in as an
// undoable replacement, and the keyboard focus taken and given up as the
// screen and the user ask.
#include "shell/sql_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_colors.h"
#include "shell/maple_mono_font.h"
#include "shell/scroll_indicator.h"
#include "shell/testing/qt_test_support.h"

namespace tarvex::shell {
namespace {

wire::Shared<wire::QueryScreen> screen(std::string sql, std::uint64_t focus = 0,
                                       bool hidden = false) {
  wire::QueryScreen made;
  made.database_id = "db";
  made.sql = std::move(sql);
  made.focus_editor = focus;
  made.editor_hidden = hidden;
  return wire::share(std::move(made));
}

class SqlEditorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::application(); }

  // A window holding the editor above a line edit, the "other view" that can
  // hold the focus instead.
  void make(wire::Shared<wire::QueryScreen> first) {
    window_ = std::make_unique<QWidget>();
    window_->setGeometry(100, 100, 480, 240);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    editor_ = new SqlEditor(std::move(first), recorder());
    other_ = new QLineEdit;
    other_->setFocusPolicy(Qt::ClickFocus);  // as every view of the shell
    layout->addWidget(editor_, 1);
    layout->addWidget(other_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }

  SqlEditor::OnEdit recorder() {
    return [this](const std::string& sql) { edits_.push_back(sql); };
  }

  void update(wire::Shared<wire::QueryScreen> next) {
    editor_->setScreen(std::move(next), recorder());
  }

  EditorTextView* text() const { return editor_->textView(); }
  std::string shown() const { return text()->wholeText().toStdString(); }
  int revision() const { return text()->document()->revision(); }

  void focusEditor() {
    text()->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return text()->hasFocus(); }));
  }

  std::unique_ptr<QWidget> window_;
  SqlEditor* editor_ = nullptr;
  QLineEdit* other_ = nullptr;
  std::vector<std::string> edits_;
};

TEST_F(SqlEditorTest, OpensWithTheCoresSqlWithoutReportingIt) {
  make(screen("SELECT * FROM users;"));
  EXPECT_EQ(shown(), "SELECT * FROM users;");
  EXPECT_TRUE(edits_.empty());
  EXPECT_FALSE(text()->document()->isUndoAvailable()) << "the first fill is not an edit";
  EXPECT_FALSE(text()->hasFocus());
  EXPECT_EQ(QApplication::focusWidget(), nullptr);
  EXPECT_FALSE(editor_->coordinator().isApplying());
  test::saveScreenshot(window_.get(), "sql-editor-filled");
}

TEST_F(SqlEditorTest, TypingReportsTheWholeTextOnceAndTheEchoChangesNothing) {
  make(screen("SELECT 1"));
  focusEditor();
  QTextCursor cursor = text()->textCursor();
  cursor.setPosition(6);  // after SELECT
  text()->setTextCursor(cursor);
  QTest::keyClick(text(), Qt::Key_Space);
  ASSERT_EQ(edits_, std::vector<std::string>{"SELECT  1"});

  // Quotes and dashes go in as typed: nothing replaces them.
  QTest::keyClicks(text(), "'a'--\"b\"...");
  ASSERT_EQ(edits_.size(), 12u);
  EXPECT_EQ(edits_.back(), "SELECT 'a'--\"b\"... 1");

  // The core hands the same text back: not rewritten, the insertion point and
  // the undo history stay, and nothing is reported.
  const int before = revision();
  update(screen(edits_.back()));
  EXPECT_EQ(revision(), before);
  EXPECT_EQ(text()->textCursor().position(), 18);
  EXPECT_TRUE(text()->document()->isUndoAvailable());
  EXPECT_EQ(edits_.size(), 12u);
  test::saveScreenshot(window_.get(), "sql-editor-typing");

  // Undo is a change of the user's too.
  QTest::keyClick(text(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(edits_.size(), 13u);
  EXPECT_EQ(edits_.back(), shown());
}

// An owner that renders at once hands the editor its new screen and callback
// while the old callback still runs.
TEST_F(SqlEditorTest, AnOwnerMayRebuildTheEditorFromInsideTheCallback) {
  make(screen("SELECT 1"));
  focusEditor();
  std::vector<std::string> seen;
  std::function<SqlEditor::OnEdit(std::string)> rebuilding = [&](const std::string& tag) {
    return [&, tag](const std::string& sql) {
      editor_->setScreen(screen(sql), rebuilding(tag + "+"));
      seen.push_back(tag + sql);  // the capture outlives the replacement
    };
  };
  editor_->setScreen(screen("SELECT 1"), rebuilding("edit:" + std::string(64, '-')));
  QTest::keyClicks(text(), "23");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "edit:" + std::string(64, '-') + "SELECT 12");
  EXPECT_EQ(seen[1], "edit:" + std::string(64, '-') + "+SELECT 123");
  EXPECT_EQ(shown(), "SELECT 123");
}

TEST_F(SqlEditorTest, TheCoresNewTextReplacesTheWholeTextInTheEditorsLook) {
  make(screen("SELECT a FROM t"));
  focusEditor();
  text()->moveCursor(QTextCursor::Start);
  QTest::keyClicks(text(), "x");  // typed in the current format
  ASSERT_EQ(edits_, std::vector<std::string>{"xSELECT a FROM t"});

  update(screen("SELECT a FROM t ORDER BY 1 DESC"));
  EXPECT_EQ(shown(), "SELECT a FROM t ORDER BY 1 DESC");
  EXPECT_EQ(edits_.size(), 1u) << "the replacement is not reported";
  EXPECT_FALSE(editor_->coordinator().isApplying());

  const QFont font = MapleMonoFont::font(14, 400);
  for (QTextBlock block = text()->document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      EXPECT_EQ(format.font().family(), font.family());
      EXPECT_EQ(format.font().pixelSize(), 14);
      EXPECT_EQ(format.font().weight(), QFont::Normal);
      EXPECT_EQ(format.foreground().color(), AppColors::kSlate900);
    }
  }

  // The replacement is undoable like an edit; undoing it is the user's change.
  QTest::keyClick(text(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(shown(), "xSELECT a FROM t");
  EXPECT_EQ(edits_.back(), "xSELECT a FROM t");
}

TEST_F(SqlEditorTest, TextsThatShowAlikeAreNotReplaced) {
  struct Case {
    std::string name;
    std::string sql;    // the core's text
    std::string shown;  // what the editor holds for it
  };
  const std::vector<Case> cases = {
      {"decomposed accent", "SELECT 'e\xcc\x81'", "SELECT 'e\xcc\x81'"},
      {"CR LF line ends", "SELECT 1\r\nFROM t\r\n", "SELECT 1\nFROM t\n"},
      {"lone CR", "SELECT 1\rFROM t", "SELECT 1\nFROM t"},
      {"no-break space and line separator",
       "SELECT\xc2\xa0"
       "1\xe2\x80\xa8",
       "SELECT\xc2\xa0"
       "1\xe2\x80\xa8"},
      {"empty", "", ""},
  };
  make(screen("SELECT 0"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    update(screen(c.sql));
    EXPECT_EQ(shown(), c.shown);
    const int before = revision();
    update(screen(c.sql));
    EXPECT_EQ(revision(), before) << "the same text again replaces nothing";
  }
  // The precomposed form of a decomposed text is the same text.
  update(screen("SELECT '\xc3\xa9'"));
  const int before = revision();
  update(screen("SELECT 'e\xcc\x81'"));
  EXPECT_EQ(revision(), before);
  EXPECT_EQ(shown(), "SELECT '\xc3\xa9'");
  EXPECT_TRUE(edits_.empty());
}

TEST_F(SqlEditorTest, TheUsersTextIsReportedWithNothingReplaced) {
  make(
      screen("SELECT\xc2\xa0"
             "1\xe2\x80\xa8"));
  focusEditor();
  text()->moveCursor(QTextCursor::End);
  QTest::keyClick(text(), Qt::Key_Return);
  QTest::keyClick(text(), Qt::Key_2);
  EXPECT_EQ(edits_.back(),
            "SELECT\xc2\xa0"
            "1\xe2\x80\xa8\n2");
}

TEST_F(SqlEditorTest, ARefusingTextViewKeepsItsTextUntilTheNextUpdate) {
  make(screen("SELECT 1"));
  text()->setReadOnly(true);
  update(screen("SELECT 2"));
  EXPECT_EQ(shown(), "SELECT 1");
  text()->setReadOnly(false);
  update(screen("SELECT 2"));
  EXPECT_EQ(shown(), "SELECT 2");
  EXPECT_TRUE(edits_.empty());
}

TEST_F(SqlEditorTest, EscapeGivesUpTheFocusAndKeepsTheText) {
  make(screen("SELECT 1"));
  focusEditor();
  QTest::keyClick(text(), Qt::Key_Escape);
  EXPECT_FALSE(text()->hasFocus());
  EXPECT_EQ(QApplication::focusWidget(), nullptr) << "the focus goes nowhere";
  EXPECT_EQ(window_->focusWidget(), nullptr);
  EXPECT_EQ(shown(), "SELECT 1");
  EXPECT_TRUE(edits_.empty());
}

TEST_F(SqlEditorTest, TakesTheFocusOnlyWhenTheCounterMoves) {
  make(screen("SELECT 1", 5));
  EXPECT_EQ(editor_->coordinator().focusRequest(), 5u);
  update(screen("SELECT 1", 5));
  EXPECT_FALSE(text()->hasFocus()) << "the counter at creation counts as seen";

  update(screen("SELECT 1", 6));
  ASSERT_TRUE(test::waitFor([&] { return text()->hasFocus(); }));
  EXPECT_EQ(editor_->coordinator().focusRequest(), 6u);
  test::saveScreenshot(window_.get(), "sql-editor-focused");

  // The user moves on; later updates with the same counter leave the focus.
  other_->setFocus();
  ASSERT_TRUE(test::waitFor([&] { return other_->hasFocus(); }));
  update(screen("SELECT 2", 6));
  EXPECT_TRUE(other_->hasFocus());

  // Even a counter that goes back is a new request.
  update(screen("SELECT 2", 0));
  EXPECT_TRUE(test::waitFor([&] { return text()->hasFocus(); }));
}

TEST_F(SqlEditorTest, HidingGivesUpOnlyTheEditorsOwnFocus) {
  make(screen("SELECT 1"));
  focusEditor();
  update(screen("SELECT 1", 0, true));
  EXPECT_FALSE(text()->hasFocus());
  EXPECT_EQ(QApplication::focusWidget(), nullptr);

  other_->setFocus();
  ASSERT_TRUE(test::waitFor([&] { return other_->hasFocus(); }));
  update(screen("SELECT 1", 0, true));
  EXPECT_TRUE(other_->hasFocus()) << "another view's focus is left alone";

  // A focus request that comes with the editor hidden is given up at once.
  update(screen("SELECT 1", 1, true));
  EXPECT_FALSE(text()->hasFocus());
  EXPECT_EQ(window_->focusWidget(), nullptr);
  EXPECT_EQ(editor_->coordinator().focusRequest(), 1u);
}

TEST_F(SqlEditorTest, LongLinesWrapAtTheEditorsWidth) {
  const std::string word(200, 'w');
  make(screen("SELECT " + std::string(40, 'a') + ", " + std::string(40, 'b') + ", " +
              std::string(40, 'c') + " FROM t\n" + word));
  QTest::qWait(0);
  const QTextDocument* document = text()->document();
  ASSERT_EQ(document->blockCount(), 2);
  EXPECT_GT(document->firstBlock().layout()->lineCount(), 1);
  EXPECT_GT(document->lastBlock().layout()->lineCount(), 1) << "a long word breaks too";
  EXPECT_EQ(text()->horizontalScrollBar()->maximum(), 0);
  test::saveScreenshot(window_.get(), "sql-editor-wrapped");
}

TEST_F(SqlEditorTest, IsDrawnOnItsOwnersBackgroundInsideA12PixelInset) {
  make(screen("SELECT"));
  QPalette palette = window_->palette();
  palette.setColor(QPalette::Window, AppColors::kSlate100);
  window_->setPalette(palette);
  window_->setAutoFillBackground(true);
  const QImage image = test::saveScreenshot(editor_, "sql-editor-on-slate100").image;
  EXPECT_EQ(test::pixelAt(image, {200, 100}), AppColors::kSlate100) << "no background of its own";

  // The first line's ink starts 12 px in from the left and the top.
  const auto inked = [&](int x, int y) {
    return test::pixelAt(image, {x, y}) != AppColors::kSlate100;
  };
  int left = -1;
  int top = -1;
  for (int x = 0; x < 40 && left < 0; ++x) {
    for (int y = 0; y < 40; ++y) {
      if (inked(x, y)) {
        left = x;
        break;
      }
    }
  }
  for (int y = 0; y < 40 && top < 0; ++y) {
    for (int x = 0; x < 80; ++x) {
      if (inked(x, y)) {
        top = y;
        break;
      }
    }
  }
  EXPECT_GE(left, 12);
  EXPECT_LE(left, 14);
  EXPECT_GE(top, 12);
  EXPECT_LE(top, 18);  // the line's leading above the capitals
}

TEST_F(SqlEditorTest, ScrollsWithAFadingVerticalIndicatorOnly) {
  std::string sql;
  for (int i = 0; i < 60; ++i) {
    sql += "SELECT " + std::to_string(i) + "\n";
  }
  make(screen(sql));
  const QList<ScrollIndicator*> indicators = editor_->findChildren<ScrollIndicator*>();
  ASSERT_EQ(indicators.size(), 1);
  EXPECT_TRUE(indicators.front()->isVertical());
  EXPECT_EQ(text()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(text()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  text()->verticalScrollBar()->setValue(20);
  EXPECT_TRUE(test::waitFor([&] { return indicators.front()->opacity() == 1; }));
  test::saveScreenshot(window_.get(), "sql-editor-scrolled");
  text()->verticalScrollBar()->setValue(text()->verticalScrollBar()->maximum());
  test::saveScreenshot(window_.get(), "sql-editor-scrolled-to-the-end");
}

}  // namespace
}  // namespace tarvex::shell
