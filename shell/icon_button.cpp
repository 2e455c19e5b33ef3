/*
 * Paints a 20 × 20 icon button from three inputs, enabled, toggled and hovered, through the public
 * static choosers tint and background, which the paint event calls with the live state. Hover
 * changes and enabling changes both go through refreshTooltip, which shows the tooltip only while
 * the button is enabled and hovered. Clicks run the stored action when one was given.
 */
#include "shell/icon_button.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <utility>

#include "shell/app_colors.h"
#include "shell/icons.h"

namespace tarvex::shell {
namespace {

constexpr int kSide = 20;
constexpr int kIconSide = 12;
constexpr qreal kOuterRadius = 5;
constexpr qreal kInnerRadius = 4;

}  // namespace

QColor IconButton::tint(bool enabled, bool toggled, bool hovered) {
  using namespace AppColors;
  // A disabled button is slate400 whatever its other state, and background below gives it no fill
  // at all.
  if (!enabled) {
    return kSlate400;
  }
  if (toggled) {
    return hovered ? kBlue500 : kBlue400;
  }
  return hovered ? kSlate600 : kSlate500;
}

IconButton::Background IconButton::background(bool enabled, bool toggled, bool hovered) {
  using namespace AppColors;
  if (!enabled) {
    return {};
  }
  if (hovered) {
    // Hovered: the ring colour on the outer square and a lighter fill inside, blue when toggled;
    // e.g. toggled and hovered gives blue200 over blue50.
    return {toggled ? kBlue200 : kSlate200, toggled ? kBlue50 : kSlate50};
  }
  if (toggled) {
    // Toggled without hover: the whole square in blue50, with no inner fill.
    return {kBlue50, std::nullopt};
  }
  return {};
}

IconButton::IconButton(const QString& icon, const QString& tooltip, bool toggled, bool enabled,
                       std::function<void()> action, QWidget* parent)
    : HoverPressButton(parent),
      icon_(icon),
      tooltip_(tooltip),
      toggled_(toggled),
      action_(std::move(action)),
      tooltipView_(this, TooltipPlacement::aboveTrailing) {
  setFixedSize(kSide, kSide);
  setEnabled(enabled);
  setAccessibleName(tooltip_);
  // The check lets an empty action stand: a click then does nothing.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (action_) {
      action_();
    }
  });
}

void IconButton::setToggled(bool toggled) {
  if (toggled_ != toggled) {
    toggled_ = toggled;
    update();
  }
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Background back = background(isEnabled(), toggled_, isHovered());
  const QRectF square(0, 0, kSide, kSide);
  if (back.outer) {
    QPainterPath outer;
    outer.addRoundedRect(square, kOuterRadius, kOuterRadius);
    painter.fillPath(outer, *back.outer);
  }
  if (back.inner) {
    QPainterPath inner;
    // Inset by 1 px, so a 1 px ring of the outer colour shows around the inner fill.
    inner.addRoundedRect(square.adjusted(1, 1, -1, -1), kInnerRadius, kInnerRadius);
    painter.fillPath(inner, *back.inner);
  }
  // Drawn anew each time: the tinted copy is never cached.
  const QImage icon = Icons::tinted(icon_, QSize(kIconSide, kIconSide), devicePixelRatioF(),
                                    tint(isEnabled(), toggled_, isHovered()));
  // (20 − 12) / 2 = 4, which centres the icon in the square.
  constexpr int kOffset = (kSide - kIconSide) / 2;
  painter.drawImage(QRectF(kOffset, kOffset, kIconSide, kIconSide), icon);
}

void IconButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    // Enabling changes no hover state, so the tooltip is refreshed here as well.
    refreshTooltip();
  }
  HoverPressButton::changeEvent(event);
}

void IconButton::refreshTooltip() { tooltipView_.setShown(isEnabled() && isHovered(), tooltip_); }

}  // namespace tarvex::shell
