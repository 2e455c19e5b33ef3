#include "shell/testing/qt_test_support.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <cerrno>
#include <cstring>

#include "shell/look.h"
#include "shell/tooltip_view.h"
#include "testing/program.h"

// fontconfig keeps the patterns of application fonts in caches that it never
// frees; they are not the shell's to release.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace tarvex::test {
namespace {

// Test programs that run side by side share the display and its one pointer,
// which QTest moves: each holds the display for itself from its application's
// start to its end. A death test's child runs while its parent holds the
// display, and is told so by the variable.
void holdTheDisplay() {
  static constexpr char kHeld[] = "TARVEX_TEST_DISPLAY_HELD";
  if (qEnvironmentVariableIsSet(kHeld)) {
    return;
  }
  const QByteArray display = qgetenv("DISPLAY").replace('/', '_');
  const QByteArray folder = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
                                ? QByteArray("/tmp")
                                : qgetenv("XDG_RUNTIME_DIR");
  const QByteArray path = folder + "/tarvex-shell-test-display" + display + ".lock";
  // Kept open until the program ends: the lock goes with it.
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
    qFatal("Cannot lock %s: %s", path.constData(), std::strerror(errno));
  }
  qputenv(kHeld, "1");
}

// The few calls of libXtst and Xlib that the pointer needs, looked up at run
// time: the shell links neither.
struct PointerCalls {
  Display* display = nullptr;
  int (*fakeMotion)(Display*, int, int, int, unsigned long) = nullptr;
  int (*fakeButton)(Display*, unsigned, int, unsigned long) = nullptr;
  int (*sync)(Display*, int) = nullptr;
};

const PointerCalls* pointerCalls() {
  static const PointerCalls calls = [] {
    PointerCalls found;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    void* xtst = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr || x11->display() == nullptr || xtst == nullptr || xlib == nullptr) {
      return found;
    }
    found.fakeMotion =
        reinterpret_cast<decltype(found.fakeMotion)>(::dlsym(xtst, "XTestFakeMotionEvent"));
    found.fakeButton =
        reinterpret_cast<decltype(found.fakeButton)>(::dlsym(xtst, "XTestFakeButtonEvent"));
    found.sync = reinterpret_cast<decltype(found.sync)>(::dlsym(xlib, "XSync"));
    if (found.fakeMotion != nullptr && found.fakeButton != nullptr && found.sync != nullptr) {
      found.display = x11->display();
    }
    return found;
  }();
  if (calls.display == nullptr) {
    ADD_FAILURE() << "the display has no test extension for its pointer";
    return nullptr;
  }
  return &calls;
}

bool button(bool down) {
  const PointerCalls* calls = pointerCalls();
  if (calls == nullptr) {
    return false;
  }
  calls->fakeButton(calls->display, 1, down ? 1 : 0, 0);
  calls->sync(calls->display, 0);
  return true;
}

}  // namespace

bool movePointer(QPoint global) {
  const PointerCalls* calls = pointerCalls();
  if (calls == nullptr) {
    return false;
  }
  calls->fakeMotion(calls->display, -1, global.x(), global.y(), 0);
  calls->sync(calls->display, 0);
  return true;
}

bool pressPointer() { return button(true); }

bool releasePointer() { return button(false); }

QApplication& application() {
  static int argc = 1;
  static char name[] = "tarvex-shell-test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own teardown at exit would race the test
  // framework's; the pointer keeps it reachable for the leak checker.
  static QApplication* app = [] {
    holdTheDisplay();
    auto* made = new QApplication(argc, argv);
    shell::applyLook(*made);
    // The display's real pointer rests in the far corner, where no test puts a
    // window: another program's window appearing under it would otherwise send
    // our windows real enter and leave events.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QCursor::setPos(screen->geometry().bottomRight());
    }
    return made;
  }();
  return *app;
}

void sendEnter(QWidget* widget) {
  const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
  QEnterEvent event(local, widget->mapTo(widget->window(), local), widget->mapToGlobal(local));
  QApplication::sendEvent(widget, &event);
}

void sendLeave(QWidget* widget) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(widget, &event);
}

namespace {

void sendButton(QWidget* widget, QPoint pos, QEvent::Type type) {
  const QPointF local(pos);
  QMouseEvent event(type, local, widget->mapToGlobal(local), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

}  // namespace

void sendPress(QWidget* widget, QPoint pos) { sendButton(widget, pos, QEvent::MouseButtonPress); }

void sendRelease(QWidget* widget, QPoint pos) {
  sendButton(widget, pos, QEvent::MouseButtonRelease);
}

Screenshot saveScreenshot(QWidget* widget, const QString& name) {
  const char* path = tarvex::test::built_path(TARVEX_SCREENSHOT_DIR);
  const QDir folder(QString::fromUtf8(path));
  EXPECT_TRUE(folder.mkpath(QStringLiteral("."))) << path;
  Screenshot shot{widget->grab().toImage(), folder.filePath(name + QStringLiteral(".png"))};
  EXPECT_TRUE(shot.image.save(shot.path, "PNG")) << shot.path.toStdString();
  return shot;
}

QColor pixelAt(const QImage& image, QPoint point) {
  const qreal ratio = image.devicePixelRatio();
  return image.pixelColor(QPoint(int(point.x() * ratio), int(point.y() * ratio)));
}

QList<shell::TooltipView*> shownTooltips(const QWidget* window) {
  QList<shell::TooltipView*> shown;
  for (shell::TooltipView* view : window->findChildren<shell::TooltipView*>()) {
    if (view->isVisible()) shown << view;
  }
  return shown;
}

QRect inWindow(const QWidget* window, const QWidget* widget) {
  return {widget->mapTo(window, QPoint(0, 0)), widget->size()};
}

}  // namespace tarvex::test
