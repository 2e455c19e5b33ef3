// The shell's twelve icons, SVG files of the resource bundle. Each file is read
// once and kept for the life of the process. Main thread only (the table has
// no lock).
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <array>

namespace tarvex::shell::Icons {

// Every icon the bundle holds.
inline constexpr std::array<const char*, 12> kNames = {
    "arrow-clockwise", "x",      "caret-left", "caret-right", "caret-up", "caret-down",
    "arrow-left",      "x-bold", "terminal",   "database",    "folder",   "table"};

// The icon at the size its file gives, rendered at the application's device
// pixel ratio; an icon's shape lies in its opacity. The same name always gives
// the same (shared) image: a caller that changes its copy changes only the
// copy. A name the bundle does not hold, or a file that is no valid SVG, stops
// the process.
QImage image(const QString& name);

// A new image of the icon, drawn to fill `size` (logical pixels) at
// `devicePixelRatio` and filled with `tint` wherever the icon is opaque.
QImage tinted(const QString& name, QSize size, qreal devicePixelRatio, const QColor& tint);

}  // namespace tarvex::shell::Icons
