// A 20 × 20 px icon button with an optional "on" (toggled) state and a
// tooltip above its trailing edge. Its owner sets whether it is enabled; a
// disabled button takes no clicks. Main thread only.
#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <optional>

#include "shell/hover_press_button.h"
#include "shell/tooltip_view.h"

namespace tarvex::shell {

class IconButton : public HoverPressButton {
  Q_OBJECT
 public:
  // What is drawn behind the icon: `outer` fills the whole square (corner
  // radius 5), `inner` the square inset by 1 px (corner radius 4) over it.
  struct Background {
    std::optional<QColor> outer;
    std::optional<QColor> inner;
    bool operator==(const Background&) const = default;
  };

  static QColor tint(bool enabled, bool toggled, bool hovered);
  static Background background(bool enabled, bool toggled, bool hovered);

  // `icon` is one of Icons::names; `action` runs on each click.
  IconButton(const QString& icon, const QString& tooltip, bool toggled, bool enabled,
             std::function<void()> action, QWidget* parent = nullptr);

  bool isToggled() const { return toggled_; }
  void setToggled(bool toggled);

  QSize sizeHint() const override { return {20, 20}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hoverChanged() override { refreshTooltip(); }
  void changeEvent(QEvent* event) override;

 private:
  void refreshTooltip();

  QString icon_;
  QString tooltip_;
  bool toggled_;
  std::function<void()> action_;
  HoverTooltip tooltipView_;
};

}  // namespace tarvex::shell
