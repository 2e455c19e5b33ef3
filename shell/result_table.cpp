#include "shell/result_table.h"

#include <QAbstractItemDelegate>
#include <QAbstractTableModel>
#include <QApplication>
#include <QFontMetricsF>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "shell/app_colors.h"
#include "shell/icons.h"
#include "shell/look.h"
#include "shell/result_grid.h"
#include "shell/scroll_indicator.h"

namespace tarvex::shell {

// The table's data source: the result, shared with the owner, read cell by
// cell from its block as the view paints.
class ResultModel final : public QAbstractTableModel {
 public:
  explicit ResultModel(QObject* parent) : QAbstractTableModel(parent) {}

  const wire::SharedTable& result() const { return result_; }

  // A result with other columns: everything is reset.
  void replace(wire::SharedTable result) {
    beginResetModel();
    result_ = std::move(result);
    endResetModel();
  }

  // A result with the same columns: rows that are gone are removed, new ones
  // inserted and the rest refreshed, so that the columns, the selection of
  // rows that remain and the scroll position stay.
  void reload(wire::SharedTable result) {
    const int before = rowCount();
    const int after = count(result.row_count());
    if (after < before) {
      beginRemoveRows({}, after, before - 1);
      result_ = std::move(result);
      endRemoveRows();
    } else if (after > before) {
      beginInsertRows({}, before, after - 1);
      result_ = std::move(result);
      endInsertRows();
    } else {
      result_ = std::move(result);
    }
    if (after > 0 && columnCount() > 0) {
      emit dataChanged(index(0, 0), index(after - 1, columnCount() - 1));
    }
  }

  // The cell at `row` and `column`, or none where a short row has none.
  std::optional<wire::CellText> cell(int row, int column) const {
    const auto at = static_cast<std::size_t>(row);
    if (static_cast<std::size_t>(column) >= result_.cell_count(at)) return std::nullopt;
    return result_.cell(at, static_cast<std::size_t>(column));
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : count(result_.row_count());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : count(result_.columns().size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const std::optional<wire::CellText> shown = cell(index.row(), index.column());
    return shown ? textOf(shown->text) : QString();
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= columnCount()) {
      return {};
    }
    return QString::fromStdString(result_.columns()[static_cast<std::size_t>(section)]);
  }

  static QString textOf(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }

 private:
  static int count(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
  }

  wire::SharedTable result_;
};

namespace {

constexpr int kCellInset = 6;      // text from the cell's edges
constexpr int kHeadingExtra = 14;  // room for the sort arrow
constexpr int kCellExtra = 12;     // the text's insets

// Paints one cell: its text on one line, 6 px in from both edges, cut with
// an ellipsis at the tail; numbers right-aligned, nulls in light text.
class CellDelegate final : public QAbstractItemDelegate {
 public:
  explicit CellDelegate(QObject* parent)
      : QAbstractItemDelegate(parent), font_(ResultTable::cellFont()), metrics_(font_) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (option.state & QStyle::State_Selected) {
      const auto group =
          option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
      painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    }
    const auto* model = static_cast<const ResultModel*>(index.model());
    const std::optional<wire::CellText> cell = model->cell(index.row(), index.column());
    if (!cell || cell->text.empty()) return;
    const QRectF area = QRectF(option.rect).adjusted(kCellInset, 0, -kCellInset, 0);
    if (area.width() <= 0) return;
    const bool number = cell->kind == wire::CellKind::Number;
    painter->setFont(font_);
    painter->setPen(cell->kind == wire::CellKind::Null ? AppColors::kSlate400
                                                       : AppColors::kSlate900);
    painter->drawText(
        area, (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
        metrics_.elidedText(ResultModel::textOf(cell->text), Qt::ElideRight, area.width()));
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {ResultTable::kDefaultWidth, ResultTable::kRowHeight};
  }

 private:
  QFont font_;
  QFontMetricsF metrics_;
};

int measured(const QFontMetricsF& metrics, std::string_view text) {
  return static_cast<int>(std::ceil(metrics.horizontalAdvance(ResultModel::textOf(text))));
}

}  // namespace

ResultTable::ResultTable(Values values, QWidget* parent)
    : ResultTable(std::move(values), Timing{}, parent) {}

ResultTable::ResultTable(Values values, Timing timing, QWidget* parent)
    : QWidget(parent),
      model_(new ResultModel(this)),
      table_(new SpacedTableView),
      header_(new SortingHeaderView),
      timing_(timing) {
  onSort_ = std::move(values.onSort);
  onResize_ = std::move(values.onResize);
  widths_ = byColumn(values.widths);
  page_ = values.page;
  model_->replace(values.result ? values.result.table() : wire::SharedTable());

  table_->setFrameShape(QFrame::NoFrame);
  table_->setFocusPolicy(Qt::ClickFocus);
  table_->setGridColor(AppColors::kSlate100);
  table_->setAlternatingRowColors(false);
  table_->setWordWrap(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  table_->setCornerButtonEnabled(false);
  table_->setItemDelegate(new CellDelegate(table_));
  QHeaderView* rows = table_->verticalHeader();
  rows->hide();
  rows->setMinimumSectionSize(0);
  rows->setDefaultSectionSize(kRowHeight);
  rows->setSectionResizeMode(QHeaderView::Fixed);

  header_->setMinimumSectionSize(kMinimumWidth);
  header_->setDefaultSectionSize(kDefaultWidth);
  header_->setSectionResizeMode(QHeaderView::Interactive);
  header_->setStretchLastSection(false);
  header_->onPress = [self = QPointer<ResultTable>(this)](int column) {
    if (self) self->headingPressed(column);
  };
  table_->setHorizontalHeader(header_);
  // A double click on a divider fits the column to the whole page, in place
  // of the view's own fitting to the rows in sight.
  QObject::disconnect(header_, &QHeaderView::sectionHandleDoubleClicked, table_, nullptr);
  connect(header_, &QHeaderView::sectionHandleDoubleClicked, this, [this](int column) {
    header_->resizeSection(column,
                           fittedWidth(model_->result(), column, std::nullopt, kRequestedFitLimit));
  });
  connect(header_, &QHeaderView::sectionResized, this,
          [this](int column, int, int) { columnResized(column); });
  isRebuilding_ = true;
  table_->setModel(model_);
  isRebuilding_ = false;

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(ScrollIndicator::wrap(table_, true));

  rebuildColumns();
  showSort(values.sort);
  // Arrow keys pressed while nothing has the focus move it to the table.
  qApp->installEventFilter(this);
}

ResultTable::~ResultTable() { qApp->removeEventFilter(this); }

void ResultTable::setValues(Values values) {
  onSort_ = std::move(values.onSort);
  onResize_ = std::move(values.onResize);
  widths_ = byColumn(values.widths);
  if (values.result && values.result.table().same(model_->result())) {
    // The result shown: nothing of the rows to redo.
    showSort(values.sort);
    return;
  }
  wire::SharedTable result = values.result ? values.result.table() : wire::SharedTable();
  const bool newColumns = result.columns() != model_->result().columns();
  const bool newPage = values.page != page_;
  page_ = values.page;
  if (newColumns) {
    // Pending reports measure columns that are about to go; made now they
    // would be saved under the new columns' names.
    cancelSettling();
    isRebuilding_ = true;
    model_->replace(std::move(result));
    isRebuilding_ = false;
    rebuildColumns();
    // A result of other columns starts at its first row and column: a scroll
    // position kept from the old columns would hide the new ones' start.
    table_->horizontalScrollBar()->setValue(0);
    table_->verticalScrollBar()->setValue(0);
  } else {
    model_->reload(std::move(result));
    // Another page of the same columns starts at its first row; a result of
    // the same page (run again, sorted) keeps the place the user was at.
    if (newPage) table_->verticalScrollBar()->setValue(0);
  }
  showSort(values.sort);
}

std::vector<int> ResultTable::settlingColumns() const {
  std::vector<int> columns;
  columns.reserve(settling_.size());
  for (const auto& [column, timer] : settling_) columns.push_back(column);
  return columns;
}

ResultTable::Widths ResultTable::byColumn(const std::vector<wire::ColumnWidth>& widths) {
  Widths map;
  for (const wire::ColumnWidth& width : widths) map[width.column] = width.width;
  return map;
}

int ResultTable::fittedWidth(const wire::SharedTable& result, int column,
                             std::optional<int> rowLimit, int upperLimit) {
  const auto index = static_cast<std::size_t>(column);
  if (column < 0 || index >= result.columns().size()) return kFitMinimum;
  int width =
      measured(QFontMetricsF(PlainHeaderCell::font()), result.columns()[index]) + kHeadingExtra;
  const QFontMetricsF cells(cellFont());
  std::size_t rows = result.row_count();
  if (rowLimit) rows = std::min(rows, static_cast<std::size_t>(std::max(0, *rowLimit)));
  for (std::size_t row = 0; row < rows; ++row) {
    if (index < result.cell_count(row)) {
      width = std::max(width, measured(cells, result.cell(row, index).text));
    }
  }
  width += kCellExtra;
  if (width <= kFitMinimum) return kFitMinimum;
  return std::min(width, upperLimit);
}

std::uint32_t ResultTable::roundedWidth(double width) {
  if (!(width > 0)) return 0;
  const double rounded = std::round(width);
  return rounded >= 4294967295.0 ? UINT32_MAX : static_cast<std::uint32_t>(rounded);
}

QFont ResultTable::cellFont() { return systemFont(14); }

void ResultTable::rebuildColumns() {
  isRebuilding_ = true;
  const wire::SharedTable& result = model_->result();
  std::vector<PlainHeaderCell> cells;
  cells.reserve(result.columns().size());
  for (const std::string& name : result.columns()) cells.emplace_back(QString::fromStdString(name));
  header_->setCells(std::move(cells));
  for (int column = 0; column < header_->count(); ++column) {
    int width = column == 0 ? 0 : kDefaultWidth;
    if (const auto remembered = widths_.find(static_cast<std::uint32_t>(column));
        remembered != widths_.end()) {
      width = static_cast<int>(std::min<std::uint32_t>(remembered->second, 1'000'000));
    } else if (column == 0) {
      width = fittedWidth(result, 0, kAutoFitRows, kAutoFitLimit);
    }
    header_->resizeSection(column, std::max(width, kMinimumWidth));
  }
  isRebuilding_ = false;
}

void ResultTable::showSort(std::optional<wire::ColumnSort> sort) {
  sort_ = sort;
  for (int column = 0; column < header_->cellCount(); ++column) {
    header_->cell(column)->setArrow(std::nullopt);
  }
  if (sort && sort->column < static_cast<std::uint32_t>(header_->cellCount())) {
    const char* icon =
        sort->direction == wire::SortDirection::Ascending ? "caret-up" : "caret-down";
    header_->cell(static_cast<int>(sort->column))
        ->setArrow(Icons::tinted(QString::fromLatin1(icon), QSize(14, 14),
                                 table_->devicePixelRatioF(), AppColors::kSlate600));
  }
  header_->viewport()->update();
}

void ResultTable::headingPressed(int column) {
  if (!onSort_ || column < 0) return;
  const auto index = static_cast<std::uint32_t>(column);
  if (!sort_ || sort_->column != index) {
    onSort_(wire::ColumnSort{index, wire::SortDirection::Ascending});
  } else if (sort_->direction == wire::SortDirection::Ascending) {
    onSort_(wire::ColumnSort{index, wire::SortDirection::Descending});
  } else {
    onSort_(std::nullopt);
  }
}

void ResultTable::columnResized(int column) {
  if (isRebuilding_ || column < 0 || column >= header_->count()) return;
  QTimer*& timer = settling_[column];
  if (timer == nullptr) {
    timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, column] {
      // Still dragging: the width is not settled until the button is up.
      if (QGuiApplication::mouseButtons() & Qt::LeftButton) {
        settling_[column]->start(timing_.settle);
        return;
      }
      widthSettled(column, header_->sectionSize(column));
    });
  }
  timer->start(timing_.settle);
}

void ResultTable::widthSettled(int column, double width) {
  if (const auto found = settling_.find(column); found != settling_.end()) {
    found->second->deleteLater();
    settling_.erase(found);
  }
  const std::uint32_t rounded = roundedWidth(width);
  const auto index = static_cast<std::uint32_t>(column);
  if (const auto known = widths_.find(index); known != widths_.end() && known->second == rounded) {
    return;
  }
  widths_[index] = rounded;
  if (onResize_) onResize_(wire::ColumnWidth{index, rounded});
}

void ResultTable::cancelSettling() {
  for (auto& [column, timer] : settling_) {
    timer->stop();
    timer->deleteLater();
  }
  settling_.clear();
}

bool ResultTable::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Down || key == Qt::Key_Up) && watched != table_ && takeKeyboard()) {
      // The press that moved the focus is the table's first one.
      QCoreApplication::sendEvent(table_, event);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool ResultTable::takeKeyboard() {
  QWidget* window = table_->window();
  if (!table_->isVisible() || !window->isActiveWindow()) return false;
  // Only when no control of the window has the focus.
  if (QApplication::focusWidget() != nullptr) return false;
  // Taking the focus makes the first cell current; without a current cell
  // the press that follows selects the first row, not the second.
  const bool hadCurrent = table_->currentIndex().isValid();
  table_->setFocus(Qt::OtherFocusReason);
  if (!hadCurrent) table_->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
  return true;
}

}  // namespace tarvex::shell
