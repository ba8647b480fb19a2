#pragma once

#include "theme/named_hue.h"

#include <QColor>
#include <QFont>
#include <QString>

class QBoxLayout;
class QFrame;
class QLabel;
class QLayout;
class QPushButton;
class QWidget;

namespace ks::inline autopilot {

// The small pieces the autopilot screens are drawn with, so that every view takes its
// colours from the theme and the named hues.

// A hue as text on a light tint: darker in the light theme, lighter in the dark one.
QColor deepHue(Hue hue, bool dark);
// A rounded card tinted with `tint` and bordered with `border` (an invalid colour: none).
QFrame* tintedCard(const QColor& tint, const QColor& border, QWidget* parent, int radius = 10);
// A label with plain text; `scale` multiplies the font's size, an invalid colour keeps the
// palette's.
QLabel* textLabel(const QString& text, QWidget* parent, qreal scale = 1.0,
                  QFont::Weight weight = QFont::Normal, const QColor& color = QColor());
QFrame* thinDivider(bool dark, QWidget* parent);
// A text button with a glyph: filled with `fill` (deepened as far as its label `fg` needs to
// read), or outlined in `fg` when `fill` is invalid (its label in `fg` as it reads in the theme
// of `dark`).
QPushButton* glyphButton(const QString& text, char16_t glyph, const QColor& fg, const QColor& fill, bool dark,
                         QWidget* parent);
// Adds `box` to `column` centred, as wide as the column allows up to its maximum width. A box
// of wrapped text given to the column with a centring alignment would get the height for the
// column's whole width and be drawn narrower, cutting its lines.
void addCentred(QBoxLayout* column, QWidget* box);
// Removes every item of a layout, its widgets (deleted once control returns to the event
// loop) and nested layouts included.
void clearLayout(QLayout* layout);

// The five topics every classic autopilot run covers, in order.
const QStringList& canonicalTopics();
QString topicEmoji(const QString& topicId);
// "Definition of Done" for "definition-of-done"; an unknown id as it is.
QString topicLabel(const QString& topicId);

} // namespace ks::inline autopilot
