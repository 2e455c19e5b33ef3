/*
 * Carries out the title bar's window requests on a weakly held top-level widget: each method first
 * checks that the widget still exists, and otherwise does nothing or returns an origin point or
 * false.
 */
#include "shell/window_operations.h"

#include <QWindow>

namespace tarvex::shell {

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
  // A live widget that has no native window yet also refuses the system move, leaving the caller
  // to move it by hand.
  QWindow* handle = window_ ? window_->windowHandle() : nullptr;
  return handle != nullptr && handle->startSystemMove();
}

QPoint TopLevelWindowOperations::position() { return window_ ? window_->pos() : QPoint(); }

void TopLevelWindowOperations::moveTo(QPoint topLeft) {
  // A maximised or full-screen window keeps its place.
  if (window_ && !(window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
    window_->move(topLeft);
  }
}

}  // namespace tarvex::shell
