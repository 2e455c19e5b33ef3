// The application: the one Core over the core library, the one frameless
// window (object name "main", title "Tarvex", 1100 × 700) filled by the root
// view, and the commands. The window's first showing sends `start`; every
// link the system or a later start hands over is sent as `openUrl`, after
// `start`. Closing the window ends the application. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "shell/app_menus.h"
#include "shell/content_view.h"
#include "shell/core.h"

namespace tarvex::shell {

class SingleInstance;

class TarvexApp : public QObject {
  Q_OBJECT
 public:
  // The application over `bridge` and `services`; a Core that cannot be
  // made stops the process with the error's description.
  TarvexApp(std::unique_ptr<CoreBridge> bridge, std::shared_ptr<AppServices> services);
  ~TarvexApp() override;
  Q_DISABLE_COPY_MOVE(TarvexApp)

  Core& core() const { return *core_; }
  QWidget* window() const { return window_; }
  // The three are gone once the window has closed.
  ContentView* contentView() const { return content_; }
  AppMenus* menus() const { return menus_; }

  // Shows the window. Its first showing sends `start`.
  void show();
  // Sends `openUrl` with `link` as given, once `start` has been sent.
  void openUrl(const QString& link);
  // Takes the links and the requests for the window of later starts.
  void listen(SingleInstance& instance);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void started();
  // Resizes the frameless window from a press near its edge, and shows the
  // matching cursor while the pointer is there; whether the event is used up.
  bool resizeFromEdge(QEvent* event);
  void setEdgeCursor(Qt::Edges edges);

  std::unique_ptr<Core> core_;
  QPointer<QWidget> window_;
  QPointer<QWindow> handle_;
  Qt::Edges cursorEdges_;
  QPointer<ContentView> content_;
  QPointer<AppMenus> menus_;
  bool started_ = false;
  bool startPending_ = false;
  QStringList pendingLinks_;
};

// The program tarvex-app: `tarvex-app [link]`. A start while another runs for
// this user hands its link over and ends with 0.
int runTarvexApp(int argc, char** argv);

}  // namespace tarvex::shell
