// The query view on its own: the SQL section's height within its limits and
// by dragging either line, the hidden editor, what the results area shows,
// and the events its controls send.
#include "shell/query_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <memory>
#include <vector>

#include "shell/action_button.h"
#include "shell/border_line.h"
#include "shell/error_view.h"
#include "shell/query_failure_view.h"
#include "shell/resize_cursor_area.h"
#include "shell/result_grid.h"
#include "shell/result_table.h"
#include "shell/sql_editor.h"
#include "shell/testing/qt_test_support.h"

namespace tarvex::shell {
namespace {

using wire::ColumnSort;
using wire::Event;
using wire::QueryRun;
using wire::QueryScreen;
using wire::SortDirection;

// Each row holds a number cell with the row's index and an other cell "name N". Zero rows still
// gives two columns.
wire::QueryTable twoColumns(std::size_t rows) {
  wire::QueryTable table{.columns = {"id", "name"}, .rows = {}};
  for (std::size_t row = 0; row < rows; ++row) {
    table.rows.push_back({{std::to_string(row), wire::CellKind::Number},
                          {"name " + std::to_string(row), wire::CellKind::Other}});
  }
  return table;
}

// The SQL is fixed here; the editing test expects its text back with the typed characters
// appended.
QueryScreen screenWith(QueryRun run, bool editable, std::optional<wire::QueryTable> result) {
  QueryScreen screen;
  screen.database_id = "db";
  screen.sql = "SELECT id, name FROM t";
  screen.run = std::move(run);
  screen.shape.editable = editable;
  screen.result = std::move(result);
  return screen;
}

// One fixed value, so the results test can compare the shown failure by equality.
wire::QueryFailure failure() {
  return {.title = "No such column", .hint = "Check the name", .error = "no such column: nope"};
}

class QueryViewTest : public ::testing::Test {
 protected:
  void SetUp() override { test::application(); }

  // A shown view `height` high; the screen is the one given last.
  QueryView& show(QueryScreen screen, std::optional<std::string> error = std::nullopt,
                  int height = 600) {
    // Each call replaces the previous view and destroys it; `sent` is kept, so tests with several
    // cases clear it themselves.
    view = std::make_unique<QueryView>(wire::share(std::move(screen)), std::move(error),
                                       [this](const Event& event) { sent.push_back(event); });
    view->resize(800, height);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    return *view;
  }
  void update(QueryScreen screen, std::optional<std::string> error = std::nullopt) {
    view->setScreen(wire::share(std::move(screen)), std::move(error));
  }

  // A hidden section counts as 0, matching the zero height that place gives it.
  int sectionHeight() const {
    return view->sqlSection()->isVisible() ? view->sqlSection()->height() : 0;
  }
  // Drags `handle` by `dy` pixels, pressing at its middle.
  void drag(QWidget* handle, int dy) {
    const QPoint start = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QTest::mouseMove(handle, start + QPoint(0, dy / 2));
    QTest::mouseMove(handle, start + QPoint(0, dy));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(0, dy));
  }
  void clickHeading(int column) {
    auto* table = qobject_cast<ResultTable*>(view->resultsWidget());
    ASSERT_NE(table, nullptr);
    SortingHeaderView* header = table->header();
    // The x is the middle of the column's section in viewport coordinates, so the click lands on
    // that heading.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  }

  std::unique_ptr<QueryView> view;
  std::vector<Event> sent;
};

TEST(QueryViewHeight, ClampsTheAskedHeightToTheRoomThereIs) {
  struct Case {
    double asked;
    double available;
    double shown;
  };
  // Traces: {200, 240} gives min(200, max(120, 120)) = 120; {-40, 600} is raised to 120; {480,
  // 600} sits exactly at the upper bound 600 - 120.
  const std::vector<Case> cases = {
      {200, 600, 200}, {200, 300, 180}, {50, 300, 120},  {200, 200, 120}, {10, 200, 120},
      {700, 600, 480}, {200, 240, 120}, {-40, 600, 120}, {480, 600, 480},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QueryView::shownEditorHeight(c.asked, c.available), c.shown)
        << c.asked << " in " << c.available;
  }
}

TEST_F(QueryViewTest, LaysOutTheSectionTheDividerAndTheResultsWithoutGaps) {
  struct Case {
    int height;
    int section;
  };
  // With the initial ask of 200, heights 600, 300 and 200 give sections 200, 180 and 120.
  for (const Case c : std::vector<Case>{{600, 200}, {300, 180}, {200, 120}}) {
    show(screenWith(QueryRun::Never{}, false, std::nullopt), std::nullopt, c.height);
    EXPECT_EQ(view->sqlSection()->geometry(), QRect(0, 0, 800, c.section)) << c.height;
    EXPECT_EQ(view->divider()->geometry(), QRect(0, c.section, 800, 1));
    EXPECT_EQ(view->resultsWidget()->geometry(),
              QRect(0, c.section + 1, 800, c.height - c.section - 1));
    // The footer pads the button by 8 on every side, at the trailing end,
    // and the editor takes what the section leaves above its line.
    const QRect button = view->runButton()->geometry();
    const QRect footer = view->runButton()->parentWidget()->geometry();
    // The footer's bottom is at section - 1, because the editor takes section - 1 - footer height
    // and the 1-pixel line lies between them.
    EXPECT_EQ(footer.bottom(), c.section - 1);
    // QRect::right is inclusive, so a button ending 8 pixels from the right edge of 800 has
    // right() = 800 - 8 - 1.
    EXPECT_EQ(button.right(), 800 - 8 - 1);
    EXPECT_EQ(button.top(), 8);
    EXPECT_EQ(footer.height(), button.height() + 16);
    // The editor ends one pixel above the footer; that pixel is the editor's line.
    EXPECT_EQ(view->editor()->geometry(), QRect(0, 0, 800, footer.top() - 1));
    // The handles: 10 high, 4 above and 5 below each line.
    EXPECT_EQ(view->dividerHandle()->geometry(), QRect(0, c.section - 4, 800, 10));
    EXPECT_EQ(view->editorHandle()->geometry(), QRect(0, footer.top() - 1 - 4, 800, 10));
    EXPECT_EQ(view->dividerHandle()->cursor().shape(), Qt::SizeVerCursor);
  }
}

TEST_F(QueryViewTest, DraggingStoresTheAskedHeightAndShowsItClamped) {
  show(screenWith(QueryRun::Never{}, false, std::nullopt));
  drag(view->dividerHandle(), 500);
  // The ask is 200 + 500 = 700, kept unclamped, while the section shows min(700, 600 - 120) = 480.
  EXPECT_EQ(view->editorHeight(), 700);
  EXPECT_EQ(sectionHeight(), 480);
  EXPECT_FALSE(view->heightAtDragStart().has_value());

  // The next drag starts from the height shown: the line moves at once.
  drag(view->editorHandle(), -10);
  // 480 shown minus 10 gives 470, not 700 - 10.
  EXPECT_EQ(view->editorHeight(), 470);
  EXPECT_EQ(sectionHeight(), 470);

  drag(view->dividerHandle(), -1000);
  // 470 - 1000 = -530 is stored as asked; the section shows the minimum of 120.
  EXPECT_EQ(view->editorHeight(), -530);
  EXPECT_EQ(sectionHeight(), 120);
  drag(view->dividerHandle(), 30);
  // The drag starts from the shown 120, not from -530, so +30 shows 150.
  EXPECT_EQ(sectionHeight(), 150);
}

TEST_F(QueryViewTest, ADragInProgressKeepsTheHeightItBeganAt) {
  show(screenWith(QueryRun::Never{}, false, std::nullopt));
  QWidget* handle = view->dividerHandle();
  const QPoint start = handle->rect().center();
  QTest::mousePress(handle, Qt::LeftButton, {}, start);
  // The press alone records the start height, before any move.
  EXPECT_EQ(view->heightAtDragStart(), 200);
  QTest::mouseMove(handle, start + QPoint(0, 40));
  EXPECT_EQ(view->heightAtDragStart(), 200);
  EXPECT_EQ(view->editorHeight(), 240);
  QTest::mouseMove(handle, start + QPoint(0, 15));
  // Each move is measured from the press, not from the last move: 200 + 15, not 240 + 15.
  EXPECT_EQ(view->editorHeight(), 215);
  QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(0, 15));
  EXPECT_FALSE(view->heightAtDragStart().has_value());
  // Resizing is local to the view and sends no event to the core.
  EXPECT_TRUE(sent.empty());
}

TEST_F(QueryViewTest, AHiddenEditorGivesTheResultsTheWholeHeightAndComesBackAsItWas) {
  QueryScreen screen = screenWith(QueryRun::Never{}, false, std::nullopt);
  show(screen);
  // The ask becomes 200 + 60 = 260, which should survive hiding the editor.
  drag(view->dividerHandle(), 60);
  SqlEditor* editor = view->editor();
  // Text typed straight into the view shows whether the same editor comes back.
  editor->textView()->setPlainText("SELECT 1");

  screen.editor_hidden = true;
  update(screen);
  EXPECT_EQ(sectionHeight(), 0);
  EXPECT_FALSE(view->runButton()->isVisible());
  EXPECT_FALSE(view->divider()->isVisible());
  EXPECT_FALSE(view->dividerHandle()->isVisible());
  EXPECT_FALSE(view->editorHandle()->isVisible());
  EXPECT_EQ(view->resultsWidget()->geometry(), QRect(0, 0, 800, 600));

  screen.editor_hidden = false;
  update(screen);
  EXPECT_EQ(view->editor(), editor);
  // The height asked before the hiding is shown again: 260.
  EXPECT_EQ(sectionHeight(), 260);
  EXPECT_TRUE(view->runButton()->isVisible());
  // 261 is the section plus the divider, and 339 is 600 - 261.
  EXPECT_EQ(view->resultsWidget()->geometry(), QRect(0, 261, 800, 339));
}

TEST_F(QueryViewTest, TheResultsAreaShowsTheFirstOfFailureErrorTableAndPlaceholder) {
  using Results = QueryView::Results;
  struct Case {
    bool failed;
    std::optional<std::string> error;
    std::optional<wire::QueryTable> result;
    Results shown;
  };
  // A failure wins even with an error; an empty error string still shows the error view; a result
  // with no rows, or an empty table, still shows a table.
  const std::vector<Case> cases = {
      {true, std::nullopt, twoColumns(3), Results::failure},
      {true, "lost", twoColumns(3), Results::failure},
      {false, "lost", twoColumns(3), Results::error},
      {false, "", std::nullopt, Results::error},
      {false, std::nullopt, twoColumns(3), Results::table},
      {false, std::nullopt, twoColumns(0), Results::table},
      {false, std::nullopt, wire::QueryTable{}, Results::table},
      {false, std::nullopt, std::nullopt, Results::placeholder},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The run and the editable flag are fixed here, so only the failure, the error and the result
    // decide what is shown.
    QueryScreen screen = screenWith(QueryRun::Saved{"SELECT 1"}, true, c.result);
    if (c.failed) screen.failure = failure();
    show(screen, c.error);
    EXPECT_EQ(view->results(), c.shown) << i;
    QWidget* results = view->resultsWidget();
    switch (c.shown) {
      case Results::failure:
        ASSERT_NE(qobject_cast<QueryFailureView*>(results), nullptr) << i;
        EXPECT_EQ(qobject_cast<QueryFailureView*>(results)->failure(), failure());
        break;
      case Results::error:
        ASSERT_NE(qobject_cast<ErrorView*>(results), nullptr) << i;
        EXPECT_EQ(qobject_cast<ErrorView*>(results)->message(), QString::fromStdString(*c.error));
        break;
      case Results::table:
        ASSERT_NE(qobject_cast<ResultTable*>(results), nullptr) << i;
        EXPECT_EQ(qobject_cast<ResultTable*>(results)->header()->count(),
                  static_cast<int>(c.result->columns.size()));
        break;
      case Results::placeholder: {
        auto* label = qobject_cast<QLabel*>(results);
        ASSERT_NE(label, nullptr) << i;
        EXPECT_EQ(label->text(), "Run a query to see results");
        EXPECT_EQ(label->font().pixelSize(), 14);
        EXPECT_EQ(label->alignment(), Qt::AlignCenter);
        break;
      }
    }
  }
}

TEST_F(QueryViewTest, KeepsTheTableWhileItGoesOnShowingOneAndReplacesItLater) {
  QueryScreen screen = screenWith(QueryRun::Saved{"SELECT 1"}, true, twoColumns(200));
  show(screen);
  auto* table = qobject_cast<ResultTable*>(view->resultsWidget());
  ASSERT_NE(table, nullptr);
  // The guard lets the test see when the old table is actually deleted.
  QPointer<QWidget> first(table);
  screen.result = twoColumns(150);
  // The new widths must reach the reused table through setValues.
  screen.column_widths = {{1, 90}};
  update(screen);
  // The same object is kept while a table stays on show.
  EXPECT_EQ(view->resultsWidget(), table);
  EXPECT_EQ(table->widths(), (ResultTable::Widths{{1, 90}}));

  screen.failure = failure();
  update(screen);
  EXPECT_EQ(view->results(), QueryView::Results::failure);
  // The old table goes with the event loop, not at once.
  EXPECT_FALSE(first.isNull());
  EXPECT_FALSE(first->isVisible());
  EXPECT_TRUE(test::waitFor([&] {
    // Deferred deletes are flushed by hand, since the test runs no event loop of its own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return first.isNull();
  }));
}

TEST_F(QueryViewTest, RunQuerySendsOneEventAndIsDisabledWhileRunning) {
  QueryScreen screen = screenWith(QueryRun::Never{}, true, std::nullopt);
  show(screen);
  ActionButton* button = view->runButton();
  EXPECT_EQ(button->title(), "Run query");
  EXPECT_EQ(button->tint(), ActionButton::Tint::blue);
  EXPECT_TRUE(button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_TRUE(sent[0].is<Event::RunQuery>());

  // A click on the disabled button must leave the count at 1.
  screen.run = QueryRun::Running{.run_id = 4, .sql = screen.sql, .saved = std::nullopt};
  update(screen);
  EXPECT_FALSE(button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(sent.size(), 1U);

  // Once the run is saved, the button is enabled again.
  screen.run = QueryRun::Saved{screen.sql};
  update(screen);
  EXPECT_TRUE(button->isEnabled());
}

TEST_F(QueryViewTest, AHeadingClickSortsOnlyAnEditableQueryThatIsNotRunning) {
  struct Case {
    QueryRun run;
    bool editable;
    bool sends;
  };
  // Only an editable query sends, and Never counts as not running, like Saved.
  const std::vector<Case> cases = {
      {QueryRun::Saved{"SELECT 1"}, true, true},
      {QueryRun::Never{}, true, true},
      {QueryRun::Running{.run_id = 1, .sql = "SELECT 1", .saved = std::nullopt}, true, false},
      {QueryRun::Saved{"SELECT 1"}, false, false},
      {QueryRun::Never{}, false, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    sent.clear();
    show(screenWith(cases[i].run, cases[i].editable, twoColumns(2)));
    clickHeading(1);
    if (!cases[i].sends) {
      EXPECT_TRUE(sent.empty()) << i;
      continue;
    }
    ASSERT_EQ(sent.size(), 2U) << i;
    const auto* edit = sent[0].get_if<Event::EditQuery>();
    ASSERT_NE(edit, nullptr);
    const auto* sortBy = edit->edit.get_if<wire::QueryEdit::SortBy>();
    ASSERT_NE(sortBy, nullptr);
    // A click on a column that is not sorted asks for ascending on that column, followed by a run.
    EXPECT_EQ(sortBy->sort, (ColumnSort{1, SortDirection::Ascending}));
    EXPECT_TRUE(sent[1].is<Event::RunQuery>());
  }
}

TEST_F(QueryViewTest, AHeadingClickOnTheSortedColumnsLastStepAsksForNoSort) {
  QueryScreen screen = screenWith(QueryRun::Saved{"SELECT 1"}, true, twoColumns(2));
  // Descending on the clicked column, so a click there is expected to ask for no sort.
  screen.shape.sort = ColumnSort{0, SortDirection::Descending};
  show(screen);
  clickHeading(0);
  ASSERT_EQ(sent.size(), 2U);
  const auto* edit = sent[0].get_if<Event::EditQuery>();
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->edit.is<wire::QueryEdit::Unsorted>());
  EXPECT_TRUE(sent[1].is<Event::RunQuery>());
}

TEST_F(QueryViewTest, EditingTheSqlSendsTheWholeText) {
  show(screenWith(QueryRun::Never{}, false, std::nullopt));
  EditorTextView* text = view->editor()->textView();
  text->setFocus();
  text->moveCursor(QTextCursor::End);
  // Each typed key sends an EditSql event; the last one carries the full text.
  QTest::keyClicks(text, " x");
  ASSERT_FALSE(sent.empty());
  const auto* edit = sent.back().get_if<Event::EditSql>();
  ASSERT_NE(edit, nullptr);
  // This is screenWith's SQL with " x" appended at the end, where the cursor was moved.
  EXPECT_EQ(edit->sql, "SELECT id, name FROM t x");
}

}  // namespace
}  // namespace tarvex::shell
