#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>

namespace ks::inline ui {

// A label showing one glyph of the icon font at a pixel size and colour.
QLabel* glyphLabel(char16_t glyph, const QColor& color, int px, QWidget* parent);

// An icon drawn from one glyph of the icon font, for buttons that show an icon beside text.
QIcon iconFromGlyph(char16_t glyph, const QColor& color, int px);

} // namespace ks::inline ui
