#pragma once

#include <QFont>
#include <QString>

namespace ks::inline widgets {

// The font of code in replies and code views: Source Code Pro from the bundled web font,
// or the system's monospace family when it cannot be loaded.
namespace CodeFont {
QString family();
QFont font(double pointSize, int weight = QFont::Normal);
} // namespace CodeFont

} // namespace ks::inline widgets
