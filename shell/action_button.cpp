/*
 * Draws a fixed-size text button as two nested rounded rectangles, a ring and a fill. Their
 * colours come from colors() on each paint, using the tint and the enabled, hover and press state
 * that HoverPressButton tracks. A click runs the owner's action, and each hover change shows or
 * hides the tooltip above the button.
 */
#include "shell/action_button.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <utility>

#include "shell/app_colors.h"
#include "shell/look.h"

namespace tarvex::shell {
namespace {

constexpr int kFontSize = 12;
constexpr int kHorizontalPadding = 8;
constexpr int kVerticalPadding = 4;
// The ring's thickness: sizeHint adds it on each side, and paintEvent insets the fill by it.
constexpr int kRing = 1;
constexpr qreal kFillRadius = 4;
// One more than kFillRadius, matching the 1 px inset, so the ring stays an even width around the
// fill's rounded corners.
constexpr qreal kRingRadius = 5;

}  // namespace

ActionButton::Colors ActionButton::colors(Tint tint, bool enabled, bool hovered, bool pressed) {
  using namespace AppColors;
  const bool blue = tint == Tint::blue;
  if (!enabled) {
    return {blue ? kBlue700 : kSlate600, blue ? kBlue200 : kSlate100, blue ? kBlue25 : kSlate25};
  }
  QColor fill = blue ? kBlue50 : kSlate50;
  // Press is checked before hover, so a button that is both hovered and pressed takes the darker
  // 200 fill, not 100.
  if (pressed) {
    fill = blue ? kBlue200 : kSlate200;
  } else if (hovered) {
    fill = blue ? kBlue100 : kSlate100;
  }
  return {blue ? kBlue800 : kSlate700, blue ? kBlue300 : kSlate200, fill};
}

ActionButton::ActionButton(const QString& title, Tint tint, std::optional<QString> tooltip,
                           std::function<void()> action, QWidget* parent)
    : HoverPressButton(parent),
      title_(title),
      tint_(tint),
      tooltip_(std::move(tooltip)),
      action_(std::move(action)),
      tooltipView_(this, TooltipPlacement::aboveCentred) {
  setFont(systemFont(kFontSize));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(title_);
  // The action is tested on each click, so a button built with an empty action is a clickable
  // no-op.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (action_) {
      action_();
    }
  });
}

QSize ActionButton::sizeHint() const {
  // Width is the title's advance plus padding and ring on each side: a 60 px title gives 60 + 2 ×
  // (8 + 1) = 78 px. Height is the font height plus 2 × (4 + 1) = 10 px.
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(title_) + 2 * (kHorizontalPadding + kRing),
          metrics.height() + 2 * (kVerticalPadding + kRing)};
}

void ActionButton::paintEvent(QPaintEvent*) {
  const Colors c = colors(tint_, isEnabled(), isHovered(), isPressed());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath ring;
  // The ring is painted as the whole rounded rect and then covered by the fill inset by kRing, so
  // only a 1 px border of ring colour shows.
  ring.addRoundedRect(QRectF(rect()), kRingRadius, kRingRadius);
  painter.fillPath(ring, c.ring);
  const QRectF inner = QRectF(rect()).adjusted(kRing, kRing, -kRing, -kRing);
  QPainterPath fill;
  fill.addRoundedRect(inner, kFillRadius, kFillRadius);
  painter.fillPath(fill, c.fill);
  painter.setPen(c.text);
  // The text rect is the fill less the padding, the same room sizeHint reserved, so at the hinted
  // size the title fits centred on one line.
  painter.drawText(
      inner.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding),
      Qt::AlignCenter | Qt::TextSingleLine, title_);
}

void ActionButton::hoverChanged() {
  // With no tooltip the view is told to hide, even while the button is hovered.
  tooltipView_.setShown(isHovered() && tooltip_.has_value(), tooltip_.value_or(QString()));
}

}  // namespace tarvex::shell
