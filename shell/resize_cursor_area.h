// An invisible area that shows the up-down resize cursor while the pointer is
// over it: laid over a draggable line so the user sees that it can be dragged.
// It has no size of its own and draws nothing; its owner places it and handles
// the drag. Main thread only.
#pragma once

#include <QWidget>

namespace tarvex::shell {

class ResizeCursorArea : public QWidget {
  Q_OBJECT
 public:
  explicit ResizeCursorArea(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {0, 0}; }
};

}  // namespace tarvex::shell
