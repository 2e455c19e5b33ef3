/*
 * Draws the result table's grid and its heading row by hand. SpacedTableView turns off Qt's own
 * grid, widens the horizontal scroll range by a trailing strip each time geometry is updated, and
 * paints column lines, row lines and a closing line over the cells after the base paint.
 * PlainHeaderCell places and draws one heading's title and optional arrow. SortingHeaderView holds
 * one cell per column, paints them itself, and sends presses clear of the dividers to onPress;
 * every other press goes to QHeaderView, which resizes columns.
 */
#include "shell/result_grid.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <utility>

#include "shell/app_colors.h"
#include "shell/look.h"

namespace tarvex::shell {

// --- SpacedTableView ----------------------------------------------------------

SpacedTableView::SpacedTableView(QWidget* parent) : QTableView(parent) {
  // The grid is drawn here, so that it can span the laid-out width.
  setShowGrid(false);
}

void SpacedTableView::setGridColor(const QColor& color) {
  gridColor_ = color;
  viewport()->update();
}

int SpacedTableView::laidOutWidth() const {
  // The header's length is the sum of its section sizes. For example, two 100 px columns in a 500
  // px viewport are laid out at 500.
  return std::max(horizontalHeader()->length(), viewport()->width());
}

void SpacedTableView::updateGeometries() {
  // Scrolling in pixels, the table ranges over its columns only; the strip
  // after them is added here, and a position in the strip that the table's
  // own range cut back is restored.
  QScrollBar* bar = horizontalScrollBar();
  const int position = bar->value();
  QTableView::updateGeometries();
  // The maximum is at least kTrailingSpace, because the laid-out width is never below the
  // viewport. For example, four 200 px columns in 500 px give 800 + 32 − 500 = 332, where the base
  // class alone would stop at 300.
  bar->setRange(0, std::max(0, contentWidth() - viewport()->width()));
  // QScrollBar clamps the restored value into the new range.
  bar->setValue(position);
}

void SpacedTableView::paintEvent(QPaintEvent* event) {
  // The base paint runs first so that the lines lie on top of the cells.
  QTableView::paintEvent(event);
  QPainter painter(viewport());
  const QRect clip = event->rect();
  const int offset = horizontalScrollBar()->value();
  // For example, a laid-out width of 500 scrolled by 32 gives end 468, so the closing line sits at
  // x 467.
  const int end = laidOutWidth() - offset;  // just after the closing line
  // Vertical lines at the right edge of every column in the clip, over the
  // clip's height.
  const QHeaderView* columns = horizontalHeader();
  const int count = columns->count();
  if (count > 0) {
    int first = columns->visualIndexAt(clip.left());
    int last = columns->visualIndexAt(clip.right());
    // visualIndexAt gives −1 outside every section, so a clip that runs past the last column is
    // widened to all columns. The paint clip still limits what shows.
    if (first < 0) first = 0;
    if (last < 0) last = count - 1;
    for (int visual = first; visual <= last; ++visual) {
      const int logical = columns->logicalIndex(visual);
      if (columns->isSectionHidden(logical)) continue;
      // This is a column's last pixel: a 100 px column at viewport 0 gets its line at x 99.
      const int x = columns->sectionViewportPosition(logical) + columns->sectionSize(logical) - 1;
      painter.fillRect(QRect(x, clip.top(), 1, clip.height()), gridColor_);
    }
  }
  // Horizontal lines under every row in the clip, across the laid-out width.
  const QHeaderView* rows = verticalHeader();
  // This is skipped when the clip lies wholly inside the trailing strip.
  if (rows->count() > 0 && end > clip.left()) {
    int first = rows->visualIndexAt(clip.top());
    int last = rows->visualIndexAt(clip.bottom());
    // A clip that starts below the last row has no row lines to draw.
    if (first >= 0) {
      if (last < 0) last = rows->count() - 1;
      const int left = std::max(clip.left(), -offset);
      // The width stops at end or at the clip's right edge, whichever comes first. With clip 0–499
      // and end 468, the strip from 468 on stays blank.
      const int width = std::min(clip.right() + 1, end) - left;
      for (int visual = first; visual <= last; ++visual) {
        const int logical = rows->logicalIndex(visual);
        const int y = rows->sectionViewportPosition(logical) + rows->sectionSize(logical) - 1;
        painter.fillRect(QRect(left, y, width, 1), gridColor_);
      }
    }
  }
  // The closing line.
  painter.fillRect(QRect(end - 1, clip.top(), 1, clip.height()), gridColor_);
}

// --- PlainHeaderCell ---------------------------------------------------------

QFont PlainHeaderCell::font() { return systemFont(14, QFont::Medium); }

QRectF PlainHeaderCell::titleRect(const QRectF& frame, qreal titleHeight, bool withArrow) {
  const qreal width =
      std::max<qreal>(0, frame.width() - 2 * kInset - (withArrow ? kArrowSpace : 0));
  // A 20 px title in a 28 px frame starting at 0 gets top 14 − 10 = 4.
  return {frame.left() + kInset, frame.center().y() - titleHeight / 2, width, titleHeight};
}

QRectF PlainHeaderCell::arrowRect(const QRectF& frame, QSizeF size) {
  // For example, a 14 px arrow in a 200 px frame starts at 180, exactly where the title's rect
  // ends when an arrow is present.
  return {frame.right() - kInset - size.width(), frame.center().y() - size.height() / 2,
          size.width(), size.height()};
}

void PlainHeaderCell::draw(QPainter& painter, const QRectF& frame) const {
  painter.fillRect(frame, Qt::white);
  const QFont heading = font();
  const QFontMetricsF metrics(heading);
  const QRectF title = titleRect(frame, metrics.height(), arrow_.has_value());
  // A frame too narrow for any title gets only the white fill and the arrow.
  if (title.width() > 0) {
    painter.setFont(heading);
    painter.setPen(AppColors::kSlate900);
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(title_, Qt::ElideRight, title.width()));
  }
  if (arrow_) {
    // The logical size, not the pixel size, keeps a high-density image at its intended size.
    const QSizeF size = arrow_->deviceIndependentSize();
    painter.drawImage(arrowRect(frame, size), *arrow_);
  }
}

// --- SortingHeaderView -------------------------------------------------------

SortingHeaderView::SortingHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  // Qt's own section clicking is turned off; headings report presses through mousePressEvent and
  // onPress instead.
  setSectionsClickable(false);
  setSectionsMovable(false);
  setHighlightSections(false);
  setFixedHeight(kHeight);
}

void SortingHeaderView::setCells(std::vector<PlainHeaderCell> cells) {
  cells_ = std::move(cells);
  viewport()->update();
}

PlainHeaderCell* SortingHeaderView::cell(int column) {
  // This gives null for negative columns and for columns beyond the cells given, so a heading row
  // with fewer cells than columns paints only dividers there.
  return column >= 0 && column < cellCount() ? &cells_[static_cast<std::size_t>(column)] : nullptr;
}

const PlainHeaderCell* SortingHeaderView::cell(int column) const {
  return const_cast<SortingHeaderView*>(this)->cell(column);
}

QSize SortingHeaderView::sizeHint() const { return {length(), kHeight}; }

void SortingHeaderView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect dirty = event->rect();
  // The base paint is never called, so the dirty area is cleared here first.
  painter.fillRect(dirty, Qt::white);
  const int count = this->count();
  if (count > 0) {
    int first = visualIndexAt(dirty.left());
    int last = visualIndexAt(dirty.right());
    if (first < 0) first = 0;
    if (last < 0) last = count - 1;
    for (int visual = first; visual <= last; ++visual) {
      const int logical = logicalIndex(visual);
      if (isSectionHidden(logical)) continue;
      const QRect frame(sectionViewportPosition(logical), 0, sectionSize(logical), height());
      if (const PlainHeaderCell* heading = cell(logical)) {
        heading->draw(painter, frame);
      }
      // The divider is the heading's last pixel, the same x as the table's column line below it; a
      // 120 px heading gets it at x 119.
      painter.fillRect(QRect(frame.right(), frame.top(), 1, frame.height()), AppColors::kSlate100);
    }
  }
  const QRect bounds = viewport()->rect();
  // The bottom rule spans the whole viewport, even with no columns.
  painter.fillRect(QRect(bounds.left(), bounds.bottom(), bounds.width(), 1), AppColors::kSlate100);
}

std::optional<int> SortingHeaderView::headingAt(qreal x) const {
  const int column = logicalIndexAt(static_cast<int>(x));
  // Right of the last heading, logicalIndexAt gives −1, so the press goes to the base class.
  if (column < 0) return std::nullopt;
  const qreal left = sectionViewportPosition(column);
  const qreal right = left + sectionSize(column);
  // Both distances must exceed kDividerReach. For column 1 spanning 100 to 199, x 104 and 196
  // sort, while x 103 and 197 are left to the divider.
  if (x - left > kDividerReach && right - x > kDividerReach) return column;
  return std::nullopt;
}

void SortingHeaderView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    if (const std::optional<int> column = headingAt(event->position().x())) {
      // The press is accepted and returned here, so the base class never starts a resize or
      // selection. Without onPress, the press is still swallowed.
      event->accept();
      if (onPress) onPress(*column);
      return;
    }
  }
  // Other buttons and presses near a divider get the base behaviour: dragging resizes, and a
  // double click reports the handle.
  QHeaderView::mousePressEvent(event);
}

}  // namespace tarvex::shell
