#include "shell/window_operations.h"

#include <QWindow>
#include <string>

#include "shell/desktop_settings.h"

namespace tarvex::shell {

DoubleClickAction doubleClickActionFor(std::optional<std::string_view> gnomeValue) {
  if (!gnomeValue) {
    return DoubleClickAction::maximise;
  }
  const std::string_view value = *gnomeValue;
  if (value == "minimize") {
    return DoubleClickAction::minimise;
  }
  // Shading, lowering and the window manager's menu are the window manager's
  // own; a frameless window cannot ask for them, and doing something else
  // instead would surprise whoever chose them.
  if (value == "none" || value == "toggle-shade" || value == "shade" || value == "lower" ||
      value == "menu") {
    return DoubleClickAction::none;
  }
  // "toggle-maximize" and its one-direction forms (a window cannot maximise in
  // one direction only here), and values of later desktops.
  return DoubleClickAction::maximise;
}

DoubleClickAction desktopDoubleClickAction() {
  const std::optional<std::string> value =
      readDesktopString("org.gnome.desktop.wm.preferences", "action-double-click-titlebar");
  return value ? doubleClickActionFor(*value) : doubleClickActionFor(std::nullopt);
}

void TopLevelWindowOperations::minimise() {
  if (window_) {
    window_->showMinimized();
  }
}

void TopLevelWindowOperations::toggleMaximised() {
  if (!window_) {
    return;
  }
  if (window_->isMaximized()) {
    window_->showNormal();
  } else {
    window_->showMaximized();
  }
}

void TopLevelWindowOperations::close() {
  if (window_) {
    window_->close();
  }
}

bool TopLevelWindowOperations::startSystemMove() {
  QWindow* handle = window_ ? window_->windowHandle() : nullptr;
  return handle != nullptr && handle->startSystemMove();
}

void TopLevelWindowOperations::moveBy(QPoint delta) {
  // A maximised or full-screen window keeps its place.
  if (window_ && !(window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
    window_->move(window_->pos() + delta);
  }
}

}  // namespace tarvex::shell
