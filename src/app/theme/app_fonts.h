#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace ks::inline theme {

// The families of text, in the order a glyph is looked for: Inter, then a font the app ships
// for the characters the app itself writes that Inter lacks (the brackets around citation
// numbers), so they draw the same on a machine without further fonts.
namespace AppFonts {
QStringList textFamilies();
// The shipped font alone; empty when it could not be loaded.
QString fallbackFamily();
// Inter with the fallback behind it, at a pixel size.
QFont text(double pixelSize, int weight = QFont::Normal);
} // namespace AppFonts

} // namespace ks::inline theme
