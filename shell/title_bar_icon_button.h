// The title bar's buttons: HoverPressButton, the state they draw from, and
// TitleBarIconButton, a 32 × 32 px button with a 16 px icon, a slate100 ring
// and a tooltip hanging 4 px below it while hovered, with the four buttons
// made from it (reload, cancel query, previous and next page). The owner
// enables or disables a button; a disabled one takes no clicks but still
// shows its tooltip. Main thread only.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <functional>
#include <optional>

#include "shell/tooltip_view.h"

namespace tarvex::shell {

// A plain button that keeps its own hover and press state, for drawing: hover
// from the pointer's entering and leaving (disabled buttons get those too),
// press from a left press until its release, kept while the pointer is
// dragged off the button. Takes no keyboard focus.
class HoverPressButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit HoverPressButton(QWidget* parent = nullptr);

  bool isHovered() const { return hovered_; }
  bool isPressed() const { return pressed_; }

 protected:
  // Called after the hover state changed.
  virtual void hoverChanged() {}

  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void setHovered(bool hovered);
  void setPressed(bool pressed);

  bool hovered_ = false;
  bool pressed_ = false;
};

class TitleBarIconButton : public HoverPressButton {
  Q_OBJECT
 public:
  // The icon's colour in a state.
  static QColor tint(bool enabled);
  // The fill behind the icon in a state, or nothing (clear); pressed wins over
  // hovered, and a disabled button has none.
  static std::optional<QColor> fill(bool enabled, bool hovered, bool pressed);

  // `icon` is one of Icons::names; `action` runs on each click.
  TitleBarIconButton(const QString& icon, const QString& tooltip, std::function<void()> action,
                     QWidget* parent = nullptr);

  QString icon() const { return icon_; }
  QString tooltip() const { return tooltip_; }

  QSize sizeHint() const override { return {32, 32}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hoverChanged() override;

 private:
  QString icon_;
  QString tooltip_;
  std::function<void()> action_;
  HoverTooltip tooltipView_;
};

// "Reload": runs the open query again.
class ReloadButton : public TitleBarIconButton {
  Q_OBJECT
 public:
  explicit ReloadButton(std::function<void()> action, QWidget* parent = nullptr);
};

// "Cancel query": stops the running query.
class CancelQueryButton : public TitleBarIconButton {
  Q_OBJECT
 public:
  explicit CancelQueryButton(std::function<void()> action, QWidget* parent = nullptr);
};

// "Previous": the page before.
class PreviousPageButton : public TitleBarIconButton {
  Q_OBJECT
 public:
  explicit PreviousPageButton(std::function<void()> action, QWidget* parent = nullptr);
};

// "Next": the page after.
class NextPageButton : public TitleBarIconButton {
  Q_OBJECT
 public:
  explicit NextPageButton(std::function<void()> action, QWidget* parent = nullptr);
};

}  // namespace tarvex::shell
