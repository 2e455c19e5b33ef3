#include "shell/tarvex_app.h"

#include <QApplication>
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

Qt::Edges resizeEdges(const QWidget& window, QPoint pos) {
  Qt::Edges edges;
  if (pos.x() < kResizeZone) edges |= Qt::LeftEdge;
  if (pos.x() >= window.width() - kResizeZone) edges |= Qt::RightEdge;
  if (pos.y() < kResizeZone) edges |= Qt::TopEdge;
  if (pos.y() >= window.height() - kResizeZone) edges |= Qt::BottomEdge;
  return edges;
}

}  // namespace

TarvexApp::TarvexApp(std::unique_ptr<CoreBridge> bridge, std::shared_ptr<AppServices> services) {
  auto core = Core::create(std::move(bridge), std::move(services));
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
  new ViewRefresh(*core_, this, [this] {
    if (menus_) menus_->update(*core_->view());
  });

  window->installEventFilter(this);
  qApp->installEventFilter(this);
}

TarvexApp::~TarvexApp() {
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
  const QStringList links = std::exchange(pendingLinks_, {});
  for (const QString& link : links) {
    openUrl(link);
  }
}

bool TarvexApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Show && !startPending_) {
    // Once, after the window has appeared.
    startPending_ = true;
    QMetaObject::invokeMethod(this, &TarvexApp::started, Qt::QueuedConnection);
    return false;
  }
  // The frameless window is resized from a thin zone along its edges, over
  // whatever widget lies there.
  if (event->type() == QEvent::MouseButtonPress && window_ && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == window_ &&
      !(window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
    const auto* press = static_cast<QMouseEvent*>(event);
    const Qt::Edges edges =
        resizeEdges(*window_, window_->mapFromGlobal(press->globalPosition().toPoint()));
    if (press->button() == Qt::LeftButton && edges && window_->windowHandle() &&
        window_->windowHandle()->startSystemResize(edges)) {
      return true;
    }
  }
  return false;
}

int runTarvexApp(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tarvex"));
  QApplication::setDesktopFileName(QStringLiteral("tarvex"));
  const QStringList arguments = QApplication::arguments().mid(1);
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
  return app.exec();
}

}  // namespace tarvex::shell
