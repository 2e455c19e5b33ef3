// The window's own title bar: a white 48 px band across the top of a
// frameless window with the window's three buttons (close, minimise,
// maximise) at its leading edge, a content widget after them (the breadcrumb
// trail or a plain title), an optional centre widget centred in the bar, and
// a trailing slot for the window's menu button. A press on an empty part of
// the bar moves the window once the pointer travels past the drag distance; a
// double click on it does what the desktop's settings say. Main thread only.
#pragma once

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include "shell/title_bar_icon_button.h"
#include "shell/window_operations.h"

namespace tarvex::shell {

class BorderLine;

// One of the three window buttons: a 24 × 24 px target drawing a 16 px slate
// disc with its glyph.
class WindowButton : public HoverPressButton {
  Q_OBJECT
 public:
  enum class Kind { close, minimise, maximise };

  static QColor fill(bool hovered, bool pressed);

  explicit WindowButton(Kind kind, QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  // The maximise button shows the restore glyph while the window is maximised.
  void setWindowMaximised(bool maximised);

  QSize sizeHint() const override { return {24, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kind kind_;
  bool windowMaximised_ = false;
};

class TitleBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 48;

  // The widest the content may be: with the centre shown it ends at least 12
  // px before the centre's leading edge, otherwise at least 16 px before the
  // trailing slot (`trailingReserve` px at the trailing edge, 0 without one);
  // never below 0.
  static int contentWidthFor(int barWidth, int centerWidth, int trafficLightsEnd, bool centerShown,
                             int trailingReserve);

  explicit TitleBar(std::unique_ptr<WindowOperations> operations, QWidget* parent = nullptr);
  ~TitleBar() override;
  Q_DISABLE_COPY_MOVE(TitleBar)

  // The widgets of the bar; the bar takes each one over and deletes the one it
  // replaces (later, so a widget may replace itself from its own handler).
  // The content gets at most contentWidth() px (all of it when it expands
  // horizontally); the centre always keeps its own width. Null removes one.
  void setContent(QWidget* content);
  void setCenter(QWidget* center);
  // False lets the content run under the centre, which is still drawn.
  void setCenterShown(bool shown);
  // The window's menu button, which the application puts at the trailing end.
  void setTrailing(QWidget* trailing);

  QWidget* content() const { return content_; }
  QWidget* center() const { return center_; }
  QWidget* trailing() const { return trailing_; }
  bool isCenterShown() const { return centerShown_; }
  WindowButton* windowButton(WindowButton::Kind kind) const;

  // Where the maximise button ends (0 in full screen, where the buttons are
  // hidden), and the content's current room.
  int trafficLightsEnd() const { return trafficLightsEnd_; }
  int contentWidth() const { return contentWidth_; }

  QSize sizeHint() const override { return {0, kHeight}; }
  // As wide as every part needs at once: the window's buttons, the content's
  // least room, the centre in the middle with its gaps, and the trailing
  // slot. The window is never narrower, so no part runs over another.
  QSize minimumSizeHint() const override;
  // The least room the content keeps: the last crumb's first letters and its
  // ellipsis.
  static constexpr int kLeastContentWidth = 32;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void replace(QPointer<QWidget>& slot, QWidget* widget);
  void watchWindow();
  void syncWindowState();
  void relayout();
  bool isFullScreen() const;

  std::unique_ptr<WindowOperations> operations_;
  std::array<WindowButton*, 3> windowButtons_{};
  BorderLine* border_ = nullptr;
  QPointer<QWidget> content_;
  QPointer<QWidget> center_;
  QPointer<QWidget> trailing_;
  QPointer<QWidget> watchedWindow_;
  bool centerShown_ = false;
  int trafficLightsEnd_ = 0;
  int contentWidth_ = 0;

  // A press on the bar that may become a move: where the pointer and the
  // window were at the press, which anchors every move after it, and whether
  // the move has begun.
  struct Press {
    QPoint origin;
    QPoint windowOrigin;
    bool moving = false;
  };
  std::optional<Press> press_;
};

}  // namespace tarvex::shell
