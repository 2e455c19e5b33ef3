// The breadcrumb trail's menus: the pop-up menu of the entries beside a crumb
// (EntryMenu), the weak reference to the widget it opens under (MenuAnchor),
// and the monitor that collapses the expanded trail on a click outside it or
// on Escape (DismissMonitor). Main thread only.
#pragma once

#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "wire/view_model.h"

class QAction;
class QMenu;

namespace tarvex::shell {

// The fatal errors of an entry the menus never offer, for whoever receives
// one as chosen.
inline constexpr const char* kQueryNeverInAMenu = "A query is never offered in a menu";
inline constexpr const char* kTopLevelNeverInAMenu = "The top level is never offered in a menu";

// The widget under which a crumb's menu opens, held weakly: it empties when
// the widget goes away.
struct MenuAnchor {
  QPointer<QWidget> view;
};

// One crumb's menu, made for one click: its siblings (groups with their
// submenus, then items), then one submenu per other schema. The crumb's own
// entry is checked wherever it appears.
class EntryMenu {
 public:
  explicit EntryMenu(wire::Crumb crumb);

  // Builds the menu, shows it 4 px below `below`'s bottom leading corner and
  // returns once it has closed: the chosen entry, or none when it was
  // dismissed.
  std::optional<wire::Entry> popUp(QWidget* below);

  // The menu that popUp shows, built afresh (`offered` starts over).
  std::unique_ptr<QMenu> build();

  // Appends one action per menu entry to `to`, a separator where a group is
  // followed by an item, and a submenu for every group that holds entries.
  void add(const std::vector<wire::MenuEntry>& entries, QMenu* to);

  // A new choosable action of `menu` for `entry`, whose data is its index in
  // `offered`, where the entry is recorded.
  QAction* item(const wire::Entry& entry, QMenu* menu);

  // The action of every choosable item: `chosen` becomes its entry.
  void choose(const QAction* item);

  // The 16 px icon of a menu item of `kind`, drawn in the menu's text colours.
  // Queries and the top level are never offered: they stop the process.
  static QIcon icon(wire::EntryKind kind);

  // Where the menu's top leading corner goes, in global coordinates.
  static QPoint popUpPosition(const QWidget* below);

  const wire::Crumb& crumb() const { return crumb_; }
  const std::vector<wire::Entry>& offered() const { return offered_; }
  const std::optional<wire::Entry>& chosen() const { return chosen_; }

 private:
  wire::Crumb crumb_;
  std::vector<wire::Entry> offered_;
  std::optional<wire::Entry> chosen_;
};

// Opens `crumb`'s menu under `anchor`'s widget and, once it has closed, hands
// a chosen entry to `onSelect`. A crumb with neither siblings nor submenus
// opens nothing. Takes its own copies: the caller may go away while the menu
// is open.
void openCrumbMenu(wire::Crumb crumb, MenuAnchor anchor,
                   std::function<void(const wire::Entry&)> onSelect);

// An invisible widget laid behind the expanded trail, covering it. While
// active (and shown), Escape in its window calls `onDismiss` and reaches
// nothing else, and a left press in its window outside its rectangle calls
// `onDismiss` and still goes on to what was pressed. Events of other windows
// pass untouched.
class DismissMonitor : public QWidget {
  Q_OBJECT
 public:
  explicit DismissMonitor(QWidget* parent = nullptr);
  ~DismissMonitor() override;
  Q_DISABLE_COPY_MOVE(DismissMonitor)

  void setOnDismiss(std::function<void()> onDismiss);
  // Installs or removes the monitor; the same value twice changes nothing.
  void setActive(bool active);
  bool isActive() const { return active_; }
  // Whether the monitor is installed now: active and shown.
  bool isMonitoring() const { return monitoring_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refresh();
  void dismiss();

  std::function<void()> onDismiss_;
  bool active_ = false;
  bool monitoring_ = false;
};

}  // namespace tarvex::shell
