// Thin, rounded, fading scroll indicators laid over a scroll area in place of
// its scroll bars: they appear while the content moves and fade out a while
// after the last movement. They take no mouse events, so clicks and the wheel
// reach the content beneath. Main thread only.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <optional>

class QAbstractScrollArea;
class QPropertyAnimation;
class QScrollBar;

namespace tarvex::shell {

class ScrollIndicator final : public QWidget {
  Q_OBJECT
  Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)

 public:
  struct Timing {
    std::chrono::milliseconds fadeDelay{1200};  // after the last movement
    std::chrono::milliseconds animation{250};   // of each change of opacity
  };

  // The knob's length as a share of the strip, and its position from 0 (at
  // the start) to 1 (at the end); outside 0...1 while overscrolled.
  struct Span {
    double proportion;
    double offset;
    bool operator==(const Span&) const = default;
  };

  // Turns off `area`'s scroll bars and gives the container to install in its
  // place: `area` fills it, with a vertical indicator at the trailing edge
  // and, when `horizontal`, one at the bottom edge. The area keeps working as
  // before; its scroll bars, hidden, still hold the ranges.
  static QWidget* wrap(QAbstractScrollArea* area, bool horizontal);
  // As above, with other times (for tests).
  static QWidget* wrap(QAbstractScrollArea* area, bool horizontal, Timing timing);

  // The span of a view `visible` long onto content `total` long, scrolled to
  // `origin`: nothing when the content fits or is empty.
  static std::optional<Span> span(double visible, double total, double origin);

  // The knob in a strip of `size`: at least 24 px long, 8 px thick, 2 px off
  // the strip's long edges, pinned to the end it has overscrolled past.
  static std::optional<QRectF> knob(std::optional<Span> span, QSizeF size, bool vertical);

  bool isVertical() const { return vertical_; }
  qreal opacity() const { return opacity_; }
  void setOpacity(qreal opacity);
  // The time left before the indicator fades, while a fade is pending.
  std::optional<std::chrono::milliseconds> pendingFade() const;
  // The span of the area's content now.
  std::optional<Span> currentSpan() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ScrollIndicator(QAbstractScrollArea* area, bool vertical, Timing timing, QWidget* container);

  void place();
  void contentMoved();
  void animateTo(qreal opacity);

  QPointer<QAbstractScrollArea> scrollView_;
  bool vertical_;
  Timing timing_;
  qreal opacity_ = 0;
  QTimer fade_;
  QPropertyAnimation* animation_;
};

}  // namespace tarvex::shell
