#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>

namespace ks::inline ui {

// The icon font at a pixel size, for views that draw their glyphs themselves.
QFont glyphFont(int px);

// A label showing one glyph of the icon font at a pixel size and colour.
QLabel* glyphLabel(char16_t glyph, const QColor& color, int px, QWidget* parent);

// The same label coloured through its palette and sized through its font, for rows a list makes
// by the hundred: a style sheet per label costs more than the rest of such a row.
QLabel* tintedGlyphLabel(char16_t glyph, const QColor& color, int px, QWidget* parent);

// Colours a label's text through its palette. A label inside a scroll area's viewport draws with
// the text role, elsewhere with the window's, so both are set.
void tintText(QWidget* widget, const QColor& color);

// An icon drawn from one glyph of the icon font, for buttons that show an icon beside text.
QIcon iconFromGlyph(char16_t glyph, const QColor& color, int px);

} // namespace ks::inline ui
