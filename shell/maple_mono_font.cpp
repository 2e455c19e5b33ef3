/*
 * Registers the bundle's eight static Maple Mono faces with Qt's font database and builds fonts
 * from their family. registerFaces loads one file per weight and stops the process on any missing
 * or unloadable face. font runs it lazily through a function-local static, so registration happens
 * once and later calls reuse the family name.
 */
#include "shell/maple_mono_font.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QStringList>
#include <QtGlobal>
#include <array>

#include "shell/resource_bundle_accessor.h"

namespace tarvex::shell::MapleMonoFont {

QString registerFaces(const QString& bundle) {
  static constexpr std::array kWeights = {100, 200, 300, 400, 500, 600, 700, 800};
  QString family;
  for (int weight : kWeights) {
    // Weight 400 is the file without a suffix; 700, for example, reads MapleMono-700.ttf.
    const QString file = weight == 400 ? QStringLiteral("MapleMono.ttf")
                                       : QStringLiteral("MapleMono-%1.ttf").arg(weight);
    const QString path = QDir(bundle).filePath(file);
    if (!QFile::exists(path)) {
      qFatal("The editor font %s is not in the resource bundle.", qUtf8Printable(file));
    }
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (id < 0 || families.isEmpty()) {
      qFatal("The editor font file %s holds no font.", qUtf8Printable(path));
    }
    // The family name is taken from the regular face; the names the other faces report are not
    // compared with it.
    if (weight == 400) {
      family = families.front();
    }
  }
  return family;
}

QFont font(int pixelSize, int weight) {
  static const QString family = registerFaces(ResourceBundle::module());
  QFont font(family);
  font.setPixelSize(pixelSize);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return font;
}

}  // namespace tarvex::shell::MapleMonoFont
