/*
 * Makes the Core, or ends the process, and builds a frameless top-level window holding the
 * ContentView and the menus. The menus send events to the Core, and their quit action closes the
 * window. The window's first Show event queues started(), which sends Start and then the links
 * that openUrl held back until then. With no frame, edge resizing comes from filtering the
 * window-system handle's pointer events. runTarvexApp checks the arguments, hands a link to a
 * running instance or becomes the primary one, then shows the app and runs the event loop.
 */
#include "shell/tarvex_app.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cstdio>

#include "shell/app_menus.h"
#include "shell/content_view.h"
#include "shell/core_ffi.h"
#include "shell/live_bridge.h"
#include "shell/look.h"
#include "shell/single_instance.h"
#include "shell/system_services.h"
#include "shell/view_refresh.h"
#include "shell/window_operations.h"

namespace tarvex::shell {

namespace {

// How far in from the window's edge a press resizes it.
constexpr int kResizeZone = 4;

// Collects the edges whose 4-pixel zone holds pos. In a 1100×700 window, (1, 698) gives
// Left|Bottom, (1096, 350) gives Right since 1096 >= 1100 - 4, and (5, 350) gives none.
Qt::Edges resizeEdges(const QWidget& window, QPoint pos) {
  Qt::Edges edges;
  if (pos.x() < kResizeZone) edges |= Qt::LeftEdge;
  if (pos.x() >= window.width() - kResizeZone) edges |= Qt::RightEdge;
  if (pos.y() < kResizeZone) edges |= Qt::TopEdge;
  if (pos.y() >= window.height() - kResizeZone) edges |= Qt::BottomEdge;
  return edges;
}

// The top-left and bottom-right corners get the falling diagonal, the other two corners the rising
// one. An empty set would fall through to SizeVerCursor, but setEdgeCursor only calls this with
// some edge set.
Qt::CursorShape resizeCursor(Qt::Edges edges) {
  const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
  const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
  if (horizontal && vertical) {
    const bool falling =
        edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
    return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
  }
  return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

}  // namespace

TarvexApp::TarvexApp(std::unique_ptr<CoreBridge> bridge, std::shared_ptr<AppServices> services) {
  auto core = Core::create(std::move(bridge), std::move(services));
  // Nothing can run without a Core, so qFatal ends the process with the error's description.
  if (!core) {
    qFatal("%s", describe(core.error()).c_str());
  }
  core_ = std::move(*core);

  auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setObjectName(QStringLiteral("main"));
  window->setWindowTitle(QStringLiteral("Tarvex"));
  window->resize(1100, 700);
  window_ = window;

  content_ = new ContentView(*core_, std::make_unique<TopLevelWindowOperations>(window));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(content_);

  menus_ = new AppMenus(
      window, [this](const wire::Event& event) { core_->send(event); },
      [this] {
        if (window_) window_->close();
      });
  content_->setMenuButton(menus_->makeMenuButton());
  menus_->update(*core_->view());
  // menus_ is checked because the menus go with the window once it closes.
  new ViewRefresh(*core_, this, [this] {
    if (menus_) menus_->update(*core_->view());
  });

  window->installEventFilter(this);
}

TarvexApp::~TarvexApp() {
  // Pops any override cursor still pushed, so the application's cursor stack is left balanced.
  setEdgeCursor({});
  // The window's views refer to the Core: they go first.
  delete window_;
}

void TarvexApp::show() {
  if (window_) {
    window_->show();
    window_->raise();
    window_->activateWindow();
  }
}

void TarvexApp::openUrl(const QString& link) {
  if (!started_) {
    pendingLinks_.append(link);
    return;
  }
  core_->send(wire::Event::OpenUrl{link.toStdString()});
}

void TarvexApp::listen(SingleInstance& instance) {
  connect(&instance, &SingleInstance::linkReceived, this, &TarvexApp::openUrl);
  connect(&instance, &SingleInstance::activationRequested, this, &TarvexApp::show);
}

void TarvexApp::started() {
  started_ = true;
  core_->send(wire::Event::Start{});
  // The list is taken out first; with started_ now true, openUrl sends each link in arrival order
  // instead of appending it again.
  const QStringList links = std::exchange(pendingLinks_, {});
  for (const QString& link : links) {
    openUrl(link);
  }
}

bool TarvexApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Show) {
    if (!startPending_) {
      // Once, after the window has appeared.
      startPending_ = true;
      // Queued, so Start goes out after the Show event has been handled rather than inside it.
      QMetaObject::invokeMethod(this, &TarvexApp::started, Qt::QueuedConnection);
    }
    // The window system's window sees every pointer event over the window,
    // whichever widget takes it after.
    if (QWindow* handle = window_->windowHandle(); handle != nullptr && handle != handle_) {
      handle->installEventFilter(this);
      handle_ = handle;
    }
    return false;
  }
  if (handle_ && watched == handle_) {
    return resizeFromEdge(event);
  }
  return false;
}

bool TarvexApp::resizeFromEdge(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Leave) {
    setEdgeCursor({});
    return false;
  }
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress) {
    return false;
  }
  // The frameless window is resized from a thin zone along its edges, over
  // whatever widget lies there.
  const auto* mouse = static_cast<QMouseEvent*>(event);
  // A maximised or full-screen window yields no edges, so any resize cursor shown before is
  // dropped.
  const bool resizable =
      window_ && !(window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
  // A move with a button held is a drag, not a hover; it yields no edges and clears the cursor.
  const bool hovering = type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton;
  const Qt::Edges edges = resizable && (hovering || type == QEvent::MouseButtonPress)
                              ? resizeEdges(*window_, mouse->position().toPoint())
                              : Qt::Edges();
  if (type == QEvent::MouseMove) {
    setEdgeCursor(edges);
    return false;
  }
  // Only a left press in a zone that the window system accepts as a resize uses up the event, so
  // the widget beneath never sees that press.
  if (mouse->button() == Qt::LeftButton && edges && handle_->startSystemResize(edges)) {
    setEdgeCursor({});
    return true;
  }
  return false;
}

void TarvexApp::setEdgeCursor(Qt::Edges edges) {
  // At most one override cursor is pushed at a time: the old one is popped before the new one goes
  // on, and moves within the same edges change nothing.
  if (edges == cursorEdges_) {
    return;
  }
  if (cursorEdges_) {
    QGuiApplication::restoreOverrideCursor();
  }
  cursorEdges_ = edges;
  if (edges) {
    QGuiApplication::setOverrideCursor(resizeCursor(edges));
  }
}

int runTarvexApp(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tarvex"));
  QApplication::setDesktopFileName(QStringLiteral("tarvex"));
  const QStringList arguments = QApplication::arguments().mid(1);
  // More than one argument, or one starting with '-', prints the usage and exits with 2.
  if (arguments.size() > 1 || (!arguments.isEmpty() && arguments[0].startsWith(u'-'))) {
    std::fputs("usage: tarvex-app [link]\n", stderr);
    return 2;
  }
  const QString link = arguments.value(0);
  if (!SingleInstance::canForward(link)) {
    std::fputs("tarvex-app: the link is longer than one line of 64 KiB\n", stderr);
    return 2;
  }
  SingleInstance::Role role = SingleInstance::Role::primary;
  const std::unique_ptr<SingleInstance> instance =
      SingleInstance::start(SingleInstance::socketPath(QStringLiteral("tarvex-app")), link, &role);
  // Another instance took the link, so this process ends with 0 and makes no window or Core.
  if (role == SingleInstance::Role::forwarded) {
    return 0;
  }

  applyLook(app);
  TarvexApp tarvex(std::make_unique<LiveBridge>(std::make_shared<CoreFfi>()),
                   std::make_shared<SystemServices>());
  if (instance) {
    tarvex.listen(*instance);
  }
  if (!link.isEmpty()) {
    tarvex.openUrl(link);
  }
  tarvex.show();
  return QApplication::exec();
}

}  // namespace tarvex::shell
