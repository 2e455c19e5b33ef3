/*
 * Keeps two flags, hovered and pressed, that subclasses read when painting, and repaints whenever
 * either changes. Enter, leave and followPointer drive the hover flag, and only hover changes
 * reach hoverChanged; a left press sets the press flag, while a left release, disabling or hiding
 * clears it. Each handler sets the flag before passing the event to QAbstractButton.
 */
#include "shell/hover_press_button.h"

#include <QEvent>
#include <QMouseEvent>

namespace tarvex::shell {

HoverPressButton::HoverPressButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
}

void HoverPressButton::enterEvent(QEnterEvent* event) {
  setHovered(true);
  QAbstractButton::enterEvent(event);
}

void HoverPressButton::leaveEvent(QEvent* event) {
  setHovered(false);
  QAbstractButton::leaveEvent(event);
}

void HoverPressButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    setPressed(true);
  }
  QAbstractButton::mousePressEvent(event);
}

void HoverPressButton::mouseReleaseEvent(QMouseEvent* event) {
  // Cleared before the click's action, which may hold a menu open.
  if (event->button() == Qt::LeftButton) {
    setPressed(false);
  }
  QAbstractButton::mouseReleaseEvent(event);
}

void HoverPressButton::changeEvent(QEvent* event) {
  // A disabled button receives no release: the press ends here.
  if (event->type() == QEvent::EnabledChange && !isEnabled()) {
    setPressed(false);
  }
  QAbstractButton::changeEvent(event);
}

void HoverPressButton::hideEvent(QHideEvent* event) {
  setPressed(false);
  setHovered(false);
  QAbstractButton::hideEvent(event);
}

void HoverPressButton::followPointer(const QWidget* underPointer) {
  // Hovered only while visible and when the pointer's widget is this button itself or one of its
  // descendants.
  setHovered(isVisible() && underPointer != nullptr &&
             (underPointer == this || isAncestorOf(underPointer)));
}

void HoverPressButton::setHovered(bool hovered) {
  if (hovered_ != hovered) {
    hovered_ = hovered;
    // Runs only on a real change, so repeated enters or followPointer calls with the same answer
    // do nothing.
    hoverChanged();
    update();
  }
}

void HoverPressButton::setPressed(bool pressed) {
  if (pressed_ != pressed) {
    pressed_ = pressed;
    update();
  }
}

}  // namespace tarvex::shell
