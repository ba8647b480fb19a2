#pragma once

#include <QFont>
#include <QString>

namespace ks::inline theme {

// Glyphs of the Material icon font, addressed by code point.
namespace MaterialIcons {
constexpr char32_t kBolt = 0xEA0B;
constexpr char32_t kLightMode = 0xE518;
constexpr char32_t kDarkMode = 0xE51C;

// The family of the icon font: the copy shipped with the application, registered on first
// use (a QGuiApplication must exist by then).
QString family();
// The icon font at a pixel size.
QFont font(int pixelSize);
// The text that draws one glyph in that font.
QString glyph(char32_t codePoint);
} // namespace MaterialIcons

} // namespace ks::inline theme
