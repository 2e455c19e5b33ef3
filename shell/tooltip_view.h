// The shell's own tooltips: the small dark label (TooltipView), the one
// overlay layer per window that they are shown on, and HoverTooltip, which a
// button uses to show its label beside it while hovered. Qt's tooltips are not
// used. Main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace tarvex::shell {

// The dark label: 10 px medium text in slate50 on a slate900 rounded
// rectangle, always at its ideal size, so the text never wraps or truncates.
class TooltipView : public QWidget {
  Q_OBJECT
 public:
  explicit TooltipView(const QString& text, QWidget* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

// A transparent layer over a window's whole content, above every other child,
// that takes no mouse events: the tooltips are its children, so they are drawn
// over everything and never clip to their button's parent.
class OverlayLayer : public QWidget {
  Q_OBJECT
 public:
  // The layer of `widget`'s window, made on first use.
  static OverlayLayer* of(QWidget* widget);

  // Brings the layer back over the window's other children and to its size.
  void cover();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit OverlayLayer(QWidget* window);
};

// Where a tooltip stands beside its button, 4 px off the button's edge.
enum class TooltipPlacement {
  aboveCentred,   // centred horizontally, bottom edge 4 px above the top
  aboveTrailing,  // trailing edges aligned, bottom edge 4 px above the top
  belowCentred,   // centred horizontally, top edge 4 px below the bottom
};

// A tooltip that a button shows and hides at once with its hover state. The
// label lives on the button's overlay layer and goes with this object; while
// shown it keeps its place beside the button when a layout moves the button
// or a widget the button lies in (which brings no hover event).
class HoverTooltip {
 public:
  HoverTooltip(QWidget* anchor, TooltipPlacement placement)
      : anchor_(anchor), placement_(placement) {}
  ~HoverTooltip();
  HoverTooltip(const HoverTooltip&) = delete;
  HoverTooltip& operator=(const HoverTooltip&) = delete;

  // Shows the label with `text` beside the anchor, or hides it.
  void setShown(bool shown, const QString& text);

  // The label's top-left corner for a label of `size` beside `anchor` (both in
  // the same coordinates).
  static QPoint place(TooltipPlacement placement, QRect anchor, QSize size, bool rightToLeft);

 private:
  // Puts the shown label beside the anchor where it is now.
  void follow();

  QWidget* anchor_;
  TooltipPlacement placement_;
  QPointer<TooltipView> view_;
};

}  // namespace tarvex::shell
