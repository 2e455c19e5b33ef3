// The result table in a real window: its columns and fitted widths, sorting
// by heading clicks, settled width reports, the cells' look, the arrow keys,
// and updates with the same or other columns.
#include "shell/result_table.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_colors.h"
#include "shell/result_grid.h"
#include "shell/testing/qt_test_support.h"

namespace tarvex::shell {
namespace {

using namespace AppColors;
using namespace std::chrono_literals;
using wire::CellKind;
using wire::ColumnSort;
using wire::ColumnWidth;
using wire::QueryTable;
using wire::SortDirection;
using wire::TableCell;

// Measures the same way the table does, with the horizontal advance rounded up, so the expected
// widths below match fittedWidth's arithmetic to the pixel.
int textWidth(const QFont& font, const std::string& text) {
  return int(std::ceil(QFontMetricsF(font).horizontalAdvance(QString::fromStdString(text))));
}

// A table of `columns` with `rows` rows of texts made by `text`.
QueryTable table(std::vector<std::string> columns, int rows,
                 const std::function<TableCell(int row, int column)>& text) {
  // Rows start empty and each gets one cell per column from `text`; with zero rows `text` is never
  // called, which is why callers pass nullptr for it.
  QueryTable result{std::move(columns), {}};
  for (int row = 0; row < rows; ++row) {
    std::vector<TableCell> cells;
    cells.reserve(result.columns.size());
    for (int column = 0; column < int(result.columns.size()); ++column) {
      cells.push_back(text(row, column));
    }
    result.rows.push_back(std::move(cells));
  }
  return result;
}

// A cell of kind Other is painted left-aligned in dark text, unlike Number (right-aligned) and
// Null (light).
TableCell other(std::string text) { return {std::move(text), CellKind::Other}; }

// A result table in a window, with the owner's side: the values it gave and
// what the table reported. The owner reflects every sort request back.
struct Owner {
  // Declared first because members are initialised in declaration order, so the application is
  // fetched before the window widget is created.
  QApplication& app = test::application();
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  std::vector<std::optional<ColumnSort>> sorts;
  std::vector<ColumnWidth> resizes;
  // Made without a parent; adding it to the window's layout reparents it, so the window's
  // unique_ptr deletes it.
  ResultTable* view = nullptr;
  wire::SharedResult result;
  std::optional<ColumnSort> sort;
  std::vector<ColumnWidth> widths;

  explicit Owner(QueryTable shown, std::vector<ColumnWidth> remembered = {},
                 std::optional<ColumnSort> sorted = std::nullopt, QSize size = {640, 300})
      : result(std::move(shown)), sort(sorted), widths(std::move(remembered)) {
    // A 30 ms settle time in place of the default 400 ms keeps the width-report tests short.
    view = new ResultTable(values(), ResultTable::Timing{30ms});
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window->resize(size);
    window->show();
    // The window must be exposed before screenshots or clicks; processEvents then flushes layout
    // and paint events still queued.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
  }

  // Built fresh on each update from the owner's current fields. The page is left absent, so no
  // update ever counts as a new page. The sort callback only records the request; the table sees
  // it on the next update, as the owner in the application would send it back.
  ResultTable::Values values() {
    return {result, sort,
            [this](std::optional<ColumnSort> asked) {
              sorts.push_back(asked);
              sort = asked;
            },
            widths, [this](ColumnWidth width) { resizes.push_back(width); }};
  }
  // Passing the same `result` again hands over the same shared table, so setValues takes its early
  // path and only shows the sort.
  void update() { view->setValues(values()); }
  void update(QueryTable shown) {
    // A new QueryTable makes a new shared table, so setValues reloads the rows or rebuilds the
    // columns, depending on the column names.
    result = std::move(shown);
    update();
  }

  SortingHeaderView* header() const { return view->header(); }
  SpacedTableView* grid() const { return view->table(); }
  int width(int column) const { return header()->sectionSize(column); }
  void clickHeading(int column) {
    // The middle of the section is away from the dividers at both edges, so the click is a heading
    // press and not a resize.
    const int x = header()->sectionViewportPosition(column) + width(column) / 2;
    QTest::mouseClick(header()->viewport(), Qt::LeftButton, {}, QPoint(x, header()->height() / 2));
  }
  bool settle() {
    // True once every pending width timer has fired and been removed from the settling map.
    return test::waitFor([this] { return view->settlingColumns().empty(); });
  }
};

TEST(ResultTable, ListsTheOwnersWidthsByColumn) {
  // Column 0 appears twice; the later 90 overwrites the earlier 80 in the map.
  EXPECT_EQ(ResultTable::byColumn({{0, 80}, {2, 150}, {0, 90}}),
            (ResultTable::Widths{{0, 90}, {2, 150}}));
  EXPECT_TRUE(ResultTable::byColumn({}).empty());
}

TEST(ResultTable, RoundsWidthsHalvesAway) {
  struct Case {
    double width;
    std::uint32_t whole;
  };
  // 120.5 becomes 121 because std::round takes halves away from zero; 0 and -3 fail the `width >
  // 0` check and give 0.
  const std::vector<Case> cases = {{120.4, 120}, {120.5, 121}, {120.6, 121}, {16, 16},
                                   {0.4, 0},     {0, 0},       {-3, 0}};
  for (const Case& c : cases) EXPECT_EQ(ResultTable::roundedWidth(c.width), c.whole) << c.width;
}

TEST(ResultTable, FitsTheFirstColumnToItsContents) {
  (void)test::application();
  const QFont heading = PlainHeaderCell::font();
  const QFont cells = ResultTable::cellFont();
  const std::string longText(60, 'W');
  const auto fit = [](const QueryTable& result) {
    return ResultTable::fittedWidth(result, 0, ResultTable::kAutoFitRows,
                                    ResultTable::kAutoFitLimit);
  };
  // No rows: the heading, 14 for the arrow and 12 for the insets.
  const QueryTable named = table({"customer_name"}, 0, nullptr);
  // The heading plus 26 exceeds 48 here, so neither the minimum nor the 200 limit applies.
  EXPECT_EQ(fit(named), textWidth(heading, "customer_name") + 14 + 12);
  // "a" plus 26 is below 48, so the width is raised to kFitMinimum.
  EXPECT_EQ(fit(table({"a"}, 0, nullptr)), 48);
  EXPECT_EQ(fit(table({std::string(80, 'n')}, 0, nullptr)), 200);
  // The widest cell wins over the heading.
  const QueryTable values = table(
      {"id"}, 3, [](int row, int) { return other(row == 1 ? "a rather longer value" : "x"); });
  // The cell text is wider than the heading plus 14, so it wins the max; the 12 for the insets is
  // added after the max is taken.
  EXPECT_EQ(fit(values), textWidth(cells, "a rather longer value") + 12);
  EXPECT_EQ(fit(table({"id"}, 1, [&](int, int) { return other(longText); })), 200);
  // Only the first 100 rows count for the automatic fit; a requested fit
  // counts every row, up to 600.
  const QueryTable late =
      table({"id"}, 101, [&](int row, int) { return other(row == 100 ? longText : "7"); });
  // The long text sits in row 100, the 101st row, beyond the 100 rows kAutoFitRows allows, so only
  // "7" and the heading count and the result is 48.
  EXPECT_EQ(fit(late), 48);
  EXPECT_EQ(ResultTable::fittedWidth(late, 0, std::nullopt, ResultTable::kRequestedFitLimit),
            std::min(600, textWidth(cells, longText) + 12));
  const QueryTable huge = table({"id"}, 1, [](int, int) { return other(std::string(300, 'W')); });
  EXPECT_EQ(ResultTable::fittedWidth(huge, 0, std::nullopt, ResultTable::kRequestedFitLimit), 600);
  // A short row has nothing to measure.
  QueryTable shortRow = table({"id", "b"}, 1, [](int, int) { return other("x"); });
  shortRow.rows[0].resize(1);
  // Column 1 has no cell in the shortened row, so only heading "b" is measured, and that plus 26
  // falls below 48.
  EXPECT_EQ(ResultTable::fittedWidth(shortRow, 1, 100, 200), 48);
}

TEST(ResultTable, EmptyResultShowsNoColumnsAndNoRows) {
  Owner owner(QueryTable{});
  EXPECT_EQ(owner.grid()->model()->columnCount(), 0);
  EXPECT_EQ(owner.grid()->model()->rowCount(), 0);
  const QImage image = test::saveScreenshot(owner.window.get(), "result-table-empty").image;
  // With no columns the header strip still paints: a grid-coloured line at its bottom edge and
  // white above it.
  EXPECT_EQ(test::pixelAt(image, {10, owner.header()->height() - 1}), kSlate100);
  EXPECT_EQ(test::pixelAt(image, {10, owner.header()->height() / 2}), QColor(Qt::white));
}

TEST(ResultTable, ColumnsTakeRememberedFittedOrDefaultWidths) {
  const QueryTable noRows = table({"id", "name", "email"}, 0, nullptr);
  {
    Owner owner(noRows);
    // "id" with no rows fits to 48; columns 1 and 2 take kDefaultWidth.
    EXPECT_EQ(owner.width(0), 48);
    EXPECT_EQ(owner.width(1), 200);
    EXPECT_EQ(owner.width(2), 200);
    EXPECT_EQ(owner.grid()->model()->rowCount(), 0);
  }
  {
    // A remembered width wins, also for column 0; ones beyond are ignored.
    Owner owner(noRows, {{0, 90}, {2, 130}, {7, 300}});
    EXPECT_EQ(owner.width(0), 90);
    EXPECT_EQ(owner.width(1), 200);
    EXPECT_EQ(owner.width(2), 130);
    EXPECT_EQ(owner.header()->count(), 3);
  }
}

TEST(ResultTable, HeadingClicksCycleTheSort) {
  Owner owner(table({"id", "name"}, 2, [](int row, int) { return other(std::to_string(row)); }));
  const std::vector<std::optional<ColumnSort>> expected = {
      ColumnSort{1, SortDirection::Ascending}, ColumnSort{1, SortDirection::Descending},
      std::nullopt, ColumnSort{1, SortDirection::Ascending},
      ColumnSort{0, SortDirection::Ascending}};
  // Column 1 four times: ascending, descending, none, ascending again; then column 0 starts over
  // at ascending because it is not the sorted column.
  for (int column : {1, 1, 1, 1, 0}) {
    owner.clickHeading(column);
    // Without this, the table's sort would stay unset and every click would ask for ascending.
    owner.update();  // the owner comes back with the sort it asked for
  }
  EXPECT_EQ(owner.sorts, expected);
  EXPECT_EQ(owner.view->sort(), (ColumnSort{0, SortDirection::Ascending}));
}

TEST(ResultTable, SortIsShownOnlyWhenTheOwnerComesBack) {
  Owner owner(table({"id", "name"}, 1, [](int, int) { return other("x"); }));
  owner.clickHeading(0);
  owner.clickHeading(0);
  // Nothing came back: both clicks ask for the same thing.
  EXPECT_EQ(owner.sorts.size(), 2u);
  EXPECT_EQ(owner.sorts[0], owner.sorts[1]);
  EXPECT_FALSE(owner.header()->cell(0)->arrow());
  owner.update();
  EXPECT_TRUE(owner.header()->cell(0)->arrow());
  EXPECT_FALSE(owner.header()->cell(1)->arrow());
  // A sort on a column the table does not have shows no arrow.
  owner.sort = ColumnSort{5, SortDirection::Descending};
  owner.update();
  EXPECT_FALSE(owner.header()->cell(0)->arrow());
  EXPECT_FALSE(owner.header()->cell(1)->arrow());
}

TEST(ResultTable, DividerDoubleClickFitsToEveryRow) {
  const std::string longText(30, 'W');
  Owner owner(table({"id", "name"}, 150, [&](int row, int column) {
    return other(row == 120 && column == 0 ? longText : "1");
  }));
  // The long value is in row 120, past the 100 rows of the automatic fit, so column 0 stays at the
  // 48 minimum.
  EXPECT_EQ(owner.width(0), 48);
  // Two pixels left of column 0's right edge lands on its resize handle.
  const int divider = owner.width(0) - 2;
  const QPoint point(divider, owner.header()->height() / 2);
  QTest::mouseDClick(owner.header()->viewport(), Qt::LeftButton, {}, point);
  // Released so the left button is up; the settle timer re-arms itself while that button is held.
  QTest::mouseRelease(owner.header()->viewport(), Qt::LeftButton, {}, point);
  EXPECT_EQ(owner.width(0), std::min(600, textWidth(ResultTable::cellFont(), longText) + 12));
  // A double click on a divider is no heading press, so no sort is asked for.
  EXPECT_TRUE(owner.sorts.empty());
  ASSERT_TRUE(owner.settle());
  // The fit goes through sectionResized like any resize, so it is reported once settled, with the
  // fitted width.
  EXPECT_EQ(owner.resizes, (std::vector<ColumnWidth>{{0, std::uint32_t(owner.width(0))}}));
}

TEST(ResultTable, ResizesAreReportedOnceSettled) {
  Owner owner(table({"a", "b", "c"}, 3, [](int, int) { return other("v"); }), {{1, 150}});
  // Three resizes of one column in one go: one report, the final width.
  owner.header()->resizeSection(2, 120);
  owner.header()->resizeSection(2, 140);
  owner.header()->resizeSection(2, 170);
  EXPECT_EQ(owner.view->settlingColumns(), std::vector<int>{2});
  // Another column is reported on its own; back to its remembered width,
  // nothing.
  owner.header()->resizeSection(0, 90);
  owner.header()->resizeSection(1, 180);
  // Column 1 ends at 150, its remembered width, so widthSettled finds no change and reports
  // nothing.
  owner.header()->resizeSection(1, 150);
  ASSERT_TRUE(owner.settle());
  EXPECT_EQ(owner.resizes, (std::vector<ColumnWidth>{{2, 170}, {0, 90}}));
  EXPECT_EQ(owner.view->widths(), (ResultTable::Widths{{0, 90}, {1, 150}, {2, 170}}));
  // The same width again is no change.
  owner.header()->resizeSection(2, 171);
  // 171 and then 170 within one settle time: the settled 170 equals the width already recorded, so
  // no third report.
  owner.header()->resizeSection(2, 170);
  ASSERT_TRUE(owner.settle());
  EXPECT_EQ(owner.resizes.size(), 2u);
}

TEST(ResultTable, DraggingADividerReportsOnce) {
  Owner owner(table({"a", "b"}, 3, [](int, int) { return other("v"); }));
  QWidget* strip = owner.header()->viewport();
  const QPoint start(owner.width(0) - 1, owner.header()->height() / 2);
  QTest::mousePress(strip, Qt::LeftButton, {}, start);
  // The settle timer may fire mid-drag; while the left button is down it re-arms instead of
  // reporting.
  for (int dx = 5; dx <= 40; dx += 5) QTest::mouseMove(strip, start + QPoint(dx, 0));
  QTest::mouseRelease(strip, Qt::LeftButton, {}, start + QPoint(40, 0));
  ASSERT_TRUE(owner.settle());
  // Column 0 starts at 48 (the fit of "a" with one-letter cells) and the drag adds 40.
  EXPECT_EQ(owner.resizes, (std::vector<ColumnWidth>{{0, 48 + 40}}));
}

TEST(ResultTable, SameColumnsKeepWidthsAndMoveTheArrow) {
  Owner owner(table({"id", "name"}, 5, [](int row, int) { return other(std::to_string(row)); }), {},
              ColumnSort{0, SortDirection::Ascending});
  owner.header()->resizeSection(1, 260);
  // Settled first, so the 260 is reported and recorded before the update replaces the widths with
  // the owner's empty list.
  ASSERT_TRUE(owner.settle());
  owner.grid()->selectRow(1);
  // A new page with the same columns: the user's width stays though the
  // owner's list has not caught up; the rows change; the arrow moves.
  owner.sort = ColumnSort{1, SortDirection::Descending};
  // Same column names, so this is a reload: no rebuild and no section resize, and five rows become
  // three by removing rows 3 and 4, which keeps row 1 selected.
  owner.update(
      table({"id", "name"}, 3, [](int row, int) { return other("p" + std::to_string(row)); }));
  EXPECT_EQ(owner.width(1), 260);
  EXPECT_EQ(owner.grid()->model()->rowCount(), 3);
  EXPECT_EQ(owner.grid()->model()->index(2, 0).data().toString(), QStringLiteral("p2"));
  EXPECT_FALSE(owner.header()->cell(0)->arrow());
  EXPECT_TRUE(owner.header()->cell(1)->arrow());
  EXPECT_TRUE(owner.grid()->selectionModel()->isRowSelected(1, {}));
  owner.sort = std::nullopt;
  owner.update();
  EXPECT_FALSE(owner.header()->cell(1)->arrow());
  // Only the earlier resize to 260; the reload resized nothing.
  EXPECT_EQ(owner.resizes.size(), 1u);
}

TEST(ResultTable, OtherColumnsAreRebuiltWithoutReports) {
  Owner owner(table({"id", "name"}, 2, [](int, int) { return other("x"); }));
  // Starts a settle timer for column 1 that is still pending when the update arrives.
  owner.header()->resizeSection(1, 300);  // still settling when the columns go
  owner.widths = {{1, 120}};
  // New column names, so cancelSettling drops that timer before the rebuild, and the rebuild's own
  // resizes are ignored while it runs.
  owner.update(table({"code", "title", "extra"}, 1, [](int, int) { return other("y"); }));
  EXPECT_TRUE(owner.view->settlingColumns().empty());
  EXPECT_EQ(owner.header()->count(), 3);
  // The owner's width for column 1 now applies to the new column of that index; column 2 has none
  // and takes 200.
  EXPECT_EQ(owner.width(1), 120);
  EXPECT_EQ(owner.width(2), 200);
  EXPECT_EQ(owner.header()->cell(0)->title(), QStringLiteral("code"));
  // Twice the 30 ms settle time, so a surviving timer would have reported by now.
  QTest::qWait(60);
  EXPECT_TRUE(owner.resizes.empty());
}

TEST(ResultTable, CellsAlignAndColourByKind) {
  Owner owner(table({"value"}, 3,
                    [](int row, int) {
                      const CellKind kinds[] = {CellKind::Number, CellKind::Null, CellKind::Other};
                      return TableCell{row == 1 ? "NULL" : "12345", kinds[row]};
                    }),
              {{0, 200}});
  const QImage image = test::saveScreenshot(owner.window.get(), "result-table-kinds").image;
  const int top = owner.header()->height();
  struct Ink {
    int left = 1000, right = -1;
    int darkest = 255;
  };
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    Ink ink;
    for (int x = 1; x < 198; ++x) {
      // Each row is 24 px below the header; 2 px are skipped at the top and bottom to stay clear
      // of grid lines.
      for (int y = top + row * 24 + 2; y < top + row * 24 + 22; ++y) {
        const QColor c = test::pixelAt(image, {x, y});
        // Anything darker than lightness 220 counts as ink; the white background does not.
        if (c.lightness() < 220) {
          ink.left = std::min(ink.left, x);
          ink.right = std::max(ink.right, x);
          ink.darkest = std::min(ink.darkest, c.red());
        }
      }
    }
    ASSERT_GE(ink.right, 0);
    if (row == 0) {  // a number: right-aligned, 6 in from the cell's edge
      EXPECT_GT(ink.left, 100);
      // The right edge of the ink is up to 3 px inside 193 (199 less the 6 px inset), leaving room
      // for glyph side bearings.
      EXPECT_GE(ink.right, 199 - 6 - 3);
      EXPECT_LE(ink.right, 199 - 6);
    } else {  // left-aligned
      EXPECT_GE(ink.left, 6);
      // Left-aligned text starts at the 6 px inset, give or take the glyph's side bearing.
      EXPECT_LE(ink.left, 9);
      EXPECT_LT(ink.right, 100);
    }
    if (row == 1) {
      // The null row is painted in kSlate400; the tolerances allow for antialiased edges.
      EXPECT_GE(ink.darkest, kSlate400.red() - 20);  // light
    } else {
      EXPECT_LE(ink.darkest, kSlate900.red() + 30);  // dark
    }
  }
}

TEST(ResultTable, LongValuesAreCutAtTheTail) {
  Owner owner(table({"id", "b"}, 2, [](int row, int column) {
    return other(column == 0 && row == 0 ? std::string(40, 'W') + "END" : "b");
  }));
  // The 43-character value asks for more than kAutoFitLimit, so column 0 stops at 200 and the text
  // is cut to fit.
  EXPECT_EQ(owner.width(0), 200);
  test::saveScreenshot(owner.window.get(), "result-table-long-value");
}

TEST(ResultTable, ShortRowsShowEmptyCells) {
  QueryTable result = table({"a", "b"}, 2, [](int, int) { return other("x"); });
  // Row 1 has no cells at all; the model's data gives an empty string for cells a short row lacks.
  result.rows[1].clear();
  Owner owner(std::move(result));
  const QImage image = test::saveScreenshot(owner.window.get(), "result-table-short-row").image;
  EXPECT_EQ(owner.grid()->model()->index(1, 1).data().toString(), QString());
  (void)image;
}

TEST(ResultTable, ArrowKeysTakeTheFocusOnlyWhenNothingHasIt) {
  Owner owner(table({"id"}, 4, [](int row, int) { return other(std::to_string(row)); }));
  auto* editor = new QLineEdit(owner.window.get());
  // Click focus only, so showing the window does not hand the editor the focus, leaving no focus
  // widget, as asserted below.
  editor->setFocusPolicy(Qt::ClickFocus);
  owner.window->layout()->addWidget(editor);
  owner.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(owner.window.get()));
  ASSERT_EQ(QApplication::focusWidget(), nullptr);

  // Sent to the window, not the table; the application-wide event filter sees it, takeKeyboard
  // focuses the table and the press is forwarded.
  QTest::keyClick(owner.window.get(), Qt::Key_Down);
  EXPECT_TRUE(owner.grid()->hasFocus());

  // With the current index cleared on taking the focus, that first press selects row 0 rather than
  // row 1.
  EXPECT_TRUE(owner.grid()->selectionModel()->isRowSelected(0, {}));
  QTest::keyClick(owner.grid(), Qt::Key_Down);
  EXPECT_TRUE(owner.grid()->selectionModel()->isRowSelected(1, {}));
  test::saveScreenshot(owner.window.get(), "result-table-selected");

  editor->setFocus();
  ASSERT_TRUE(editor->hasFocus());
  // With the editor focused, takeKeyboard declines, so the press stays with the editor and the
  // selection stays on row 1.
  QTest::keyClick(editor, Qt::Key_Up);
  EXPECT_TRUE(editor->hasFocus());
  EXPECT_TRUE(owner.grid()->selectionModel()->isRowSelected(1, {}));
}

TEST(ResultTable, ScreenshotOfAPage) {
  const std::vector<std::string> names = {"id", "name", "email", "created_at", "balance"};
  Owner owner(table(names, 40,
                    [](int row, int column) -> TableCell {
                      switch (column) {
                        case 0:
                          return {std::to_string(row + 1), CellKind::Number};
                        case 1:
                          return other("Customer " + std::to_string(row + 1));
                        case 2:
                          if (row % 4 == 3) return {"NULL", CellKind::Null};
                          return other("customer" + std::to_string(row + 1) + "@example.com");
                        case 3:
                          return other("2024-03-" + std::to_string(10 + row % 20) + " 12:00:00");
                        default:
                          return {std::to_string(row * 1250 % 9973) + ".50", CellKind::Number};
                      }
                    }),
              {}, ColumnSort{1, SortDirection::Descending}, QSize(760, 320));
  test::saveScreenshot(owner.window.get(), "result-table-page");
  // Both scroll bars at their maximum show the last columns and rows for the second screenshot.
  owner.grid()->horizontalScrollBar()->setValue(owner.grid()->horizontalScrollBar()->maximum());
  owner.grid()->verticalScrollBar()->setValue(owner.grid()->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  test::saveScreenshot(owner.window.get(), "result-table-page-scrolled-to-end");
}

}  // namespace
}  // namespace tarvex::shell
