/*
 * Replaces a scroll area's bars with overlay strips, each drawing a rounded knob whose length and
 * place follow the hidden scroll bar of its own axis. wrap builds the container and its
 * indicators. Each indicator listens to both scroll bars, so a movement on either axis calls
 * contentMoved, which raises the opacity to 1 and restarts the single-shot fade_ timer; when that
 * timer fires, the opacity animates back to 0. Painting runs currentSpan, then span, then knob, so
 * the static helpers carry all the geometry and can be checked on their own. Resizes of the
 * container, caught by an event filter, re-place each strip along its edge.
 */
#include "shell/scroll_indicator.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <algorithm>

#include "shell/app_colors.h"

namespace tarvex::shell {
namespace {

constexpr int kStrip = 12;      // thickness of the indicator's strip
constexpr int kInset = 10;      // distance from the container's ends
constexpr qreal kKnob = 8;      // thickness of the knob
constexpr qreal kMargin = 2;    // from the strip's long edges to the knob
constexpr qreal kMinimum = 24;  // shortest knob

}  // namespace

QWidget* ScrollIndicator::wrap(QAbstractScrollArea* area, bool horizontal) {
  return wrap(area, horizontal, Timing{});
}

QWidget* ScrollIndicator::wrap(QAbstractScrollArea* area, bool horizontal, Timing timing) {
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* container = new QWidget;
  auto* layout = new QGridLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(area, 0, 0);
  // Made after the area, so drawn over it.
  new ScrollIndicator(area, true, timing, container);
  if (horizontal) {
    // The indicators are children of the container and are freed with it; no pointer to them is
    // returned.
    new ScrollIndicator(area, false, timing, container);
  }
  return container;
}

std::optional<ScrollIndicator::Span> ScrollIndicator::span(double visible, double total,
                                                           double origin) {
  // The negated test also returns nothing when an argument is NaN, and requiring visible < total
  // keeps total - visible above zero for the division below. For example, visible 100, total 400
  // and origin 150 give proportion 0.25 and offset 150/300 = 0.5.
  if (!(visible < total && total > 0)) {
    return std::nullopt;
  }
  return Span{visible / total, origin / (total - visible)};
}

std::optional<QRectF> ScrollIndicator::knob(std::optional<Span> span, QSizeF size, bool vertical) {
  if (!span) {
    return std::nullopt;
  }
  const qreal extent = vertical ? size.height() : size.width();
  // In a strip 180 long, proportion 0.02 gives 3.6, which is raised to kMinimum 24, leaving a
  // travel of 156.
  const qreal length = std::max(extent * span->proportion, kMinimum);
  const qreal travel = extent - length;
  qreal position = travel * span->offset;
  // Clamping pins an overscrolled knob to its end: offset -0.3 gives 0, and offset 1.4 gives the
  // full travel.
  if (span->offset <= 0) {
    position = 0;
  } else if (span->offset > 1) {
    position = travel;
  }
  // Across the strip the knob sits kMargin in from the edge, so a 12-wide strip leaves 2 on each
  // side of the 8-thick knob.
  return vertical ? QRectF(kMargin, position, kKnob, length)
                  : QRectF(position, kMargin, length, kKnob);
}

ScrollIndicator::ScrollIndicator(QAbstractScrollArea* area, bool vertical, Timing timing,
                                 QWidget* container)
    : QWidget(container),
      scrollView_(area),
      vertical_(vertical),
      timing_(timing),
      animation_(new QPropertyAnimation(this, "opacity", this)) {
  // Mouse events pass through to the area beneath, and no background is filled, so only the knob
  // covers the content.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  fade_.setSingleShot(true);
  fade_.setTimerType(Qt::PreciseTimer);
  fade_.setInterval(timing_.fadeDelay);
  connect(&fade_, &QTimer::timeout, this, [this] { animateTo(0); });
  // A zero duration makes animateTo set the opacity at once instead of animating it.
  animation_->setDuration(static_cast<int>(timing_.animation.count()));
  // Every movement of the content, on either axis, shows the indicator; a
  // change of the content's or the view's size alone only redraws it.
  for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
    connect(bar, &QScrollBar::valueChanged, this, &ScrollIndicator::contentMoved);
    connect(bar, &QScrollBar::rangeChanged, this, qOverload<>(&QWidget::update));
  }
  // The container is this widget's parent; eventFilter watches it for resizes and calls place.
  container->installEventFilter(this);
  // The first placement happens here because the filter only sees later resizes; raise keeps the
  // strip above the area.
  place();
  raise();
  show();
}

void ScrollIndicator::setOpacity(qreal opacity) {
  opacity_ = opacity;
  update();
}

std::optional<std::chrono::milliseconds> ScrollIndicator::pendingFade() const {
  if (!fade_.isActive()) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(fade_.remainingTime());
}

std::optional<ScrollIndicator::Span> ScrollIndicator::currentSpan() const {
  // The QPointer becomes null once the area is destroyed, and the knob then stops being drawn.
  if (!scrollView_) {
    return std::nullopt;
  }
  // In the scroll bar's own units (pixels, or lines for a text view): the
  // page is the visible part, the range plus the page the whole content.
  const QScrollBar* bar =
      vertical_ ? scrollView_->verticalScrollBar() : scrollView_->horizontalScrollBar();
  const double visible = bar->pageStep();
  // For example, a 200-pixel page over a range of 0 to 8800 gives a total of 9000, and a value of
  // 4400 gives an offset of 4400/8800 = 0.5.
  const double total = double(bar->maximum()) - bar->minimum() + bar->pageStep();
  return span(visible, total, double(bar->value()) - bar->minimum());
}

void ScrollIndicator::paintEvent(QPaintEvent*) {
  const auto rect = knob(currentSpan(), size(), vertical_);
  // Nothing is painted when there is no knob or while the indicator is fully faded.
  if (!rect || opacity_ <= 0) {
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  QPainterPath path;
  // A radius of half the thickness rounds the knob's short ends into semicircles.
  path.addRoundedRect(*rect, kKnob / 2, kKnob / 2);
  painter.fillPath(path, AppColors::kSlate300);
}

bool ScrollIndicator::eventFilter(QObject* watched, QEvent* event) {
  // Only the parent's resizes matter here, and the event is not consumed: the base class's answer
  // is returned.
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

void ScrollIndicator::place() {
  const QRect area = parentWidget()->rect();
  if (vertical_) {
    // right() + 1 is the width, so the strip ends flush with the trailing edge; in a 300 × 200
    // container this gives (288, 10, 12, 180). std::max keeps the length from going negative in
    // very short containers.
    setGeometry(area.right() + 1 - kStrip, kInset, kStrip, std::max(0, area.height() - 2 * kInset));
  } else {
    // In a 300 × 200 container this gives (10, 188, 280, 12).
    setGeometry(kInset, area.bottom() + 1 - kStrip, std::max(0, area.width() - 2 * kInset), kStrip);
  }
}

void ScrollIndicator::contentMoved() {
  update();
  // Restarting the single-shot timer on each movement moves the fade to a full fadeDelay after the
  // latest movement.
  animateTo(1);
  fade_.start();
}

void ScrollIndicator::animateTo(qreal opacity) {
  // Stopping first lets a new target interrupt a fade already running, and starting from the
  // current opacity_ avoids a jump.
  animation_->stop();
  if (animation_->duration() == 0) {
    setOpacity(opacity);
    return;
  }
  animation_->setStartValue(opacity_);
  animation_->setEndValue(opacity);
  animation_->start();
}

}  // namespace tarvex::shell
