// The result table: one page of a query's result as a grid, one column per
// result column and one 24-pixel row per result row, every cell the display
// text the core made for it. Cells are painted from the result as they come
// into view; nothing is made per cell or per row. The headings sort when
// clicked (ascending on a new column, then descending, then none), the
// columns can be resized (a resize is reported once it has been still for a
// while) and fitted to their contents by a double click on a divider.
//
// The table keeps no state of the application: it shows the values its owner
// gives it and reports the user's sort and resize requests through callbacks.
// Main thread only; the callbacks are called on it.
#pragma once

#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "wire/shared_table.h"
#include "wire/types.h"

class QTimer;

namespace tarvex::shell {

class SortingHeaderView;
class SpacedTableView;
class ResultModel;

class ResultTable final : public QWidget {
  Q_OBJECT

 public:
  using OnSort = std::function<void(std::optional<wire::ColumnSort>)>;
  using OnResize = std::function<void(wire::ColumnWidth)>;
  // Column index to width in whole pixels.
  using Widths = std::map<std::uint32_t, std::uint32_t>;

  // What the owner gives the table. `result` is shared, not copied, so that a
  // large page costs nothing to hand over; the same table again (not only an
  // equal one) means the same result. Absent shows an empty table.
  struct Values {
    wire::SharedResult result;
    std::optional<wire::ColumnSort> sort;  // the sort the SQL has now
    OnSort onSort;
    std::vector<wire::ColumnWidth> widths;  // remembered widths
    OnResize onResize;
    // The page the SQL asks for now; a new result on another page than the
    // last result's starts at its first row.
    std::optional<wire::Page> page = std::nullopt;
  };

  struct Timing {
    // How long a column's width must be still before it is reported.
    std::chrono::milliseconds settle{400};
  };

  static constexpr int kRowHeight = 24;
  static constexpr int kDefaultWidth = 200;  // of every column but the first
  static constexpr int kMinimumWidth = 16;
  static constexpr int kAutoFitRows = 100;
  static constexpr int kAutoFitLimit = 200;
  static constexpr int kRequestedFitLimit = 600;
  static constexpr int kFitMinimum = 48;

  explicit ResultTable(Values values, QWidget* parent = nullptr);
  ResultTable(Values values, Timing timing, QWidget* parent = nullptr);
  ~ResultTable() override;
  Q_DISABLE_COPY_MOVE(ResultTable)

  // The owner's new values. The same result (the same pointer) is left
  // alone: rows, selection and scroll position stay. The columns are rebuilt
  // only when the column names change, and the table then shows its first
  // row and column; otherwise the columns keep their widths, the scroll
  // position stays unless the result is of another page (then it shows its
  // first row), and only the rows and the sort arrow change.
  void setValues(Values values);

  SpacedTableView* table() const { return table_; }
  SortingHeaderView* header() const { return header_; }
  // The remembered widths: the owner's as of the last update, with the
  // resizes settled since.
  const Widths& widths() const { return widths_; }
  // The sort the headings show.
  const std::optional<wire::ColumnSort>& sort() const { return sort_; }
  // The columns whose width reports are waiting to settle.
  std::vector<int> settlingColumns() const;

  // The owner's list as a map; where a column appears twice the later wins.
  static Widths byColumn(const std::vector<wire::ColumnWidth>& widths);
  // The width a column's contents ask for: its heading in the heading font
  // plus 14, or the widest of its first `rowLimit` cells (all when absent)
  // in the cell font, whichever is wider, plus 12; at least 48, at most
  // `upperLimit`.
  static int fittedWidth(const wire::SharedTable& result, int column, std::optional<int> rowLimit,
                         int upperLimit);
  // A width in pixels to whole pixels, halves away from zero.
  static std::uint32_t roundedWidth(double width);
  // The cell font: the system font at 14 px, regular weight.
  static QFont cellFont();

 private:
  void rebuildColumns();
  void showSort(std::optional<wire::ColumnSort> sort);
  void headingPressed(int column);
  void columnResized(int column);
  void widthSettled(int column, double width);
  void cancelSettling();
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool takeKeyboard();

  OnSort onSort_;
  ResultModel* model_;  // holds the result shown
  SpacedTableView* table_;
  SortingHeaderView* header_;
  Widths widths_;
  OnResize onResize_;
  bool isRebuilding_ = false;
  std::map<int, QTimer*> settling_;
  std::optional<wire::ColumnSort> sort_;
  // The page the shown result came with.
  std::optional<wire::Page> page_;
  Timing timing_;
};

}  // namespace tarvex::shell
