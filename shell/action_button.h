// A text button with a light fill and a 1 px ring, in a blue or a slate
// scheme, with an optional tooltip above it. It keeps only its hover and press
// state; what a click does is the owner's action. Main thread only.
#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <optional>

#include "shell/hover_press_button.h"
#include "shell/tooltip_view.h"

namespace tarvex::shell {

class ActionButton : public HoverPressButton {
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

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hoverChanged() override;

 private:
  QString title_;
  Tint tint_;
  std::optional<QString> tooltip_;
  std::function<void()> action_;
  HoverTooltip tooltipView_;
};

}  // namespace tarvex::shell
