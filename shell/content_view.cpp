/*
 * Builds the root view's widgets once in the constructor, then updates only what each new view
 * model changes. ViewRefresh calls refresh, which swaps the title bar content between the plain
 * title and the trail, replaces the run button when the run flips between running and not, and
 * enables the paging buttons from openPage. The expanded flag lives in expanded_ and reaches the
 * title bar, the opacity effect and the trail only through setBreadcrumbsExpanded; refresh calls
 * it when the focus_search counter moves. Navigation goes from choose either straight to open or
 * to showLeaveAlert, whose finished handler calls open only on accept.
 */
#include "shell/content_view.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "shell/app_colors.h"
#include "shell/breadcrumb_menus.h"
#include "shell/breadcrumbs.h"
#include "shell/core.h"
#include "shell/look.h"
#include "shell/search_field.h"
#include "shell/status_bar.h"
#include "shell/title_bar.h"
#include "shell/title_bar_icon_button.h"
#include "shell/view_refresh.h"
#include "shell/window_operations.h"
#include "shell/workspace_view.h"

namespace tarvex::shell {

namespace {

// Serves both as the alert's window title and as the title bar's text when there is no trail.
const QString kTitle = QStringLiteral("Tarvex");

struct AlertTexts {
  QString title, message, leave, stay;
};

// UnrunSql breaks out to the shared return below, so it and any value the switch does not list get
// the discard texts.
AlertTexts alertTexts(wire::LeaveWarning warning) {
  switch (warning) {
    case wire::LeaveWarning::RunningQuery:
      return {QStringLiteral("Stop the running query?"),
              QStringLiteral("The query is still running. If you leave, it will be stopped."),
              QStringLiteral("Stop and Leave"), QStringLiteral("Keep Running")};
    case wire::LeaveWarning::UnrunSql:
      break;
  }
  return {QStringLiteral("Discard the query?"),
          QStringLiteral("The SQL query has not been run. If you leave, it will be lost."),
          QStringLiteral("Discard"), QStringLiteral("Cancel")};
}

}  // namespace

LeaveAlert::LeaveAlert(wire::LeaveWarning warning, QWidget* parent) : QDialog(parent) {
  const AlertTexts texts = alertTexts(warning);
  // Window-modal blocks input only to the parent window, window() in showLeaveAlert, not to the
  // whole application.
  setWindowModality(Qt::WindowModal);
  setWindowTitle(kTitle);
  title_ = new QLabel(texts.title);
  message_ = new QLabel(texts.message);
  // A fixed 280 px width with word wrap makes long texts wrap onto more lines instead of widening
  // the dialog.
  for (QLabel* label : {title_, message_}) {
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFixedWidth(280);
  }
  title_->setFont(systemFont(13, QFont::DemiBold));
  message_->setFont(systemFont(12));
  QPalette titleColors = title_->palette();
  titleColors.setColor(QPalette::WindowText, AppColors::kSlate900);
  title_->setPalette(titleColors);
  QPalette messageColors = message_->palette();
  messageColors.setColor(QPalette::WindowText, AppColors::kSlate600);
  message_->setPalette(messageColors);

  leave_ = new QPushButton(texts.leave);
  stay_ = new QPushButton(texts.stay);
  // Return stays: leaving takes a deliberate click.
  stay_->setDefault(true);
  // Accept makes finished report QDialog::Accepted, the only result on which showLeaveAlert
  // navigates; reject covers the stay button, Escape and closing the window.
  connect(leave_, &QPushButton::clicked, this, &QDialog::accept);
  connect(stay_, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addStretch(1);
  buttons->addWidget(leave_);
  buttons->addWidget(stay_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 18, 20, 16);
  layout->setSpacing(0);
  layout->addWidget(title_);
  layout->addSpacing(6);
  layout->addWidget(message_);
  layout->addSpacing(16);
  layout->addLayout(buttons);
  // With SetFixedSize the dialog takes its layout's size hint and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString LeaveAlert::title() const { return title_->text(); }

QString LeaveAlert::message() const { return message_->text(); }

// Returns the page optional itself when the screen qualifies, so a query with no page also yields
// nullopt.
std::optional<wire::Page> ContentView::openPage(const wire::ViewModel& view) {
  const auto* query = view.screen.get_if<wire::Screen::Query>();
  if (query == nullptr || query->screen.failure ||
      query->screen.run.is<wire::QueryRun::Running>()) {
    return std::nullopt;
  }
  return query->screen.shape.page;
}

ContentView::ContentView(Core& core, std::unique_ptr<WindowOperations> operations, QWidget* parent)
    : QWidget(parent), core_(core), focusSearch_(core.view()->focus_search) {
  titleBar_ = new TitleBar(std::move(operations));

  center_ = new QWidget();
  auto* row = new QHBoxLayout(center_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  // The slot keeps its place and size while its button is replaced.
  runSlot_ = new QWidget();
  runSlot_->setFixedSize(32, 32);
  row->addWidget(runSlot_, 0, Qt::AlignVCenter);
  searchField_ = new SearchField(focusSearch_);
  row->addWidget(searchField_, 0, Qt::AlignVCenter);
  auto* paging = new QWidget();
  auto* pair = new QHBoxLayout(paging);
  pair->setContentsMargins(0, 0, 0, 0);
  pair->setSpacing(2);
  // Both buttons feed page, which sends the edit and then the run.
  previousPage_ = new PreviousPageButton([this] { page(wire::QueryEdit::PreviousPage{}); });
  nextPage_ = new NextPageButton([this] { page(wire::QueryEdit::NextPage{}); });
  pair->addWidget(previousPage_, 0, Qt::AlignVCenter);
  pair->addWidget(nextPage_, 0, Qt::AlignVCenter);
  row->addWidget(paging, 0, Qt::AlignVCenter);
  // The effect starts disabled at full opacity, so the centre draws normally until the trail
  // expands.
  centerOpacity_ = new QGraphicsOpacityEffect(center_);
  centerOpacity_->setOpacity(1);
  centerOpacity_->setEnabled(false);
  center_->setGraphicsEffect(centerOpacity_);
  titleBar_->setCenter(center_);
  titleBar_->setCenterShown(true);

  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addWidget(titleBar_);
  workspace_ = new WorkspaceView(core_);
  layout_->addWidget(workspace_, 1);
  layout_->addWidget(new StatusBar(core_));
  // Tooltips that hang below the title bar's buttons go over the workspace.
  titleBar_->raise();

  // Parented to this view, so it goes with it; the direct refresh shows the model that already
  // exists before any change arrives.
  new ViewRefresh(core_, this, [this] { refresh(); });
  refresh();
}

ContentView::~ContentView() = default;

void ContentView::setMenuButton(QWidget* button) { titleBar_->setTrailing(button); }

Breadcrumbs* ContentView::breadcrumbs() const { return qobject_cast<Breadcrumbs*>(content_); }

void ContentView::refresh() {
  const wire::Shared<wire::ViewModel> view = core_.view();
  refreshContent(*view);
  refreshRunSlot(*view);

  const std::optional<wire::Page> openPage = ContentView::openPage(*view);
  // Previous needs a nonzero offset: at offset 0 it is disabled, at offset 2 enabled. Next is
  // enabled whenever there is a page.
  previousPage_->setEnabled(openPage && openPage->offset != 0);
  nextPage_->setEnabled(openPage.has_value());

  // The request is passed on every refresh, but the trail collapses only when the counter changes,
  // so repeated refreshes do not undo an expansion.
  searchField_->setFocusRequest(view->focus_search);
  if (view->focus_search != focusSearch_) {
    focusSearch_ = view->focus_search;
    setBreadcrumbsExpanded(false);
  }
}

void ContentView::refreshContent(const wire::ViewModel& view) {
  if (view.breadcrumbs.empty()) {
    // The title is created only when the content is not already a TitleText, not on every refresh.
    if (qobject_cast<TitleText*>(content_) == nullptr) {
      // Without a trail there is nothing to expand, and an expanded flag left
      // behind would keep the centre hidden with no way to bring it back.
      setBreadcrumbsExpanded(false);
      content_ = new TitleText(kTitle);
      titleBar_->setContent(content_);
    }
    return;
  }
  // An existing trail is updated in place, and only when its crumbs differ, so its widgets and
  // expanded state survive.
  if (Breadcrumbs* trail = breadcrumbs()) {
    if (trail->crumbs() != view.breadcrumbs) {
      trail->setCrumbs(view.breadcrumbs);
    }
    return;
  }
  // The new trail starts in the view's current expanded state; its callbacks send expansion back
  // through setBreadcrumbsExpanded and choices through choose.
  content_ = new Breadcrumbs(
      view.breadcrumbs, expanded_, [this](bool expanded) { setBreadcrumbsExpanded(expanded); },
      [this](const wire::Entry& entry) { choose(entry); });
  titleBar_->setContent(content_);
}

void ContentView::refreshRunSlot(const wire::ViewModel& view) {
  // Null when no query is open; such a view gets a disabled reload button.
  const wire::QueryRun* run = wire::open_run(view);
  const bool cancels = run != nullptr && run->is<wire::QueryRun::Running>();
  // runButton_ is a QPointer, so a button deleted elsewhere reads as missing here and is rebuilt.
  if (!runButton_ || runButtonCancels_ != cancels) {
    TitleBarIconButton* button = nullptr;
    if (cancels) {
      button = new CancelQueryButton([this] { core_.send(wire::Event::CancelQuery{}); });
    } else {
      button = new ReloadButton([this] { core_.send(wire::Event::ReloadQuery{}); });
    }
    if (runButton_) {
      hideClearingFocus(runButton_);
      // deleteLater waits for the event loop, so a handler still running on the old button is not
      // cut short.
      runButton_->deleteLater();
    }
    // The slot has no layout, so the button is parented directly and shown by hand, since it joins
    // a slot that may already be visible.
    button->setParent(runSlot_);
    button->show();
    runButton_ = button;
    runButtonCancels_ = cancels;
  }
  // A run that has never happened (Never) or no run at all leaves the reload button disabled; a
  // Saved run or a running one enables it.
  runButton_->setEnabled(cancels || (run != nullptr && run->is<wire::QueryRun::Saved>()));
}

void ContentView::setBreadcrumbsExpanded(bool expanded) {
  expanded_ = expanded;
  // The centre keeps its place while the trail runs under it, but it is not
  // drawn and takes no pointer events.
  titleBar_->setCenterShown(!expanded);
  // Collapsed, the effect is turned off rather than kept at opacity 1.
  centerOpacity_->setOpacity(expanded ? 0 : 1);
  centerOpacity_->setEnabled(expanded);
  if (expanded) {
    center_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  } else {
    // A press outside the trail collapses it before the press is delivered:
    // the row takes the pointer again only once that press has gone by.
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Rechecked because the trail may have expanded again before this queued call runs; then
          // the row must stay transparent.
          if (!expanded_) center_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        },
        Qt::QueuedConnection);
  }
  // The trail is told only when it differs, so a call that came from the trail's own callback does
  // not loop back into it.
  if (Breadcrumbs* trail = breadcrumbs(); trail != nullptr && trail->isExpanded() != expanded) {
    trail->setExpanded(expanded);
  }
}

void ContentView::choose(const wire::Entry& entry) {
  setBreadcrumbsExpanded(false);
  // The warning is read at the moment of choice; showLeaveAlert keeps it fixed from here on.
  if (const std::optional<wire::LeaveWarning> warning = core_.view()->leave_warning) {
    showLeaveAlert(Leaving{entry, *warning});
    return;
  }
  open(entry);
}

void ContentView::showLeaveAlert(const Leaving& leaving) {
  // The texts follow the warning in force when the entry was chosen, even if
  // the query finishes while the alert is up.
  auto* alert = new LeaveAlert(leaving.warning, window());
  alert_ = alert;
  // Whatever closes the alert clears the waiting navigation; only the leave
  // button sends it.
  connect(alert, &QDialog::finished, this, [this, alert, entry = leaving.entry](int result) {
    alert_ = nullptr;
    alert->deleteLater();
    if (result == QDialog::Accepted) {
      open(entry);
    }
  });
  // open returns at once; the answer arrives later through finished.
  alert->open();
}

void ContentView::open(const wire::Entry& entry) {
  switch (entry.kind) {
    case wire::EntryKind::Database:
      // A database goes by its id; a table by schema and name, its id unused.
      core_.send(wire::Event::OpenDatabase{entry.id});
      return;
    case wire::EntryKind::Table:
      core_.send(wire::Event::OpenTable{wire::DatabaseTable{entry.schema, entry.name}});
      return;
    case wire::EntryKind::Group:
      // qFatal ends the program, so these kinds need no return.
      qFatal("A group is a submenu, never chosen on its own");
    case wire::EntryKind::Query:
      qFatal("%s", kQueryNeverInAMenu);
    case wire::EntryKind::Index:
      qFatal("%s", kTopLevelNeverInAMenu);
  }
}

void ContentView::page(wire::QueryEdit edit) {
  // Each call returns once the core has taken the edit, so the run sees it.
  core_.send(wire::Event::EditQuery{edit});
  // Sent after the edit so the run uses the moved page; the test checks this order.
  core_.send(wire::Event::RunQuery{});
}

}  // namespace tarvex::shell
