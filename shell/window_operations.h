// What the title bar asks of its window: minimise, maximise or restore, close,
// move, and the desktop's choice for a double click on the title bar. An
// interface, so that title-bar tests need no window manager; the real one
// drives a top-level widget. Main thread only.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "shell/desktop_settings.h"

namespace tarvex::shell {

class WindowOperations {
 public:
  virtual ~WindowOperations() = default;

  virtual void minimise() = 0;
  // Maximises a window that is not maximised, restores one that is.
  virtual void toggleMaximised() = 0;
  virtual void close() = 0;
  // Hands the move that the pointer started to the window system, which
  // keeps the window where it is under the pointer as it was when handed
  // over; false when it cannot take it, and the caller moves the window by
  // hand.
  virtual bool startSystemMove() = 0;
  // Where the window's top-left corner is, and a move of it there (global
  // pixels).
  virtual QPoint position() = 0;
  virtual void moveTo(QPoint topLeft) = 0;
  virtual DoubleClickAction doubleClickAction() = 0;
};

// The operations on a top-level widget, held weakly: once the widget is gone
// every call does nothing.
class TopLevelWindowOperations final : public WindowOperations {
 public:
  explicit TopLevelWindowOperations(QWidget* window) : window_(window) {}

  void minimise() override;
  void toggleMaximised() override;
  void close() override;
  bool startSystemMove() override;
  QPoint position() override;
  void moveTo(QPoint topLeft) override;
  DoubleClickAction doubleClickAction() override { return desktopDoubleClickAction(); }

 private:
  QPointer<QWidget> window_;
};

}  // namespace tarvex::shell
