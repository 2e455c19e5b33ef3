// The hover and press state that the shell's own buttons draw from.
#pragma once

#include <QAbstractButton>

namespace tarvex::shell {

// A plain button that keeps its own hover and press state, for drawing: hover
// from the pointer's entering and leaving (disabled buttons get those too),
// press from a left press until its release, kept while the pointer is
// dragged off the button. Takes no keyboard focus.
class HoverPressButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit HoverPressButton(QWidget* parent = nullptr);

  bool isHovered() const { return hovered_; }
  bool isPressed() const { return pressed_; }

  // Takes the hover state from `underPointer`, the widget under the pointer
  // now (null for none): a button that appears, moves or scrolls under a
  // pointer that stays still gets no enter or leave of its own.
  void followPointer(const QWidget* underPointer);

 protected:
  // Called after the hover state changed.
  virtual void hoverChanged() {}

  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void setHovered(bool hovered);
  void setPressed(bool pressed);

  bool hovered_ = false;
  bool pressed_ = false;
};

}  // namespace tarvex::shell
