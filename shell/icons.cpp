/*
 * Loads each icon's SVG once from the resource bundle into a table keyed by name, keeping both the
 * parsed renderer and a picture at the file's own size. image hands out that kept picture; tinted
 * draws from the kept renderer anew at the requested size and ratio, then recolours it. Entries
 * are never replaced, so references into the table stay valid.
 */
#include "shell/icons.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QtGlobal>
#include <map>
#include <memory>

#include "shell/resource_bundle_accessor.h"

namespace tarvex::shell::Icons {
namespace {

struct Loaded {
  std::unique_ptr<QSvgRenderer> renderer;  // the parsed file, for drawing at other sizes
  QImage image;
};

// Draws the parsed icon to fill a new transparent image of `size` × `ratio`.
QImage render(QSvgRenderer& renderer, QSize size, qreal ratio) {
  // Size in device pixels: 12 × 12 at ratio 2 is 24 × 24; the ratio set afterwards makes it paint
  // as 12 × 12 logical pixels.
  QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
  }
  image.setDevicePixelRatio(ratio);
  return image;
}

const Loaded& load(const QString& name) {
  static std::map<QString, Loaded> loaded;
  if (auto it = loaded.find(name); it != loaded.end()) {
    return it->second;
  }
  const QString path = QDir(ResourceBundle::module()).filePath(name + QStringLiteral(".svg"));
  if (!QFile::exists(path)) {
    qFatal("The icon \"%s\" is not in the resource bundle.", qUtf8Printable(name));
  }
  auto renderer = std::make_unique<QSvgRenderer>(path);
  if (!renderer->isValid() || renderer->defaultSize().isEmpty()) {
    qFatal("The icon file %s is not a valid SVG image.", qUtf8Printable(path));
  }
  // Without a GUI application the picture is drawn at ratio 1.
  const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
  QImage image = render(*renderer, renderer->defaultSize(), ratio);
  // Stored only after both checks passed, so a bad name or file never enters the table.
  return loaded.emplace(name, Loaded{std::move(renderer), std::move(image)}).first->second;
}

}  // namespace

QImage image(const QString& name) { return load(name).image; }

QImage tinted(const QString& name, QSize size, qreal devicePixelRatio, const QColor& tint) {
  QImage image = render(*load(name).renderer, size, devicePixelRatio);
  QPainter painter(&image);
  // Source-atop keeps the icon's opacity and replaces its colours.
  painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  painter.fillRect(QRect(QPoint(0, 0), image.size()), tint);
  return image;
}

}  // namespace tarvex::shell::Icons
