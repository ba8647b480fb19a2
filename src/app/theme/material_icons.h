#pragma once

#include "shared/icon_glyphs.h"

#include <QFont>
#include <QString>

namespace ks::inline theme {

// Glyphs of the Material icon font, addressed by code point.
namespace MaterialIcons {
constexpr char32_t kBolt = IconGlyph::bolt;
constexpr char32_t kLightMode = IconGlyph::lightMode;
constexpr char32_t kDarkMode = IconGlyph::darkMode;

// The family of the icon font: the copy shipped with the application, registered on first
// use (a QGuiApplication must exist by then).
QString family();
// The icon font at a pixel size.
QFont font(int pixelSize);
// The text that draws one glyph in that font.
QString glyph(char32_t codePoint);
} // namespace MaterialIcons

} // namespace ks::inline theme
