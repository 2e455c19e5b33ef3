/*
 * Builds and paints the title bar's icon buttons: each is a fixed 32 px square whose click runs
 * the stored action. It draws an optional rounded fill, a slate100 ring and a 16 px icon tinted by
 * state, centred in the square. The colour rules (tint, fill) and the frame painter are static, so
 * they need no widget, and paintFrame takes the side as an argument. Hover changes alone drive the
 * tooltip. The four named buttons differ only in icon name and tooltip text.
 */
#include "shell/title_bar_icon_button.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <utility>

#include "shell/app_colors.h"
#include "shell/icons.h"

namespace tarvex::shell {
namespace {

constexpr int kSide = 32;
constexpr int kIconSide = 16;
constexpr qreal kCornerRadius = 3;

}  // namespace

QColor TitleBarIconButton::tint(bool enabled) {
  return enabled ? AppColors::kSlate700 : AppColors::kSlate300;
}

// The order of checks matters: disabled comes first, so a disabled button stays clear even while
// pressed. Pressed is checked before hovered, so a press over the button shows slate100, not
// slate50.
std::optional<QColor> TitleBarIconButton::fill(bool enabled, bool hovered, bool pressed) {
  if (!enabled) {
    return std::nullopt;
  }
  if (pressed) {
    return AppColors::kSlate100;
  }
  if (hovered) {
    return AppColors::kSlate50;
  }
  return std::nullopt;
}

TitleBarIconButton::TitleBarIconButton(const QString& icon, const QString& tooltip,
                                       std::function<void()> action, QWidget* parent)
    : HoverPressButton(parent),
      icon_(icon),
      tooltip_(tooltip),
      action_(std::move(action)),
      tooltipView_(this, TooltipPlacement::belowCentred) {
  setFixedSize(kSide, kSide);
  setAccessibleName(tooltip_);
  // A click on the button, even a disabled one, never moves or maximises the
  // window behind it.
  setAttribute(Qt::WA_NoMousePropagation);
  // The action may be empty (a button built from {} has none), so it is tested before the call
  // rather than invoked blindly.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (action_) {
      action_();
    }
  });
}

void TitleBarIconButton::paintFrame(QPainter& painter, int side, bool enabled, bool hovered,
                                    bool pressed) {
  const QRectF square(0, 0, side, side);
  // When fill gives nothing, nothing is filled and whatever lies behind the button shows inside
  // the ring.
  if (const std::optional<QColor> back = fill(enabled, hovered, pressed)) {
    QPainterPath path;
    path.addRoundedRect(square, kCornerRadius, kCornerRadius);
    painter.fillPath(path, *back);
  }
  // The ring lies inside the square: a 1 px pen on the rectangle inset by half
  // a pixel.
  painter.setPen(QPen(AppColors::kSlate100, 1));
  painter.setBrush(Qt::NoBrush);
  // The radius shrinks by the same half pixel as the inset, so the ring's curve sits on the fill's
  // outer curve; for side 32 the ring's rectangle runs 0.5 to 31.5 with radius 2.5.
  painter.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5,
                          kCornerRadius - 0.5);
}

void TitleBarIconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintFrame(painter, kSide, isEnabled(), isHovered(), isPressed());
  const QImage image =
      Icons::tinted(icon_, QSize(kIconSide, kIconSide), devicePixelRatioF(), tint(isEnabled()));
  // (32 − 16) / 2 = 8, so the icon covers pixels 8 to 23 on each axis.
  constexpr int kOffset = (kSide - kIconSide) / 2;
  painter.drawImage(QRectF(kOffset, kOffset, kIconSide, kIconSide), image);
}

void TitleBarIconButton::hoverChanged() {
  // Hover alone decides: a disabled button tells what it would do too.
  tooltipView_.setShown(isHovered(), tooltip_);
}

ReloadButton::ReloadButton(std::function<void()> action, QWidget* parent)
    : TitleBarIconButton(QStringLiteral("arrow-clockwise"), QStringLiteral("Reload"),
                         std::move(action), parent) {}

CancelQueryButton::CancelQueryButton(std::function<void()> action, QWidget* parent)
    : TitleBarIconButton(QStringLiteral("x"), QStringLiteral("Cancel query"), std::move(action),
                         parent) {}

PreviousPageButton::PreviousPageButton(std::function<void()> action, QWidget* parent)
    : TitleBarIconButton(QStringLiteral("caret-left"), QStringLiteral("Previous"),
                         std::move(action), parent) {}

NextPageButton::NextPageButton(std::function<void()> action, QWidget* parent)
    : TitleBarIconButton(QStringLiteral("caret-right"), QStringLiteral("Next"), std::move(action),
                         parent) {}

}  // namespace tarvex::shell
