// The result table's grid and headings: a table view that keeps a 32-pixel
// empty strip after the laid-out area and closes its grid where that area
// ends, a heading row that draws its own background, dividers and bottom rule
// and reports clicks on headings, and the headings themselves (a title and an
// optional sort arrow). They hold nothing of the result. Main thread only.
#pragma once

#include <QHeaderView>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QTableView>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace tarvex::shell {

// The table view. It scrolls over the laid-out width (its columns, at least
// its viewport) plus 32 pixels, and draws one-pixel grid lines in its grid
// colour: one at the right edge of every column and one closing line at the
// laid-out width's last pixel, both over the whole height; one under every
// row, across the laid-out width. The strip after the closing line stays
// empty.
class SpacedTableView final : public QTableView {
  Q_OBJECT

 public:
  // The empty strip after the last column.
  static constexpr int kTrailingSpace = 32;

  explicit SpacedTableView(QWidget* parent = nullptr);

  QColor gridColor() const { return gridColor_; }
  void setGridColor(const QColor& color);

  // The width the table is laid out at: its columns, at least the viewport.
  int laidOutWidth() const;
  // What it scrolls over: the laid-out width and the trailing strip.
  int contentWidth() const { return laidOutWidth() + kTrailingSpace; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void updateGeometries() override;

 private:
  QColor gridColor_;
};

// One column heading: its title (the column name) and the sort arrow it
// shows, if any, drawn at the image's own size.
class PlainHeaderCell {
 public:
  static constexpr qreal kInset = 6;        // title and arrow from the edges
  static constexpr qreal kArrowSpace = 14;  // taken from the title by an arrow

  explicit PlainHeaderCell(QString title) : title_(std::move(title)) {}

  const QString& title() const { return title_; }
  const std::optional<QImage>& arrow() const { return arrow_; }
  void setArrow(std::optional<QImage> arrow) { arrow_ = std::move(arrow); }

  // The heading font: the system font at 14 px, medium weight.
  static QFont font();
  // Where a title `titleHeight` high lies in `frame`: 6 px in from the left,
  // 12 px narrower than the frame (14 more with an arrow), never below 0 wide,
  // centred vertically.
  static QRectF titleRect(const QRectF& frame, qreal titleHeight, bool withArrow);
  // Where an arrow of `size` lies in `frame`: 6 px in from the right,
  // centred vertically.
  static QRectF arrowRect(const QRectF& frame, QSizeF size);

  // Fills `frame` with white, then draws the title (cut at the tail with an
  // ellipsis) in slate 900 and the arrow.
  void draw(QPainter& painter, const QRectF& frame) const;

 private:
  QString title_;
  std::optional<QImage> arrow_;
};

// The heading row. It draws white, every heading, a slate 100 divider at the
// right edge of each heading and a slate 100 rule along its bottom. A press
// more than 3 px from both edges of a heading calls `onPress` with the
// column and goes no further; any other press (on a divider, or right of the
// last heading) gets the header view's own handling: dragging resizes the
// column, a double click asks for it to be fitted.
class SortingHeaderView final : public QHeaderView {
  Q_OBJECT

 public:
  static constexpr int kHeight = 28;
  // Presses this close to a heading's edge belong to the divider.
  static constexpr qreal kDividerReach = 3;

  std::function<void(int column)> onPress;

  explicit SortingHeaderView(QWidget* parent = nullptr);

  // The headings, one per column in column order; replaced on every rebuild.
  void setCells(std::vector<PlainHeaderCell> cells);
  // The heading of `column`, or null when there is none.
  PlainHeaderCell* cell(int column);
  const PlainHeaderCell* cell(int column) const;
  int cellCount() const { return static_cast<int>(cells_.size()); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // The column whose heading `x` (viewport coordinates) presses, when the
  // press is clear of both its dividers.
  std::optional<int> headingAt(qreal x) const;

  std::vector<PlainHeaderCell> cells_;
};

}  // namespace tarvex::shell
