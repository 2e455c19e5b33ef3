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
