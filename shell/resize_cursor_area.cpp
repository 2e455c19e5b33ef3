#include "shell/resize_cursor_area.h"

namespace tarvex::shell {

ResizeCursorArea::ResizeCursorArea(QWidget* parent) : QWidget(parent) {
  // Qt keeps a widget's cursor over its whole rectangle as it moves and
  // resizes, so nothing has to follow the layout by hand.
  setCursor(Qt::SizeVerCursor);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

}  // namespace tarvex::shell
