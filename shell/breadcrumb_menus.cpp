#include "shell/breadcrumb_menus.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QWindow>
#include <algorithm>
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

// Fusion marks a checked item that has an icon only with a faint sunken frame
// around the icon. These menus give every item a column of its own for the
// check mark, before the icon: the base style lays the item out with room for
// both and draws the rest, and this style draws the mark and the icon.
class EntryMenuStyle : public QProxyStyle {
 public:
  // A fresh instance of the application's style, which this one then owns.
  EntryMenuStyle() : QProxyStyle(QApplication::style()->name()) {}

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    if (const auto* item = menuItem(type == CT_MenuItem, option)) {
      const QStyleOptionMenuItem base = forBase(*item);
      return QProxyStyle::sizeFromContents(type, &base, size, widget);
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* item = menuItem(element == CE_MenuItem, option);
    if (item == nullptr) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    const QStyleOptionMenuItem base = forBase(*item);
    QProxyStyle::drawControl(element, &base, painter, widget);
    const bool enabled = item->state & State_Enabled;
    const bool selected = enabled && (item->state & State_Selected);
    const QRect leading(item->rect.x() + kLeadingInset, item->rect.y(), base.maxIconWidth,
                        item->rect.height());
    if (item->checked) {
      const QRect column(leading.topLeft(), QSize(kCheckColumn, leading.height()));
      drawCheckMark(visualRect(item->direction, item->rect, column), *item, selected, enabled,
                    painter);
    }
    if (!item->icon.isNull()) {
      const int side = proxy()->pixelMetric(PM_SmallIconSize, option, widget);
      const QIcon::Mode mode =
          !enabled ? QIcon::Disabled : (selected ? QIcon::Active : QIcon::Normal);
      const QPixmap pixmap = item->icon.pixmap(QSize(side, side), mode);
      QRect frame(QPoint(), pixmap.deviceIndependentSize().toSize());
      frame.moveCenter(leading.adjusted(kCheckColumn, 0, 0, 0).center());
      painter->drawPixmap(visualRect(item->direction, item->rect, frame), pixmap);
    }
  }

 private:
  // The width of the check mark's column, and where the base style's leading
  // column (which holds the mark and the icon here) starts inside an item.
  static constexpr int kCheckColumn = 14;
  static constexpr int kLeadingInset = 4;
  static constexpr qreal kCheckSide = 9;
  static constexpr qreal kCheckStroke = 1.75;

  // The option as a menu item that is no separator, when `applies`.
  static const QStyleOptionMenuItem* menuItem(bool applies, const QStyleOption* option) {
    const auto* item = applies ? qstyleoption_cast<const QStyleOptionMenuItem*>(option) : nullptr;
    return item != nullptr && item->menuItemType != QStyleOptionMenuItem::Separator ? item
                                                                                    : nullptr;
  }

  // What the base style lays out and draws: no icon and no check of its own,
  // and a leading column wide enough for the mark and the icon.
  static QStyleOptionMenuItem forBase(const QStyleOptionMenuItem& item) {
    QStyleOptionMenuItem base = item;
    base.maxIconWidth = kCheckColumn + std::max(item.maxIconWidth, kIconSide + 4);
    base.icon = QIcon();
    base.checkType = QStyleOptionMenuItem::NotCheckable;
    base.checked = false;
    base.state &= ~(State_On | State_Off);
    return base;
  }

  static void drawCheckMark(const QRect& column, const QStyleOptionMenuItem& item, bool selected,
                            bool enabled, QPainter* painter) {
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    const QColor ink =
        item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    const QRectF box(QPointF(column.center()) - QPointF(kCheckSide / 2, kCheckSide / 2),
                     QSizeF(kCheckSide, kCheckSide));
    QPainterPath tick;
    tick.moveTo(box.left(), box.top() + box.height() * 0.55);
    tick.lineTo(box.left() + box.width() * 0.36, box.bottom() - box.height() * 0.08);
    tick.lineTo(box.right(), box.top() + box.height() * 0.1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(ink, kCheckStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(tick);
    painter->restore();
  }
};

// The one style of every crumb menu, made on first use and kept with the
// application.
QStyle* entryMenuStyle() {
  static QPointer<EntryMenuStyle> style;
  if (style.isNull()) {
    style = new EntryMenuStyle;
    style->setParent(qApp);
  }
  return style.data();
}

// A menu in the crumb menus' style, titled `title`.
QMenu* styledMenu(const QString& title, QMenu* parent) {
  auto* menu = new QMenu(title, parent);
  menu->setStyle(entryMenuStyle());
  return menu;
}

// A menu of its own, with the menu's name as its title.
QMenu* submenu(const std::string& name, QMenu* parent) {
  return styledMenu(actionText(name), parent);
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
      qFatal("%s", kQueryNeverInAMenu);
    case wire::EntryKind::Index:
      qFatal("%s", kTopLevelNeverInAMenu);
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
  std::unique_ptr<QMenu> menu(styledMenu(QString(), nullptr));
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
