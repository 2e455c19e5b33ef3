// Test helpers for the shell: the one application object of a test program,
// events that put widgets into a state, and screenshots written under the
// build folder (build/<preset>/screenshots/). Main thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTest>

class QApplication;
class QWidget;

namespace tarvex::shell {
class TooltipView;
}

namespace tarvex::test {

// The program's application object with the shell's look applied, made on
// first use and kept until the program ends.
QApplication& application();

// Runs the event loop until `done` gives true (true) or 5 seconds have passed
// (false). For gtest assertions: QtTest's QTRY_ macros do not fail a gtest.
template <typename Predicate>
bool waitFor(Predicate done) {
  return QTest::qWaitFor(done, 5000);
}

// Sends `widget` the events of the pointer entering or leaving it, as the
// window system would, without moving the pointer.
void sendEnter(QWidget* widget);
void sendLeave(QWidget* widget);
// Sends `widget` a left-button press (or release) at `pos`, in its own
// coordinates.
void sendPress(QWidget* widget, QPoint pos);
void sendRelease(QWidget* widget, QPoint pos);

// The display's one real pointer, driven through the X server's test
// extension: the events reach the application as a person's would, through
// the window system. Each call waits until the server has taken the event;
// false (and a failure of the current test) where the display has no such
// extension.
bool movePointer(QPoint global);
bool pressPointer();
bool releasePointer();

// Renders `widget` (with its children, at the screen's device pixel ratio)
// and writes it to <build>/screenshots/<name>.png; gives the image and the
// file's path. Fails the current test when the file cannot be written.
struct Screenshot {
  QImage image;
  QString path;
};
Screenshot saveScreenshot(QWidget* widget, const QString& name);

// The tooltip views shown on `window`'s overlay layer.
QList<shell::TooltipView*> shownTooltips(const QWidget* window);

// `widget`'s rectangle in the coordinates of `window`, an ancestor of it.
QRect inWindow(const QWidget* window, const QWidget* widget);

// The colour of the device pixel under the logical point `point` of `image`.
QColor pixelAt(const QImage& image, QPoint point);

}  // namespace tarvex::test
