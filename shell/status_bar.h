// The strip at the bottom of the window, below the workspace: a divider line
// over a white row whose one control, at the trailing end, shows and hides
// the query screen's SQL editor. It reads the view model from `Core` and sends
// `ToggleEditor` through it. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

namespace tarvex::shell {

class Core;
class IconButton;

class StatusBar : public QWidget {
  Q_OBJECT
 public:
  // The bar over `core`; it follows each new view model until either goes.
  explicit StatusBar(Core& core, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  QPointer<Core> core_;
  IconButton* editorToggle_;
};

}  // namespace tarvex::shell
