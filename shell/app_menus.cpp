/*
 * Builds the application's command actions, enables them from the view model, and lets their
 * shortcuts act while another widget has the focus. The constructor creates one QAction per
 * Command in enum order and adds each to both the window and a popup menu. Each action's triggered
 * handler maps its command to a wire event for send_, or calls quit_. update() recomputes the
 * enabled states through menuStates(), and the application-wide event filter claims the key of any
 * enabled action in this window. makeMenuButton() returns a title-bar button that pops the menu up
 * under itself.
 */
#include "shell/app_menus.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>

#include "shell/app_colors.h"

namespace tarvex::shell {

namespace {

// The menu button's square side in px; paintEvent lays out the bars inside it.
constexpr int kSide = 32;

}  // namespace

MenuStates menuStates(const wire::ViewModel& view) {
  // With no open run, as on the index screen, every query command stays false and only the updater
  // flag passes through.
  MenuStates states{.checkForUpdates = view.can_check_for_updates};
  if (const wire::QueryRun* run = wire::open_run(view)) {
    // A running query disables New and Run and enables only Cancel. Reload needs a saved run.
    const bool running = run->is<wire::QueryRun::Running>();
    states.newQuery = !running;
    states.runQuery = !running;
    states.reloadQuery = run->is<wire::QueryRun::Saved>();
    states.cancelQuery = running;
    states.focusEditor = true;
    states.toggleEditor = true;
  }
  return states;
}

AppMenus::AppMenus(QWidget* window, Send send, std::function<void()> quit)
    : QObject(window), window_(window), send_(std::move(send)), quit_(std::move(quit)) {
  menu_ = new QMenu(window);
  using C = Command;
  // Commands must be added in Command's order, because action() indexes actions_ by the enum
  // value; reordering these calls would make action() return the wrong item.
  add(C::checkForUpdates, QStringLiteral("Check for Updates\u2026"), {});
  menu_->addSeparator();
  add(C::newQuery, QStringLiteral("New Query"), {});
  // Two sequences, so that Ctrl with the keypad Enter key also runs the query once eventFilter
  // strips the keypad modifier.
  add(C::runQuery, QStringLiteral("Run Query"),
      {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
  add(C::reloadQuery, QStringLiteral("Reload Query"), {QKeySequence(Qt::CTRL | Qt::Key_R)});
  add(C::cancelQuery, QStringLiteral("Cancel Query"), {QKeySequence(Qt::CTRL | Qt::Key_Period)});
  add(C::focusEditor, QStringLiteral("Focus Editor"),
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)});
  add(C::toggleEditor, QStringLiteral("Toggle SQL Editor"), {QKeySequence(Qt::CTRL | Qt::Key_E)});
  menu_->addSeparator();
  add(C::search, QStringLiteral("Search"), {QKeySequence(Qt::CTRL | Qt::Key_F)});
  menu_->addSeparator();
  add(C::quit, QStringLiteral("Quit"), {QKeySequence(Qt::CTRL | Qt::Key_Q)});

  // "Search" is listed for its shortcut but can never be chosen.
  action(C::search)->setEnabled(false);
  // An empty view model yields all-false states, so every query command starts disabled until the
  // owner calls update().
  update(wire::ViewModel{});
  // Installed on the whole application, so the ShortcutOverride sent to whichever widget has the
  // focus reaches eventFilter.
  qApp->installEventFilter(this);
}

AppMenus::~AppMenus() = default;

QAction* AppMenus::add(Command command, const QString& text, const QList<QKeySequence>& shortcuts) {
  auto* item = new QAction(text, this);
  item->setShortcuts(shortcuts);
  // With WindowShortcut context the key works anywhere in the window the action is added to, even
  // while the menu is closed.
  item->setShortcutContext(Qt::WindowShortcut);
  connect(item, &QAction::triggered, this, [this, command] {
    using C = Command;
    switch (command) {
      case C::checkForUpdates:
        return send_(wire::Event::CheckForUpdates{});
      case C::newQuery:
        return send_(wire::Event::NewQuery{});
      case C::runQuery:
        return send_(wire::Event::RunQuery{});
      case C::reloadQuery:
        return send_(wire::Event::ReloadQuery{});
      case C::cancelQuery:
        return send_(wire::Event::CancelQuery{});
      case C::focusEditor:
        return send_(wire::Event::FocusEditor{});
      case C::toggleEditor:
        return send_(wire::Event::ToggleEditor{});
      case C::search:
        return;
      case C::quit:
        if (quit_) quit_();
        return;
    }
  });
  // Adding the action to the window is what makes its shortcut work without the menu; the menu
  // only lists it.
  window_->addAction(item);
  menu_->addAction(item);
  actions_.push_back(item);
  return item;
}

QAction* AppMenus::action(Command command) const {
  // at() throws std::out_of_range for a Command that was never added, rather than reading past the
  // vector.
  return actions_.at(static_cast<std::size_t>(command));
}

void AppMenus::update(const wire::ViewModel& view) {
  const MenuStates states = menuStates(view);
  using C = Command;
  // Search and Quit are left as the constructor set them: Search disabled, Quit enabled.
  action(C::checkForUpdates)->setEnabled(states.checkForUpdates);
  action(C::newQuery)->setEnabled(states.newQuery);
  action(C::runQuery)->setEnabled(states.runQuery);
  action(C::reloadQuery)->setEnabled(states.reloadQuery);
  action(C::cancelQuery)->setEnabled(states.cancelQuery);
  action(C::focusEditor)->setEnabled(states.focusEditor);
  action(C::toggleEditor)->setEnabled(states.toggleEditor);
}

bool AppMenus::eventFilter(QObject* watched, QEvent* event) {
  // The widget with the focus is asked first whether it wants a key for
  // itself; for an enabled command's shortcut the answer is always no, so
  // the command runs instead of, say, the editor's own handling of the key.
  if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType() || !window_) {
    return false;
  }
  // Only keys in this window are claimed; other top-level windows keep their own key handling.
  if (static_cast<QWidget*>(watched)->window() != window_) {
    return false;
  }
  const auto* key = static_cast<QKeyEvent*>(event);
  // The keypad modifier is dropped so that, for example, Ctrl plus keypad Enter compares equal to
  // the stored Ctrl+Enter sequence.
  const QKeySequence pressed(
      QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
  for (QAction* item : actions_) {
    // Disabled actions are skipped, so while a query runs Ctrl+Return is not claimed and goes on
    // to the focused widget.
    if (item->isEnabled() && item->shortcuts().contains(pressed)) {
      // An ignored ShortcutOverride tells Qt the widget does not want the key, so it is delivered
      // as the shortcut. Returning true keeps the focused widget from seeing the override and
      // accepting it.
      event->ignore();
      return true;
    }
  }
  return false;
}

QAbstractButton* AppMenus::makeMenuButton() {
  auto* button = new MenuButton();
  connect(button, &QAbstractButton::clicked, this, [this, guarded = QPointer(button)] {
    if (!guarded) return;
    // The shortcut column's width is known once the menu has its style.
    menu_->ensurePolished();
    const QSize size = menu_->sizeHint();
    // The menu's top-right corner goes 4 px below the button's bottom-right corner. With that
    // corner at (500, 42) and a 180 px wide menu, the menu pops up at (320, 46).
    const QPoint below = guarded->mapToGlobal(QPoint(guarded->width(), guarded->height() + 4));
    menu_->popup(QPoint(below.x() - size.width(), below.y()));
  });
  return button;
}

MenuButton::MenuButton(QWidget* parent) : HoverPressButton(parent) {
  setFixedSize(kSide, kSide);
  setAccessibleName(QStringLiteral("Menu"));
  // Keeps presses on the button from reaching its parent.
  setAttribute(Qt::WA_NoMousePropagation);
}

void MenuButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  TitleBarIconButton::paintFrame(painter, kSide, isEnabled(), isHovered(), isPressed());
  // Three bars, 12 px long and 1.5 px thick, 4 px apart, centred.
  painter.setPen(QPen(TitleBarIconButton::tint(isEnabled()), 1.5, Qt::SolidLine, Qt::RoundCap));
  // Bar values of −1, 0 and 1 put the lines at y = 12, 16 and 20; x runs from 10 to 22 in the 32
  // px square.
  for (int bar = -1; bar <= 1; ++bar) {
    const qreal y = kSide / 2.0 + bar * 4.0;
    painter.drawLine(QPointF(10, y), QPointF(22, y));
  }
}

}  // namespace tarvex::shell
