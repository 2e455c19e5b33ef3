// A text button with a light fill and a 1 px ring, in a blue or a slate
// scheme, with an optional tooltip above it. It keeps only its hover and press
// state; what a click does is the owner's action. Main thread only.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <functional>
#include <optional>

#include "shell/tooltip_view.h"

namespace tarvex::shell {

class ActionButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Tint { blue, slate };

  struct Colors {
    QColor text;
    QColor ring;
    QColor fill;
    bool operator==(const Colors&) const = default;
  };

  // The colours of a button of `tint` in a state; a disabled button ignores
  // hover and press.
  static Colors colors(Tint tint, bool enabled, bool hovered, bool pressed);

  // `action` runs on each click (a press and release inside the button).
  ActionButton(const QString& title, Tint tint, std::optional<QString> tooltip,
               std::function<void()> action, QWidget* parent = nullptr);

  QString title() const { return title_; }
  Tint tint() const { return tint_; }
  bool isHovered() const { return hovered_; }
  // True from a press until its release, also while the pointer is dragged
  // off the button.
  bool isPressed() const { return pressed_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void setHovered(bool hovered);
  void setPressed(bool pressed);

  QString title_;
  Tint tint_;
  std::optional<QString> tooltip_;
  std::function<void()> action_;
  bool hovered_ = false;
  bool pressed_ = false;
  HoverTooltip tooltipView_;
};

}  // namespace tarvex::shell
