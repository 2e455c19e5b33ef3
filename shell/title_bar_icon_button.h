// The title bar's buttons: TitleBarIconButton, a 32 × 32 px button with a 16 px icon, a slate100
// ring and a tooltip hanging 4 px below it while hovered, with the four buttons made from it
// (reload, cancel query, previous and next page). The owner enables or disables a button; a
// disabled one takes no clicks but still shows its tooltip. Main thread only.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <functional>
#include <optional>

#include "shell/hover_press_button.h"
#include "shell/tooltip_view.h"

class QPainter;

namespace tarvex::shell {

class TitleBarIconButton : public HoverPressButton {
  Q_OBJECT
 public:
  // The icon's colour in a state.
  static QColor tint(bool enabled);
  // The fill behind the icon in a state, or nothing (clear); pressed wins over
  // hovered, and a disabled button has none.
  static std::optional<QColor> fill(bool enabled, bool hovered, bool pressed);
  // Paints the square behind the icon of a button of side `side` in a state:
  // its fill and its slate100 ring. `painter` antialiases.
  static void paintFrame(QPainter& painter, int side, bool enabled, bool hovered, bool pressed);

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
