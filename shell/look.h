// The shell's look, the same on every desktop: the Fusion style, one fixed
// light palette, fonts sized in pixels. Main thread only.
#pragma once

#include <QFont>
#include <QPalette>

class QApplication;
class QWidget;

namespace tarvex::shell {

// The fixed light palette: white windows and fields, slate text, blue
// selection; disabled text in lighter slates.
QPalette lightPalette();

// Sets the Fusion style, the light palette and the default font (13 px) on
// the application. Call once, before the first widget is made.
void applyLook(QApplication& app);

// The application's font at `pixelSize` and `weight`: the system font of the
// shell's own drawing.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// Hides `widget`, first giving up the keyboard focus when it or a widget
// inside it holds it, so that focus does not move on to a widget of Qt's
// choosing.
void hideClearingFocus(QWidget* widget);

}  // namespace tarvex::shell
