/*
 * Paints a 1 px tall strip in slate100 that stretches horizontally and lets mouse events pass to
 * the widgets beneath it.
 */
#include "shell/border_line.h"

#include <QPainter>

#include "shell/app_colors.h"

namespace tarvex::shell {

BorderLine::BorderLine(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(1);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BorderLine::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::kSlate100); }

}  // namespace tarvex::shell
