// The window's root view: the title bar, the workspace and the status bar,
// stacked with no space between them. It decides what the title bar shows
// (the breadcrumb trail or the plain title "Tarvex"; in the middle the reload
// or cancel button, the search field and the paging buttons), which buttons
// are enabled and which events they send, and it asks before a navigation
// from the breadcrumb menus would stop a running query or drop unrun SQL.
// Everything but whether the trail is expanded and the navigation waiting for
// the leave alert comes from the core's view model. Main thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

#include "wire/shell_values.h"
#include "wire/view_model.h"

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarvex::shell {

class Breadcrumbs;
class Core;
class NextPageButton;
class PreviousPageButton;
class SearchField;
class TitleBar;
class TitleBarIconButton;
class TitleText;
class WindowOperations;
class WorkspaceView;

// The question asked before a navigation would stop the running query or drop
// unrun SQL: a title, a message, and two buttons, the first leaving, the
// second (also Escape, Return and closing the window) staying. Window-modal.
class LeaveAlert : public QDialog {
  Q_OBJECT
 public:
  LeaveAlert(wire::LeaveWarning warning, QWidget* parent);

  QString title() const;
  QString message() const;
  QPushButton* leaveButton() const { return leave_; }
  QPushButton* stayButton() const { return stay_; }

 private:
  QLabel* title_;
  QLabel* message_;
  QPushButton* leave_;
  QPushButton* stay_;
};

class ContentView : public QWidget {
  Q_OBJECT
 public:
  // The page that the paging buttons move from: the open query's, while it
  // has no failure and is not running; nothing otherwise (also when the
  // query itself has no page).
  static std::optional<wire::Page> openPage(const wire::ViewModel& view);

  // `core` outlives the view; `operations` act on the window it fills.
  ContentView(Core& core, std::unique_ptr<WindowOperations> operations, QWidget* parent = nullptr);
  ~ContentView() override;
  Q_DISABLE_COPY_MOVE(ContentView)

  // Puts the window's menu button at the trailing end of the title bar.
  void setMenuButton(QWidget* button);

  TitleBar* titleBar() const { return titleBar_; }
  // The button in the run slot: the reload button, or the cancel button
  // while the open query runs.
  TitleBarIconButton* runButton() const { return runButton_; }
  PreviousPageButton* previousPageButton() const { return previousPage_; }
  NextPageButton* nextPageButton() const { return nextPage_; }
  SearchField* searchField() const { return searchField_; }
  WorkspaceView* workspace() const { return workspace_; }
  // The trail, or null while the title bar shows the plain title.
  Breadcrumbs* breadcrumbs() const;
  QWidget* centerRow() const { return center_; }
  bool isBreadcrumbsExpanded() const { return expanded_; }
  // The leave alert while it is up, else null.
  LeaveAlert* leaveAlert() const { return alert_; }

  // The trail's expanded flag, which the trail sets and the view clears.
  void setBreadcrumbsExpanded(bool expanded);
  // An entry chosen from the breadcrumb menus: collapses the trail, then
  // navigates at once, or first asks when the open query would be lost.
  void choose(const wire::Entry& entry);

 private:
  struct Leaving {
    wire::Entry entry;
    wire::LeaveWarning warning;
  };

  void refresh();
  void refreshContent(const wire::ViewModel& view);
  void refreshRunSlot(const wire::ViewModel& view);
  void showLeaveAlert(const Leaving& leaving);
  void open(const wire::Entry& entry);
  void page(wire::QueryEdit edit);

  Core& core_;
  TitleBar* titleBar_;
  QWidget* center_;
  QGraphicsOpacityEffect* centerOpacity_;
  QWidget* runSlot_;
  QPointer<TitleBarIconButton> runButton_;
  bool runButtonCancels_ = false;
  SearchField* searchField_;
  PreviousPageButton* previousPage_;
  NextPageButton* nextPage_;
  QVBoxLayout* layout_;
  WorkspaceView* workspace_;
  QPointer<QWidget> content_;
  bool expanded_ = false;
  std::uint64_t focusSearch_;
  QPointer<LeaveAlert> alert_;
};

}  // namespace tarvex::shell
