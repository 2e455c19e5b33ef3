// The query screen: the SQL editor with its footer and the "Run query"
// button, two draggable lines that set the editor's height, and the results
// area below (the failure of the last run, the core's error message, the
// result table, or a placeholder). It turns the user's actions into events:
// the edited SQL, running the query, sorting by a heading, resizing a column.
//
// It keeps none of the application's state. Of its own it keeps the editor's
// height the user asked for by dragging (which may lie outside the limits;
// the layout clamps it) and the height at which a drag began. Rebuilt with a
// new screen, it keeps those, the editor (its text view, undo history and
// focus state) and, while the results area goes on showing a table, the
// result table with its widths and scroll position. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "wire/shell_values.h"

class QLabel;

namespace tarvex::shell {

class ActionButton;
class BorderLine;
class ResizeCursorArea;
class SqlEditor;

class QueryView final : public QWidget {
  Q_OBJECT

 public:
  // Hands one event to the core.
  using Send = std::function<void(const wire::Event& event)>;

  // What the results area shows.
  enum class Results { failure, error, table, placeholder };

  static constexpr double kInitialEditorHeight = 200;
  // The least height of the SQL section, and of the room left below it.
  static constexpr double kMinimumHeight = 120;
  // The resize handle over each draggable line.
  static constexpr int kHandleHeight = 10;
  static constexpr int kFooterPadding = 8;

  // `error` is the view model's error, shown in the results area when the
  // screen has no failure.
  QueryView(wire::Shared<wire::QueryScreen> screen, std::optional<std::string> error, Send send,
            QWidget* parent = nullptr);
  ~QueryView() override;
  Q_DISABLE_COPY_MOVE(QueryView)

  // The view rebuilt with the core's new values.
  void setScreen(wire::Shared<wire::QueryScreen> screen, std::optional<std::string> error);

  // The height the SQL section shows for the asked `editorHeight` in a view
  // `available` high: at least 120, and at most `available` - 120 where that
  // is more.
  static double shownEditorHeight(double editorHeight, double available);

  const wire::QueryScreen& screen() const { return *screen_; }
  double editorHeight() const { return editorHeight_; }
  std::optional<double> heightAtDragStart() const { return heightAtDragStart_; }

  QWidget* sqlSection() const { return sqlSection_; }
  SqlEditor* editor() const { return editor_; }
  ActionButton* runButton() const { return runButton_; }
  // The line below the footer, between the SQL section and the results.
  BorderLine* divider() const { return divider_; }
  // The handles over the line below the editor and over the divider.
  ResizeCursorArea* editorHandle() const { return editorHandle_; }
  ResizeCursorArea* dividerHandle() const { return dividerHandle_; }
  Results results() const { return resultsKind_; }
  // The widget filling the results area.
  QWidget* resultsWidget() const { return results_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showResults();
  void replaceResults(QWidget* next, Results kind);
  void place();
  void sortByHeading(std::optional<wire::ColumnSort> sort);
  void dragChanged(double translation);
  void dragEnded();

  wire::Shared<wire::QueryScreen> screen_;
  std::optional<std::string> error_;
  Send send_;
  double editorHeight_ = kInitialEditorHeight;
  std::optional<double> heightAtDragStart_;
  // The pointer's vertical window position where the drag began.
  std::optional<double> dragOrigin_;

  QWidget* sqlSection_;
  SqlEditor* editor_;
  BorderLine* editorLine_;
  QWidget* footer_;
  ActionButton* runButton_;
  BorderLine* divider_;
  ResizeCursorArea* editorHandle_;
  ResizeCursorArea* dividerHandle_;
  QPointer<QWidget> results_;
  Results resultsKind_ = Results::placeholder;
};

}  // namespace tarvex::shell
