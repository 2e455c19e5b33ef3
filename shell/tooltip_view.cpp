/*
 * Draws the shell's dark tooltip labels on a single overlay layer per window and keeps each one
 * beside the button it belongs to. HoverTooltip::setShown finds or makes the window's OverlayLayer
 * and, when needed, builds a TooltipView on it with an AnchorWatch child. That watch calls
 * follow() whenever the anchor, or any widget it lies in below the window, moves, resizes or
 * changes parent. follow() maps the anchor's rectangle into window coordinates and asks place()
 * for the label's corner. The layer filters its window's events so it keeps the window's size and
 * stays above later children.
 */
#include "shell/tooltip_view.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <utility>
#include <vector>

#include "shell/app_colors.h"
#include "shell/look.h"

namespace tarvex::shell {
namespace {

constexpr int kTooltipFontSize = 10;
constexpr int kHorizontalPadding = 6;
constexpr int kVerticalPadding = 3;
constexpr int kCornerRadius = 4;
// Space between the button's edge and the label, used by every placement in place().
constexpr int kGap = 4;

// Watches a button and every widget it lies in, up to its window, and calls
// `moved` when one of them moves or changes size: a layout that moves them
// tells nothing else. A child of the label, so it goes with it.
class AnchorWatch final : public QObject {
 public:
  AnchorWatch(QWidget* anchor, std::function<void()> moved, QObject* parent)
      : QObject(parent), anchor_(anchor), moved_(std::move(moved)) {
    watch();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
        moved_();
        break;
      case QEvent::ParentChange:
        // Another chain of widgets now carries the button.
        watch();
        moved_();
        break;
      default:
        break;
    }
    // The base filter returns false, so the watched widget still gets every event.
    return QObject::eventFilter(watched, event);
  }

 private:
  void watch() {
    // std::exchange empties the list before the new chain is watched, so a second call after a
    // ParentChange drops the filters on the old chain. QPointer turns any widget already destroyed
    // into null, and null entries are skipped.
    for (QWidget* widget : std::exchange(watched_, {})) {
      if (widget) widget->removeEventFilter(this);
    }
    // The anchor itself is watched, but not the window, because moving the window leaves the
    // anchor's window coordinates unchanged. An anchor that is itself a window watches nothing.
    for (QWidget* widget = anchor_; widget != nullptr && !widget->isWindow();
         widget = widget->parentWidget()) {
      widget->installEventFilter(this);
      watched_.push_back(widget);
    }
  }

  QPointer<QWidget> anchor_;
  std::function<void()> moved_;
  std::vector<QPointer<QWidget>> watched_;
};

}  // namespace

TooltipView::TooltipView(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setFont(systemFont(kTooltipFontSize, QFont::Medium));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The overlay has no layout to size its children, so the label sets its own size here and again
  // in setText.
  resize(sizeHint());
}

void TooltipView::setText(const QString& text) {
  if (text == text_) {
    return;
  }
  text_ = text;
  // updateGeometry informs any layout, and the resize applies the new size directly.
  updateGeometry();
  resize(sizeHint());
  update();
}

QSize TooltipView::sizeHint() const {
  const QFontMetrics metrics(font());
  // For example, text 40 px wide in a 14 px font gives a 52 × 20 label.
  return {metrics.horizontalAdvance(text_) + 2 * kHorizontalPadding,
          metrics.height() + 2 * kVerticalPadding};
}

void TooltipView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath background;
  background.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  painter.fillPath(background, AppColors::kSlate900);
  painter.setPen(AppColors::kSlate50);
  // Not clipped to the line's box: an underscore reaches below the font's
  // descent, into the padding.
  painter.drawText(
      rect().adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding),
      Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, text_);
}

OverlayLayer::OverlayLayer(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("overlay"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  // Filtering the window lets cover() run again when the window resizes or gains a child.
  window->installEventFilter(this);
  cover();
  show();
}

OverlayLayer* OverlayLayer::of(QWidget* widget) {
  QWidget* window = widget->window();
  // Only direct children are searched, so a layer is found only when it is this window's own.
  if (auto* layer = window->findChild<OverlayLayer*>(QString(), Qt::FindDirectChildrenOnly)) {
    return layer;
  }
  return new OverlayLayer(window);
}

void OverlayLayer::cover() {
  setGeometry(parentWidget()->rect());
  // raise() puts the layer back on top of its siblings, because a child added later stacks above
  // it.
  raise();
}

bool OverlayLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() &&
      (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
    cover();
  }
  return QWidget::eventFilter(watched, event);
}

// data() is null once the view is gone, and deleting null does nothing. The view's AnchorWatch
// child is deleted along with it.
HoverTooltip::~HoverTooltip() { delete view_.data(); }

QPoint HoverTooltip::place(TooltipPlacement placement, QRect anchor, QSize size, bool rightToLeft) {
  // For example, an anchor at x 100 that is 24 wide, with a label 60 wide, gives 100 + (24 − 60) /
  // 2 = 82.
  const int centredX = anchor.x() + (anchor.width() - size.width()) / 2;
  switch (placement) {
    case TooltipPlacement::aboveCentred:
      return {centredX, anchor.top() - kGap - size.height()};
    case TooltipPlacement::aboveTrailing:
      // In right-to-left layouts the trailing edge is the left one, so the left edges are aligned.
      // Otherwise the right edges are aligned: with the same numbers, 100 + 24 − 60 = 64.
      return {rightToLeft ? anchor.left() : anchor.x() + anchor.width() - size.width(),
              anchor.top() - kGap - size.height()};
    case TooltipPlacement::belowCentred:
      return {centredX, anchor.y() + anchor.height() + kGap};
  }
  return {};
}

void HoverTooltip::setShown(bool shown, const QString& text) {
  if (!shown) {
    if (view_) {
      view_->hide();
    }
    return;
  }
  OverlayLayer* layer = OverlayLayer::of(anchor_);
  // A view on another window's layer means the anchor has changed windows, so the old view is
  // deleted and a new one is made on this layer.
  if (!view_ || view_->parentWidget() != layer) {
    delete view_.data();
    view_ = new TooltipView(text, layer);
    // The watch is a child of the view and is deleted with it in ~HoverTooltip, so the captured
    // this never outlives its object.
    new AnchorWatch(
        anchor_, [this] { follow(); }, view_);
  }
  view_->setText(text);
  layer->cover();
  view_->show();
  // This call must come after show(), because follow() returns early while the view is hidden.
  follow();
  // Raising the view puts this label above any other label on the same layer.
  view_->raise();
}

void HoverTooltip::follow() {
  if (!view_ || view_->isHidden()) {
    return;
  }
  // The view's parent is the layer, and the layer's parent is the window.
  const QWidget* window = view_->parentWidget()->parentWidget();
  if (anchor_->window() != window) {
    // Taken to another window, away from the pointer that hovered it.
    view_->hide();
    return;
  }
  // The layer covers the window from its origin, so window coordinates are also the label's parent
  // coordinates.
  const QRect anchor(anchor_->mapTo(window, QPoint(0, 0)), anchor_->size());
  view_->move(place(placement_, anchor, view_->size(), anchor_->isRightToLeft()));
}

}  // namespace tarvex::shell
