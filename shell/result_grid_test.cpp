// The result grid and its headings on their own: where a heading puts its
// title and arrow, what the heading row and the grid draw, and which presses
// on a heading sort and which go to the divider.
#include "shell/result_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <memory>
#include <vector>

#include "shell/app_colors.h"
#include "shell/icons.h"
#include "shell/testing/qt_test_support.h"

namespace tarvex::shell {
namespace {

using namespace AppColors;

// Titles are 20 px high in every case. A 60 px frame at x 100 gives 106 and 60 − 12 = 48; frames
// of 12 px or less, or 26 px with an arrow, come out 0 wide.
TEST(PlainHeaderCell, TitleGivesWayToTheArrow) {
  struct Case {
    QRectF frame;
    bool arrow;
    QRectF title;
  };
  const std::vector<Case> cases = {
      {{0, 0, 200, 28}, false, {6, 4, 188, 20}},     {{0, 0, 200, 28}, true, {6, 4, 174, 20}},
      {{100, 10, 60, 20}, false, {106, 10, 48, 20}}, {{0, 0, 26, 28}, true, {6, 4, 0, 20}},
      {{0, 0, 12, 28}, false, {6, 4, 0, 20}},        {{0, 0, 12, 28}, true, {6, 4, 0, 20}},
      {{0, 0, 5, 28}, false, {6, 4, 0, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame width " << c.frame.width() << " arrow " << c.arrow);
    EXPECT_EQ(PlainHeaderCell::titleRect(c.frame, 20, c.arrow), c.title);
  }
  // A 14-pixel arrow begins where the title with an arrow ends.
  const QRectF frame(0, 0, 200, 28);
  const QRectF arrow = PlainHeaderCell::arrowRect(frame, QSizeF(14, 14));
  // 180 is 200 − 6 − 14, and 7 centres 14 px in 28.
  EXPECT_EQ(arrow, QRectF(180, 7, 14, 14));
  EXPECT_EQ(arrow.left(), PlainHeaderCell::titleRect(frame, 20, true).right());
}

// A grid of `columns` columns `width` wide and `rows` rows in a window.
struct Grid {
  // QApplication is fetched first because members are built in declaration order, and widgets need
  // an application.
  QApplication& app = test::application();
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  // The window owns the table and is deleted by unique_ptr; the header is handed to the table
  // below.
  SpacedTableView* table = new SpacedTableView(window.get());
  SortingHeaderView* header = new SortingHeaderView;
  QStandardItemModel model;
  std::vector<int> pressed;

  Grid(int columns, int rows, int width, QSize size = {500, 200}) : model(rows, columns) {
    // Pixel scrolling makes the scroll bar value a pixel offset, which
    // SpacedTableView::updateGeometries relies on.
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With no scroll bars or frame, the viewport is the table's full 500 px width. Row points then
    // only need the header height added.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setFrameShape(QFrame::NoFrame);
    // Hiding the row header keeps viewport x equal to table x.
    table->verticalHeader()->hide();
    table->verticalHeader()->setMinimumSectionSize(0);
    table->verticalHeader()->setDefaultSectionSize(24);
    table->setGridColor(kSlate100);
    header->setMinimumSectionSize(16);
    header->setDefaultSectionSize(width);
    // Interactive sections let a drag near a divider resize the column.
    header->setSectionResizeMode(QHeaderView::Interactive);
    table->setHorizontalHeader(header);
    table->setModel(&model);
    std::vector<PlainHeaderCell> cells;
    cells.reserve(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) cells.emplace_back(QStringLiteral("column %1").arg(i));
    // There is one heading per column, named "column 0", "column 1" and so on.
    header->setCells(std::move(cells));
    header->onPress = [this](int column) { pressed.push_back(column); };
    table->setGeometry(QRect(QPoint(0, 0), size));
    window->resize(size);
    window->show();
    // Waiting for exposure and then processing events lets layout and the first paints finish
    // before any screenshot.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
  }

  QImage shot(const QString& name) { return test::saveScreenshot(table, name).image; }
  // A point of the heading row in the table's coordinates.
  QPoint inHeader(int x) const { return QPoint(x, header->height() / 2); }
  QPoint inRows(int x, int y) const { return QPoint(x, header->height() + y); }
};

TEST(SortingHeaderView, WithoutColumnsShowsOnlyTheBottomRule) {
  Grid grid(0, 0, 100);
  const QImage image = grid.shot(QStringLiteral("result-grid-no-columns"));
  // The rule is the heading row's last pixel row, painted across the full width even with no
  // columns.
  const int rule = grid.header->height() - 1;
  for (int x : {0, 1, 99, 100, 250, 499}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(test::pixelAt(image, {x, rule}), kSlate100);
    EXPECT_EQ(test::pixelAt(image, {x, rule - 1}), QColor(Qt::white));
    EXPECT_EQ(test::pixelAt(image, {x, 2}), QColor(Qt::white));
  }
}

TEST(SortingHeaderView, DrawsDividersTitlesAndArrow) {
  Grid grid(3, 4, 120);
  grid.header->cell(1)->setArrow(Icons::tinted(QStringLiteral("caret-up"), QSize(14, 14),
                                               grid.table->devicePixelRatioF(), kSlate600));
  grid.header->viewport()->update();
  QCoreApplication::processEvents();
  const QImage image = grid.shot(QStringLiteral("result-grid-headings"));
  const int middle = grid.header->height() / 2;
  // With 120 px columns, the dividers fall on each heading's last pixel: 119, 239 and 359.
  for (int x : {119, 239, 359}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(test::pixelAt(image, {x, 1}), kSlate100);
    EXPECT_EQ(test::pixelAt(image, {x - 1, 1}), QColor(Qt::white));
  }
  // The arrow of column 1 lies 6 px in from its right edge, in slate 600.
  bool arrowInk = false;
  // Column 1 ends at 240, so a 14 px arrow 6 px in from its edge covers x 220 to 233, within 7 px
  // of the middle.
  for (int x = 240 - 6 - 14; x < 240 - 6; ++x) {
    for (int y = middle - 7; y < middle + 7; ++y) {
      if (test::pixelAt(image, {x, y}) == kSlate600) arrowInk = true;
    }
  }
  EXPECT_TRUE(arrowInk);
  // Column 0 has no arrow there.
  for (int x = 120 - 6 - 14; x < 120 - 6; ++x) {
    EXPECT_EQ(test::pixelAt(image, {x, middle}), QColor(Qt::white)) << x;
  }
}

TEST(SortingHeaderView, PressesClearOfTheDividersSort) {
  struct Case {
    int x;
    std::vector<int> pressed;
  };
  // Columns 100 wide: column 1 spans 100...199.
  const std::vector<Case> cases = {
      {150, {1}}, {104, {1}}, {195, {1}}, {103, {}}, {100, {}}, {196, {1}},
      {197, {}},  {199, {}},  {3, {}},    {4, {0}},  {350, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // Each case builds a fresh grid so that presses do not accumulate. The width checks show that
    // a click without a drag resizes nothing.
    Grid grid(3, 2, 100);
    QTest::mouseClick(grid.header->viewport(), Qt::LeftButton, {}, grid.inHeader(c.x));
    EXPECT_EQ(grid.pressed, c.pressed);
    EXPECT_EQ(grid.header->sectionSize(0), 100);
    EXPECT_EQ(grid.header->sectionSize(1), 100);
  }
}

TEST(SortingHeaderView, PressWithoutCallbackDoesNothing) {
  // A press at 50 is clear of the dividers, so it is swallowed even without a callback: no column
  // change and no selection.
  Grid grid(2, 2, 100);
  grid.header->onPress = nullptr;
  QTest::mouseClick(grid.header->viewport(), Qt::LeftButton, {}, grid.inHeader(50));
  QTest::mouseDClick(grid.header->viewport(), Qt::LeftButton, {}, grid.inHeader(50));
  QTest::mouseRelease(grid.header->viewport(), Qt::LeftButton, {}, grid.inHeader(50));
  EXPECT_EQ(grid.header->sectionSize(0), 100);
  EXPECT_TRUE(grid.table->selectionModel()->selectedIndexes().isEmpty());
}

TEST(SortingHeaderView, DraggingNearADividerResizes) {
  // Every offset is within 3 px of the divider at 100, so the header's own resize handles the
  // press, and a 30 px drag widens column 0 to 130.
  for (int offset : {-3, -1, 2, 3}) {
    SCOPED_TRACE(offset);
    Grid grid(3, 2, 100);
    QWidget* strip = grid.header->viewport();
    const QPoint start = grid.inHeader(100 + offset);
    QTest::mousePress(strip, Qt::LeftButton, {}, start);
    QTest::mouseMove(strip, start + QPoint(30, 0));
    QTest::mouseRelease(strip, Qt::LeftButton, {}, start + QPoint(30, 0));
    EXPECT_EQ(grid.header->sectionSize(0), 130);
    EXPECT_TRUE(grid.pressed.empty());
  }
}

TEST(SortingHeaderView, DoubleClickOnADividerAsksForAFit) {
  Grid grid(3, 2, 100);
  std::vector<int> fits;
  QObject::connect(grid.header, &QHeaderView::sectionHandleDoubleClicked,
                   [&fits](int column) { fits.push_back(column); });
  // 198 is 2 px from column 1's right edge, so the double click reaches the base class, which
  // reports column 1's handle.
  QTest::mouseDClick(grid.header->viewport(), Qt::LeftButton, {}, grid.inHeader(198));
  QTest::mouseRelease(grid.header->viewport(), Qt::LeftButton, {}, grid.inHeader(198));
  EXPECT_EQ(fits, std::vector<int>{1});
  EXPECT_TRUE(grid.pressed.empty());
}

TEST(SpacedTableView, ClosesTheGridBeforeAnEmptyStrip) {
  // Columns narrower than the view: the laid-out width is the view's.
  Grid grid(2, 3, 100);
  // Two 100 px columns are narrower than the 500 px view, so the laid-out width is the view's and
  // the scroll range is just the 32 px strip.
  EXPECT_EQ(grid.table->laidOutWidth(), 500);
  EXPECT_EQ(grid.table->contentWidth(), 532);
  EXPECT_EQ(grid.table->horizontalScrollBar()->maximum(), 32);
  QImage image = grid.shot(QStringLiteral("result-grid-narrow"));
  const int y = 5;
  EXPECT_EQ(test::pixelAt(image, grid.inRows(99, y)), kSlate100);
  EXPECT_EQ(test::pixelAt(image, grid.inRows(199, y)), kSlate100);
  // Nothing is drawn at x 300: it lies past both columns and before the closing line at 499.
  EXPECT_EQ(test::pixelAt(image, grid.inRows(300, y)), QColor(Qt::white));
  EXPECT_EQ(test::pixelAt(image, grid.inRows(499, y)), kSlate100);
  // Rows end in a line across the laid-out width; below the rows only the
  // vertical lines go on.
  EXPECT_EQ(test::pixelAt(image, grid.inRows(300, 23)), kSlate100);
  EXPECT_EQ(test::pixelAt(image, grid.inRows(300, 71)), kSlate100);
  EXPECT_EQ(test::pixelAt(image, grid.inRows(300, 95)), QColor(Qt::white));
  EXPECT_EQ(test::pixelAt(image, grid.inRows(199, 150)), kSlate100);

  // Scrolling to the end moves the heading row by the same 32 px.
  grid.table->horizontalScrollBar()->setValue(32);
  QCoreApplication::processEvents();
  image = grid.shot(QStringLiteral("result-grid-narrow-scrolled"));
  EXPECT_EQ(grid.header->offset(), 32);
  // The closing line moves to 500 − 32 − 1 = 467; everything right of it is blank, including the
  // row lines.
  EXPECT_EQ(test::pixelAt(image, grid.inRows(500 - 33, y)), kSlate100);
  for (int x = 500 - 32; x < 500; ++x) {
    EXPECT_EQ(test::pixelAt(image, grid.inRows(x, y)), QColor(Qt::white)) << x;
    EXPECT_EQ(test::pixelAt(image, grid.inRows(x, 23)), QColor(Qt::white)) << x;
  }
}

TEST(SpacedTableView, WideColumnsScrollToTheStrip) {
  Grid grid(4, 3, 200);
  EXPECT_EQ(grid.table->laidOutWidth(), 800);
  // Four 200 px columns give 800 + 32 − 500 = 332.
  EXPECT_EQ(grid.table->horizontalScrollBar()->maximum(), 800 + 32 - 500);
  grid.table->horizontalScrollBar()->setValue(332);
  QCoreApplication::processEvents();
  // The value stays at 332 because updateGeometries restores it after the base class clamps it to
  // 300.
  EXPECT_EQ(grid.table->horizontalScrollBar()->value(), 332);
  EXPECT_EQ(grid.header->offset(), 332);
  const QImage image = grid.shot(QStringLiteral("result-grid-wide-scrolled"));
  // 800 − 332 = 468 leaves the closing line at 467 and the strip blank from 468 on.
  EXPECT_EQ(test::pixelAt(image, grid.inRows(467, 5)), kSlate100);
  EXPECT_EQ(test::pixelAt(image, grid.inRows(480, 5)), QColor(Qt::white));
  EXPECT_EQ(test::pixelAt(image, grid.inRows(480, 23)), QColor(Qt::white));
}

}  // namespace
}  // namespace tarvex::shell
