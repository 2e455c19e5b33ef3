/*
 * Shows a query screen from a shared screen value and an optional error message, and turns the
 * user's actions into events handed to the send callback. The constructor and setScreen run the
 * same steps in the same order: update the editor and the run button, choose the results widget
 * with showResults, then set every geometry with place. showResults reuses the current results
 * widget while the same kind stays on show and otherwise swaps it through replaceResults, which
 * deletes the old one later. Press, move and release on the two handles arrive through eventFilter
 * as dragChanged calls, which store an unclamped editor height; only place clamps it, through
 * shownEditorHeight. Callbacks capture a QPointer to the view, so they do nothing once it is gone.
 */
#include "shell/query_view.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "shell/action_button.h"
#include "shell/app_colors.h"
#include "shell/border_line.h"
#include "shell/error_view.h"
#include "shell/look.h"
#include "shell/query_failure_view.h"
#include "shell/resize_cursor_area.h"
#include "shell/result_table.h"
#include "shell/sql_editor.h"

namespace tarvex::shell {
namespace {

// The results area's text when nothing has run yet.
QLabel* makePlaceholder(QWidget* parent) {
  auto* label = new QLabel(QStringLiteral("Run a query to see results"), parent);
  label->setObjectName(QStringLiteral("results-placeholder"));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(systemFont(14));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, AppColors::kSlate500);
  label->setPalette(palette);
  return label;
}

// Rounds to the nearest whole pixel, with halves going away from zero, so 180.5 becomes 181.
int whole(double points) { return static_cast<int>(std::lround(points)); }

// Each edit sends the editor's whole text as one EditSql event, not the change alone.
SqlEditor::OnEdit editSql(QueryView::Send send) {
  return [send = std::move(send)](const std::string& sql) { send(wire::Event::EditSql{sql}); };
}

}  // namespace

QueryView::QueryView(wire::Shared<wire::QueryScreen> screen, std::optional<std::string> error,
                     Send send, QWidget* parent)
    : QWidget(parent),
      screen_(std::move(screen)),
      error_(std::move(error)),
      send_(std::move(send)) {
  sqlSection_ = new QWidget(this);
  sqlSection_->setObjectName(QStringLiteral("sql-section"));

  editor_ = new SqlEditor(screen_, editSql(send_), sqlSection_);
  editorLine_ = new BorderLine(sqlSection_);
  footer_ = new QWidget(sqlSection_);
  footer_->setObjectName(QStringLiteral("sql-footer"));
  // The button's callback checks this guard, so a click after the view is destroyed sends nothing.
  QPointer<QueryView> self(this);
  runButton_ = new ActionButton(
      QStringLiteral("Run query"), ActionButton::Tint::blue, QStringLiteral("Ctrl+↩"),
      [self] {
        if (self) self->send_(wire::Event::RunQuery{});
      },
      footer_);

  divider_ = new BorderLine(this);
  divider_->setObjectName(QStringLiteral("divider"));
  editorHandle_ = new ResizeCursorArea(this);
  editorHandle_->setObjectName(QStringLiteral("editor-resize-handle"));
  dividerHandle_ = new ResizeCursorArea(this);
  dividerHandle_->setObjectName(QStringLiteral("divider-resize-handle"));
  editorHandle_->installEventFilter(this);
  dividerHandle_->installEventFilter(this);

  // showResults must come before place: place sets results_'s geometry and dereferences it, and
  // here results_ is still null until showResults makes the placeholder.
  showResults();
  // The button is disabled while a run is in progress, so a click then sends no second RunQuery.
  runButton_->setEnabled(!screen_->run.is<wire::QueryRun::Running>());
  place();
}

QueryView::~QueryView() = default;

void QueryView::setScreen(wire::Shared<wire::QueryScreen> screen,
                          std::optional<std::string> error) {
  screen_ = std::move(screen);
  error_ = std::move(error);
  // First, so that the editor gives up the focus before its section hides.
  editor_->setScreen(screen_, editSql(send_));
  runButton_->setEnabled(!screen_->run.is<wire::QueryRun::Running>());
  showResults();
  place();
}

// Examples: asked 200 in 300 gives min(200, max(180, 120)) = 180; asked 700 in 600 gives 480; in
// 200 the upper bound is max(80, 120) = 120, so the section keeps 120 even when less than 120 is
// left below.
double QueryView::shownEditorHeight(double editorHeight, double available) {
  return std::min(std::max(editorHeight, kMinimumHeight),
                  std::max(available - kMinimumHeight, kMinimumHeight));
}

void QueryView::showResults() {
  const wire::QueryScreen& shown = *screen_;
  // The order of these checks sets the priority: a failure hides any error, and either one hides a
  // result.
  if (shown.failure) {
    // A widget is reused only when the cast succeeds and the recorded kind matches, so its state
    // survives and nothing is rebuilt.
    if (auto* view = qobject_cast<QueryFailureView*>(results_.data());
        view != nullptr && resultsKind_ == Results::failure) {
      view->setFailure(*shown.failure);
    } else {
      replaceResults(new QueryFailureView(*shown.failure, this), Results::failure);
    }
    return;
  }
  if (error_) {
    const QString message = QString::fromStdString(*error_);
    if (auto* view = qobject_cast<ErrorView*>(results_.data());
        view != nullptr && resultsKind_ == Results::error) {
      view->setMessage(message);
    } else {
      replaceResults(new ErrorView(message, this), Results::error);
    }
    return;
  }
  // Reusing the table through setValues keeps the table widget itself, instead of building a new
  // one for every new screen.
  if (shown.result) {
    QPointer<QueryView> self(this);
    ResultTable::Values values{
        .result = shown.result,
        .sort = shown.shape.sort,
        .onSort =
            [self](std::optional<wire::ColumnSort> sort) {
              if (self) self->sortByHeading(sort);
            },
        .widths = shown.column_widths,
        .onResize =
            [self](wire::ColumnWidth width) {
              if (self) self->send_(wire::Event::ResizeColumn{width});
            },
        .page = shown.shape.page,
    };
    if (auto* table = qobject_cast<ResultTable*>(results_.data());
        table != nullptr && resultsKind_ == Results::table) {
      table->setValues(std::move(values));
    } else {
      replaceResults(new ResultTable(std::move(values), this), Results::table);
    }
    return;
  }
  // A new placeholder is made only when another kind is on show, or when none exists yet, as on
  // the constructor's call.
  if (resultsKind_ != Results::placeholder || results_ == nullptr) {
    replaceResults(makePlaceholder(this), Results::placeholder);
  }
}

// `next` must not be null, since it is shown at once and place lays it out later.
void QueryView::replaceResults(QWidget* next, Results kind) {
  if (results_) {
    // A callback of the old widget may be on the stack (a heading click's
    // events are sent from inside the table), so it goes later.
    hideClearingFocus(results_);
    results_->deleteLater();
  }
  results_ = next;
  resultsKind_ = kind;
  results_->show();
  // The handles lie over the lines and reach into the areas beside them.
  editorHandle_->raise();
  dividerHandle_->raise();
}

void QueryView::place() {
  const int width = this->width();
  const int available = height();
  // editorHeight_ is left untouched here, so the section comes back at the height it had once the
  // editor is shown again.
  if (screen_->editor_hidden) {
    hideClearingFocus(sqlSection_);
    sqlSection_->setGeometry(0, 0, width, 0);
    divider_->hide();
    editorHandle_->hide();
    dividerHandle_->hide();
    results_->setGeometry(0, 0, width, available);
    return;
  }
  // With the view 600 high and 200 asked, the section is 200; if the button's hint is h high, the
  // footer is h + 16 and the editor gets 200 - 1 - (h + 16), with its line just below.
  const int section = whole(shownEditorHeight(editorHeight_, available));
  const int buttonHeight = runButton_->sizeHint().height();
  const int footerHeight = buttonHeight + 2 * kFooterPadding;
  // The floor of 0 keeps the editor's height from going negative when the footer alone fills the
  // section.
  const int editorHeight = std::max(0, section - 1 - footerHeight);

  sqlSection_->setGeometry(0, 0, width, section);
  editor_->setGeometry(0, 0, width, editorHeight);
  editorLine_->setGeometry(0, editorHeight, width, 1);
  footer_->setGeometry(0, editorHeight + 1, width, footerHeight);
  const QSize button = runButton_->sizeHint();
  // Coordinates are inside the footer: the button sits at its right end, kFooterPadding from the
  // top and the right.
  runButton_->setGeometry(width - kFooterPadding - button.width(), kFooterPadding, button.width(),
                          button.height());
  divider_->setGeometry(0, section, width, 1);
  // The results begin below the 1-pixel divider and take all the height that is left, never a
  // negative height.
  results_->setGeometry(0, section + 1, width, std::max(0, available - section - 1));

  // Centred on each 1-pixel line: 4 pixels above it, 5 below.
  const int above = (kHandleHeight - 1) / 2;
  // editorHeight is the y of the editor's line in the view as well as in the section, because the
  // section sits at y 0.
  editorHandle_->setGeometry(0, editorHeight - above, width, kHandleHeight);
  dividerHandle_->setGeometry(0, section - above, width, kHandleHeight);

  // These widgets are shown again here because the hidden-editor branch hid them.
  sqlSection_->show();
  divider_->show();
  editorHandle_->show();
  dividerHandle_->show();
}

void QueryView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The layout is recomputed on every resize, since the clamp depends on the view's height.
  place();
}

bool QueryView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != editorHandle_ && watched != dividerHandle_) {
    return QWidget::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Returning false lets other buttons' presses through to the handle.
      if (mouse->button() != Qt::LeftButton) return false;
      // A press starts the drag at once, with no distance to cover first.
      dragOrigin_ = mouse->scenePosition().y();
      // Recording the start height at the press means later moves are measured against a fixed
      // height.
      dragChanged(0);
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // A move counts only after a left press on a handle, and only while the left button is still
      // down.
      if (!dragOrigin_ || !(mouse->buttons() & Qt::LeftButton)) return false;
      dragChanged(mouse->scenePosition().y() - *dragOrigin_);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !dragOrigin_) return false;
      // The release applies the final offset before the drag state is cleared.
      dragChanged(mouse->scenePosition().y() - *dragOrigin_);
      dragEnded();
      return true;
    }
    default:
      return false;
  }
}

void QueryView::dragChanged(double translation) {
  // A drag starts from the height shown, not the one asked for, so a line
  // dragged past a limit before moves at once.
  if (!heightAtDragStart_) heightAtDragStart_ = shownEditorHeight(editorHeight_, height());
  // Asked 700 in a view 600 high shows 480; a drag of -10 then asks 470 and the line moves, where
  // starting from 700 would ask 690 and show no change.
  editorHeight_ = *heightAtDragStart_ + translation;
  place();
}

void QueryView::dragEnded() {
  heightAtDragStart_.reset();
  dragOrigin_.reset();
}

void QueryView::sortByHeading(std::optional<wire::ColumnSort> sort) {
  const wire::QueryScreen& shown = *screen_;
  // Clicks that arrive while a query is running, or that come from a query that is not editable,
  // send nothing.
  if (!shown.shape.editable || shown.run.is<wire::QueryRun::Running>()) return;
  wire::QueryEdit edit;
  if (sort) {
    edit = wire::QueryEdit::SortBy{*sort};
  } else {
    edit = wire::QueryEdit::Unsorted{};
  }
  // Two events in this order: the core rewrites the SQL, then runs it.
  const Send send = send_;
  send(wire::Event::EditQuery{edit});
  send(wire::Event::RunQuery{});
}

}  // namespace tarvex::shell
