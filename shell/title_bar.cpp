#include "shell/title_bar.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <utility>

#include "shell/app_colors.h"
#include "shell/border_line.h"

namespace tarvex::shell {
namespace {

// The window buttons: 24 px targets side by side, as far from the bar's
// leading edge as from its top and bottom.
constexpr int kButtonSide = 24;
constexpr int kButtonInset = (TitleBar::kHeight - kButtonSide) / 2;
constexpr qreal kDiscDiameter = 16;
// Between the window buttons and the content, and after the content.
constexpr int kContentPadding = 16;
// The least room between the content and the centre.
constexpr int kCenterGap = 12;
// The menu button stands as far from the trailing edge as a 32 px button
// stands from the bar's top and bottom.
constexpr int kTrailingInset = 8;

constexpr std::array<WindowButton::Kind, 3> kButtonOrder = {
    WindowButton::Kind::close, WindowButton::Kind::minimise, WindowButton::Kind::maximise};

}  // namespace

QColor WindowButton::fill(bool hovered, bool pressed) {
  if (pressed) {
    return AppColors::kSlate300;
  }
  return hovered ? AppColors::kSlate200 : AppColors::kSlate100;
}

WindowButton::WindowButton(Kind kind, QWidget* parent) : HoverPressButton(parent), kind_(kind) {
  setFixedSize(kButtonSide, kButtonSide);
  switch (kind_) {
    case Kind::close:
      setObjectName(QStringLiteral("close"));
      setAccessibleName(QStringLiteral("Close"));
      break;
    case Kind::minimise:
      setObjectName(QStringLiteral("minimise"));
      setAccessibleName(QStringLiteral("Minimise"));
      break;
    case Kind::maximise:
      setObjectName(QStringLiteral("maximise"));
      setAccessibleName(QStringLiteral("Maximise"));
      break;
  }
}

void WindowButton::setWindowMaximised(bool maximised) {
  if (kind_ == Kind::maximise && windowMaximised_ != maximised) {
    windowMaximised_ = maximised;
    setAccessibleName(maximised ? QStringLiteral("Restore") : QStringLiteral("Maximise"));
    update();
  }
}

void WindowButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(kButtonSide / 2.0, kButtonSide / 2.0);
  const QColor disc = fill(isHovered(), isPressed());
  painter.setPen(Qt::NoPen);
  painter.setBrush(disc);
  painter.drawEllipse(centre, kDiscDiameter / 2, kDiscDiameter / 2);

  // The glyphs fill an 8 px square in the middle of the disc.
  constexpr qreal kHalf = 3.5;
  QPen pen(AppColors::kSlate600, 1.25);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  switch (kind_) {
    case Kind::close:
      painter.drawLine(centre + QPointF(-kHalf + 0.5, -kHalf + 0.5),
                       centre + QPointF(kHalf - 0.5, kHalf - 0.5));
      painter.drawLine(centre + QPointF(-kHalf + 0.5, kHalf - 0.5),
                       centre + QPointF(kHalf - 0.5, -kHalf + 0.5));
      break;
    case Kind::minimise:
      painter.drawLine(centre + QPointF(-kHalf, 0.5), centre + QPointF(kHalf, 0.5));
      break;
    case Kind::maximise:
      pen.setWidthF(1);
      painter.setPen(pen);
      if (windowMaximised_) {
        // Two overlapping windows: the front one hides the back one's corner.
        const QRectF back(centre + QPointF(-kHalf + 2, -kHalf), QSizeF(5, 5));
        const QRectF front(centre + QPointF(-kHalf, -kHalf + 2), QSizeF(5, 5));
        painter.drawRect(back);
        painter.setBrush(disc);
        painter.drawRect(front);
      } else {
        painter.drawRect(QRectF(centre - QPointF(kHalf, kHalf), QSizeF(2 * kHalf, 2 * kHalf)));
      }
      break;
  }
}

int TitleBar::contentWidthFor(int barWidth, int centerWidth, int trafficLightsEnd, bool centerShown,
                              int trailingReserve) {
  const qreal leading = trafficLightsEnd + kContentPadding;
  qreal room = qreal(barWidth - trailingReserve) - leading - kContentPadding;
  if (centerShown) {
    room = std::min(room, (barWidth - centerWidth) * 0.5 - kCenterGap - leading);
  }
  return room > 0 ? int(std::floor(room)) : 0;
}

TitleBar::TitleBar(std::unique_ptr<WindowOperations> operations, QWidget* parent)
    : QWidget(parent), operations_(std::move(operations)) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Made first, so it lies behind everything the bar holds.
  border_ = new BorderLine(this);
  for (std::size_t i = 0; i < kButtonOrder.size(); ++i) {
    auto* button = new WindowButton(kButtonOrder[i], this);
    windowButtons_[i] = button;
    connect(button, &QAbstractButton::clicked, this, [this, kind = kButtonOrder[i]] {
      switch (kind) {
        case WindowButton::Kind::close:
          operations_->close();
          break;
        case WindowButton::Kind::minimise:
          operations_->minimise();
          break;
        case WindowButton::Kind::maximise:
          operations_->toggleMaximised();
          break;
      }
    });
  }
  watchWindow();
  relayout();
}

TitleBar::~TitleBar() {
  if (watchedWindow_) {
    watchedWindow_->removeEventFilter(this);
  }
}

WindowButton* TitleBar::windowButton(WindowButton::Kind kind) const {
  for (WindowButton* button : windowButtons_) {
    if (button->kind() == kind) {
      return button;
    }
  }
  return nullptr;
}

void TitleBar::setContent(QWidget* content) { replace(content_, content); }

void TitleBar::setCenter(QWidget* center) { replace(center_, center); }

void TitleBar::setTrailing(QWidget* trailing) { replace(trailing_, trailing); }

void TitleBar::setCenterShown(bool shown) {
  if (centerShown_ != shown) {
    centerShown_ = shown;
    relayout();
  }
}

void TitleBar::replace(QPointer<QWidget>& slot, QWidget* widget) {
  if (slot == widget) {
    return;
  }
  if (slot) {
    slot->hide();
    slot->deleteLater();
  }
  slot = widget;
  if (widget != nullptr) {
    widget->setParent(this);
    widget->show();
  }
  // The centre keeps its width however narrow the bar; where it reaches the
  // window's buttons or the menu button, those stay on top and clickable.
  for (WindowButton* button : windowButtons_) button->raise();
  if (trailing_) trailing_->raise();
  relayout();
  updateGeometry();
}

bool TitleBar::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::LayoutRequest:
      // A child without a layout of ours asks for its new size, which may
      // change the bar's least width.
      relayout();
      updateGeometry();
      return true;
    case QEvent::ParentChange:
    case QEvent::Show:
      watchWindow();
      break;
    case QEvent::WindowStateChange:
      // The bar is a window of its own.
      syncWindowState();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

bool TitleBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange) {
    syncWindowState();
  }
  return QWidget::eventFilter(watched, event);
}

void TitleBar::watchWindow() {
  QWidget* top = window();
  if (top == watchedWindow_) {
    return;
  }
  if (watchedWindow_) {
    watchedWindow_->removeEventFilter(this);
  }
  watchedWindow_ = top;
  if (top != this) {
    top->installEventFilter(this);
  }
  syncWindowState();
}

void TitleBar::syncWindowState() {
  if (watchedWindow_) {
    windowButton(WindowButton::Kind::maximise)->setWindowMaximised(watchedWindow_->isMaximized());
  }
  relayout();
}

bool TitleBar::isFullScreen() const { return watchedWindow_ && watchedWindow_->isFullScreen(); }

void TitleBar::relayout() {
  const int barWidth = width();
  const bool fullScreen = isFullScreen();
  // In full screen the window has no buttons to show and the content moves to
  // the edge.
  for (std::size_t i = 0; i < windowButtons_.size(); ++i) {
    windowButtons_[i]->setVisible(!fullScreen);
    windowButtons_[i]->move(kButtonInset + int(i) * kButtonSide, kButtonInset);
  }
  trafficLightsEnd_ = fullScreen ? 0 : kButtonInset + int(windowButtons_.size()) * kButtonSide;

  const auto heightFor = [](const QWidget* widget) {
    return std::clamp(widget->sizeHint().height(), 0, kHeight);
  };

  int trailingReserve = 0;
  if (trailing_ && !trailing_->isHidden()) {
    const int w = std::max(trailing_->sizeHint().width(), 0);
    const int h = heightFor(trailing_);
    trailing_->setGeometry(barWidth - kTrailingInset - w, (kHeight - h) / 2, w, h);
    trailingReserve = w + kTrailingInset;
  }

  int centerWidth = 0;
  if (center_) {
    centerWidth = std::max(center_->sizeHint().width(), 0);
    const int h = heightFor(center_);
    center_->setGeometry(int(std::floor((barWidth - centerWidth) * 0.5)), (kHeight - h) / 2,
                         centerWidth, h);
  }

  contentWidth_ =
      contentWidthFor(barWidth, centerWidth, trafficLightsEnd_, centerShown_, trailingReserve);
  if (content_) {
    const bool expands = content_->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
    const int w =
        expands ? contentWidth_ : std::clamp(content_->sizeHint().width(), 0, contentWidth_);
    const int h = content_->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag
                      ? kHeight
                      : heightFor(content_);
    content_->setGeometry(trafficLightsEnd_ + kContentPadding, (kHeight - h) / 2, w, h);
  }
  border_->setGeometry(0, kHeight - 1, barWidth, 1);
}

QSize TitleBar::minimumSizeHint() const {
  // Counted with the window's buttons and the centre whether they are shown
  // or not, so that the least width stays the same in every state.
  const int leading = kButtonInset + int(windowButtons_.size()) * kButtonSide + kContentPadding +
                      kLeastContentWidth;
  const int trailing =
      trailing_ && !trailing_->isHidden() ? trailing_->sizeHint().width() + kTrailingInset : 0;
  int width = leading + kContentPadding + trailing;
  if (center_) {
    const int side = std::max(leading, trailing) + kCenterGap;
    width = std::max(width, center_->sizeHint().width() + 2 * side);
  }
  return {width, kHeight};
}

void TitleBar::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Qt::white); }

void TitleBar::resizeEvent(QResizeEvent* event) {
  relayout();
  QWidget::resizeEvent(event);
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
  // A full-screen window stays where it is.
  if (event->button() != Qt::LeftButton || isFullScreen()) {
    event->ignore();
    return;
  }
  press_ = Press{event->globalPosition().toPoint(), operations_->position()};
  event->accept();
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
  if (!press_ || !(event->buttons() & Qt::LeftButton)) {
    event->ignore();
    return;
  }
  event->accept();
  const QPoint at = event->globalPosition().toPoint();
  // The point pressed stays under the pointer: the window goes where the
  // pointer has gone since the press, the drag distance included.
  const QPoint target = press_->windowOrigin + (at - press_->origin);
  if (!press_->moving) {
    // Not on the press itself: a press that stays put may be the first half
    // of a double click.
    if ((at - press_->origin).manhattanLength() < QApplication::startDragDistance()) {
      return;
    }
    press_->moving = true;
    // The window catches up first, so that the window system, which keeps
    // the window where it is under the pointer, starts from the point pressed.
    operations_->moveTo(target);
    if (operations_->startSystemMove()) {
      // The window system has the pointer now; no release may reach us.
      press_.reset();
    }
    return;
  }
  operations_->moveTo(target);
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  press_.reset();
  event->accept();
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || isFullScreen()) {
    event->ignore();
    return;
  }
  event->accept();
  // The second press of a double click moves nothing; a third press is a
  // press like any other.
  press_.reset();
  switch (operations_->doubleClickAction()) {
    case DoubleClickAction::maximise:
      operations_->toggleMaximised();
      break;
    case DoubleClickAction::minimise:
      operations_->minimise();
      break;
    case DoubleClickAction::none:
      break;
  }
}

}  // namespace tarvex::shell
