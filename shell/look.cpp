#include "shell/look.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

#include "shell/app_colors.h"

namespace tarvex::shell {

QPalette lightPalette() {
  using namespace AppColors;
  QPalette palette;
  const auto set = [&palette](QPalette::ColorRole role, const QColor& color) {
    palette.setColor(QPalette::All, role, color);
  };
  set(QPalette::Window, Qt::white);
  set(QPalette::WindowText, slate900);
  set(QPalette::Base, Qt::white);
  set(QPalette::AlternateBase, slate50);
  set(QPalette::Text, slate900);
  set(QPalette::PlaceholderText, slate400);
  set(QPalette::Button, slate50);
  set(QPalette::ButtonText, slate700);
  set(QPalette::BrightText, Qt::white);
  set(QPalette::Light, Qt::white);
  set(QPalette::Midlight, slate100);
  set(QPalette::Mid, slate200);
  set(QPalette::Dark, slate300);
  set(QPalette::Shadow, slate400);
  set(QPalette::Highlight, blue200);
  set(QPalette::HighlightedText, slate900);
  set(QPalette::Link, blue700);
  set(QPalette::LinkVisited, blue800);
  set(QPalette::ToolTipBase, slate900);
  set(QPalette::ToolTipText, slate50);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, slate400);
  palette.setColor(QPalette::Disabled, QPalette::Text, slate400);
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, slate400);
  palette.setColor(QPalette::Inactive, QPalette::Highlight, slate200);
  return palette;
}

// Style, palette and font are the application's statics: the reference only
// proves that the application exists.
void applyLook(QApplication& /*app*/) {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setPalette(lightPalette());
  QFont font = QApplication::font();
  font.setPixelSize(13);
  QApplication::setFont(font);
}

QFont systemFont(int pixelSize, QFont::Weight weight) {
  QFont font = QApplication::font();
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

void hideClearingFocus(QWidget* widget) {
  if (QWidget* focused = QApplication::focusWidget();
      focused != nullptr && (focused == widget || widget->isAncestorOf(focused))) {
    focused->clearFocus();
  }
  widget->hide();
}

}  // namespace tarvex::shell
