// The SQL editor's font, Maple Mono, read from the resource bundle. Qt 6.4
// offers neither OpenType feature settings nor variation axes, so the bundle
// holds one static face per weight (100 to 800, MapleMono.ttf being 400) and
// the weight picks the face. Main thread only, after the application object
// exists.
#pragma once

#include <QFont>
#include <QString>

namespace tarvex::shell::MapleMonoFont {

// A new font of the bundle's Maple Mono at `pixelSize` and `weight` (100 to
// 800 on the OpenType scale; 400 is regular). The faces are registered with
// the application on first use, once; a face missing from the bundle or one
// that does not load stops the process.
QFont font(int pixelSize, int weight);

// Registers the faces found in `bundle` and gives their family name; stops the
// process when one is missing or does not load. `font` calls it once with the
// resource bundle.
QString registerFaces(const QString& bundle);

}  // namespace tarvex::shell::MapleMonoFont
