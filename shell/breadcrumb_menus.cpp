#include "shell/breadcrumb_menus.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QWindow>
#include <utility>
#include <variant>

#include "shell/icons.h"
#include "shell/look.h"

namespace tarvex::shell {
namespace {

constexpr int kIconSide = 16;
constexpr int kMenuGap = 4;

// A name as an action's text: taken literally, with no mnemonic.
QString actionText(const std::string& name) {
  return QString::fromStdString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A menu of its own, with the menu's name as its title.
QMenu* submenu(const std::string& name, QMenu* parent) {
  return new QMenu(actionText(name), parent);
}

const char* iconName(wire::EntryKind kind) {
  switch (kind) {
    case wire::EntryKind::Group:
      return "folder";
    case wire::EntryKind::Database:
      return "database";
    case wire::EntryKind::Table:
      return "table";
    case wire::EntryKind::Query:
      qFatal("A query is never offered in a menu");
    case wire::EntryKind::Index:
      qFatal("The top level is never offered in a menu");
  }
  qFatal("An entry kind the core does not have");
}

// The window an event was sent to: a window itself, or a widget's window;
// none for any other receiver.
std::optional<const QWindow*> windowOf(const QObject* receiver) {
  if (receiver->isWindowType()) {
    return static_cast<const QWindow*>(receiver);
  }
  if (receiver->isWidgetType()) {
    return static_cast<const QWidget*>(receiver)->window()->windowHandle();
  }
  return std::nullopt;
}

}  // namespace

EntryMenu::EntryMenu(wire::Crumb crumb) : crumb_(std::move(crumb)) {}

std::unique_ptr<QMenu> EntryMenu::build() {
  offered_.clear();
  auto menu = std::make_unique<QMenu>();
  menu->setFocusPolicy(Qt::NoFocus);
  add(crumb_.siblings, menu.get());
  if (!crumb_.submenus.empty()) {
    if (!crumb_.siblings.empty()) {
      menu->addSeparator();
    }
    for (const wire::Submenu& schema : crumb_.submenus) {
      QMenu* tables = submenu(schema.name, menu.get());
      for (const wire::Entry& table : schema.entries) {
        tables->addAction(item(table, tables));
      }
      menu->addMenu(tables);
    }
  }
  return menu;
}

std::optional<wire::Entry> EntryMenu::popUp(QWidget* below) {
  const std::unique_ptr<QMenu> menu = build();
  menu->exec(popUpPosition(below));
  return chosen_;
}

QPoint EntryMenu::popUpPosition(const QWidget* below) {
  // In a right-to-left layout a menu opens leftwards from the point.
  const int x = below->isRightToLeft() ? below->width() : 0;
  return below->mapToGlobal(QPoint(x, below->height() + kMenuGap));
}

void EntryMenu::add(const std::vector<wire::MenuEntry>& entries, QMenu* to) {
  bool afterGroup = false;
  for (const wire::MenuEntry& line : entries) {
    if (const auto* group = std::get_if<wire::MenuEntry::Group>(&line.value)) {
      QAction* action = nullptr;
      if (group->entries.empty()) {
        action = to->addAction(actionText(group->entry.name));
        action->setEnabled(false);
      } else {
        QMenu* inner = submenu(group->entry.name, to);
        add(group->entries, inner);
        action = to->addMenu(inner);
      }
      action->setIcon(icon(group->entry.kind));
      if (group->entry == crumb_.entry) {
        action->setCheckable(true);
        action->setChecked(true);
      }
      afterGroup = true;
    } else {
      if (afterGroup) {
        to->addSeparator();
      }
      to->addAction(item(line.entry(), to));
      afterGroup = false;
    }
  }
}

QAction* EntryMenu::item(const wire::Entry& entry, QMenu* menu) {
  auto* action = new QAction(actionText(entry.name), menu);
  action->setData(static_cast<qulonglong>(offered_.size()));
  offered_.push_back(entry);
  action->setIcon(icon(entry.kind));
  if (entry == crumb_.entry) {
    action->setCheckable(true);
    action->setChecked(true);
  }
  QObject::connect(action, &QAction::triggered, menu, [this, action] { choose(action); });
  return action;
}

void EntryMenu::choose(const QAction* item) {
  const qulonglong tag = item->data().toULongLong();
  if (tag < offered_.size()) {
    chosen_ = offered_[tag];
  }
}

QIcon EntryMenu::icon(wire::EntryKind kind) {
  const QString name = QString::fromLatin1(iconName(kind));
  const qreal ratio = qApp->devicePixelRatio();
  const QPalette palette = lightPalette();
  QIcon made;
  const auto addMode = [&](QIcon::Mode mode, const QColor& tint) {
    const QImage image = Icons::tinted(name, QSize(kIconSide, kIconSide), ratio, tint);
    if (image.isNull()) {
      qFatal("Could not copy the %s icon", qPrintable(name));
    }
    made.addPixmap(QPixmap::fromImage(image), mode);
  };
  // Drawn like text: in the menu's text colour, lighter when disabled.
  addMode(QIcon::Normal, palette.color(QPalette::Active, QPalette::Text));
  addMode(QIcon::Active, palette.color(QPalette::Active, QPalette::HighlightedText));
  addMode(QIcon::Selected, palette.color(QPalette::Active, QPalette::HighlightedText));
  addMode(QIcon::Disabled, palette.color(QPalette::Disabled, QPalette::Text));
  return made;
}

// By value on purpose: the crumb that passes these can be taken down while
// the menu is open.
// NOLINTBEGIN(performance-unnecessary-value-param)
void openCrumbMenu(wire::Crumb crumb, MenuAnchor anchor,
                   std::function<void(const wire::Entry&)> onSelect) {
  // NOLINTEND(performance-unnecessary-value-param)
  if (crumb.siblings.empty() && crumb.submenus.empty()) {
    return;
  }
  if (anchor.view.isNull()) {
    qFatal("The breadcrumb has no view to open its menu from");
  }
  EntryMenu menu(std::move(crumb));
  if (const std::optional<wire::Entry> chosen = menu.popUp(anchor.view.data())) {
    if (onSelect) {
      onSelect(*chosen);
    }
  }
}

DismissMonitor::DismissMonitor(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

DismissMonitor::~DismissMonitor() {
  if (monitoring_) {
    qApp->removeEventFilter(this);
  }
}

void DismissMonitor::setOnDismiss(std::function<void()> onDismiss) {
  onDismiss_ = std::move(onDismiss);
}

void DismissMonitor::setActive(bool active) {
  active_ = active;
  refresh();
}

void DismissMonitor::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

void DismissMonitor::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  refresh();
}

void DismissMonitor::dismiss() {
  // A copy: the owner may take this monitor down in its callback.
  if (const std::function<void()> onDismiss = onDismiss_) {
    onDismiss();
  }
}

void DismissMonitor::refresh() {
  // A hidden trail must not take Escape from the window.
  const bool wanted = active_ && isVisible();
  if (wanted == monitoring_) {
    return;
  }
  if (wanted) {
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
  monitoring_ = wanted;
}

bool DismissMonitor::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  const bool key = type == QEvent::KeyPress || type == QEvent::ShortcutOverride;
  const bool escape = key && static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape;
  const bool leftDown = (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) &&
                        static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton;
  if (!monitoring_ || (!escape && !leftDown)) {
    return false;
  }
  const std::optional<const QWindow*> eventWindow = windowOf(watched);
  if (!eventWindow || *eventWindow != window()->windowHandle()) {
    return false;
  }
  if (escape) {
    if (type == QEvent::ShortcutOverride) {
      // Claimed, so that no shortcut runs on it; the key press follows.
      event->accept();
      return true;
    }
    dismiss();
    return true;
  }
  const QPointF local = mapFromGlobal(static_cast<const QMouseEvent*>(event)->globalPosition());
  const bool inside =
      local.x() >= 0 && local.y() >= 0 && local.x() < width() && local.y() < height();
  if (!inside) {
    dismiss();
  }
  return false;
}

}  // namespace tarvex::shell
