/*
 * Builds the shell's fixed appearance on Qt's application-wide statics. lightPalette fills each
 * role it sets for every colour group, then overrides a few roles for the disabled and inactive
 * groups. applyLook installs the Fusion style, that palette and a 13-pixel font. systemFont
 * derives sized fonts from whatever application font is current, so it starts from the 13-pixel
 * base only after applyLook has run. hideClearingFocus stands apart from the rest.
 */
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
  set(QPalette::WindowText, kSlate900);
  set(QPalette::Base, Qt::white);
  set(QPalette::AlternateBase, kSlate50);
  set(QPalette::Text, kSlate900);
  set(QPalette::PlaceholderText, kSlate400);
  set(QPalette::Button, kSlate50);
  set(QPalette::ButtonText, kSlate700);
  set(QPalette::BrightText, Qt::white);
  set(QPalette::Light, Qt::white);
  set(QPalette::Midlight, kSlate100);
  set(QPalette::Mid, kSlate200);
  set(QPalette::Dark, kSlate300);
  set(QPalette::Shadow, kSlate400);
  set(QPalette::Highlight, kBlue200);
  set(QPalette::HighlightedText, kSlate900);
  set(QPalette::Link, kBlue700);
  set(QPalette::LinkVisited, kBlue800);
  set(QPalette::ToolTipBase, kSlate900);
  set(QPalette::ToolTipText, kSlate50);
  // These overrides must come after the QPalette::All pass, because a later set for All would
  // replace them in the disabled and inactive groups too.
  palette.setColor(QPalette::Disabled, QPalette::WindowText, kSlate400);
  palette.setColor(QPalette::Disabled, QPalette::Text, kSlate400);
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, kSlate400);
  palette.setColor(QPalette::Inactive, QPalette::Highlight, kSlate200);
  return palette;
}

// Style, palette and font are the application's statics: the reference only
// proves that the application exists.
void applyLook(QApplication& /*app*/) {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setPalette(lightPalette());
  QFont font = QApplication::font();
  // Pixel size, not point size, so the text's height does not follow the screen's logical DPI.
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
  // focusWidget is null when no widget of the application has focus. isAncestorOf catches a
  // focused widget nested at any depth inside `widget`.
  if (QWidget* focused = QApplication::focusWidget();
      focused != nullptr && (focused == widget || widget->isAncestorOf(focused))) {
    focused->clearFocus();
  }
  widget->hide();
}

}  // namespace tarvex::shell
