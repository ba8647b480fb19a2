#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace ks::inline theme {

// The colours that stay the same in every theme, named for what they are: the screens mark
// kinds of things with them (file types, statuses, meeting roles, tags, brands) and never
// write a colour value themselves.

// The swatches: the Material palette's by hue and shade, and two of the tags' own.
enum class Swatch {
    amber700,
    blue500,
    blue600,
    blue700,
    blueGrey400,
    blueGrey500,
    brown500,
    cornflower, // #5B8DEF
    cyan500,
    cyan600,
    deepOrange400,
    deepOrange500,
    deepOrange700,
    deepOrange800,
    emerald, // #22C55E
    green300,
    green400,
    green500,
    green600,
    green700,
    green800,
    grey500,
    grey600,
    indigo200,
    indigo400,
    lightGreen500,
    orange300,
    orange400,
    orange500,
    orange600,
    orange700,
    orange800,
    pink500,
    purple400,
    purple500,
    purple600,
    purple700,
    red200,
    red300,
    red500,
    red600,
    red700,
    teal200,
    teal500,
    teal600,
};

QColor swatch(Swatch s);

// Text and glyphs on a filled accent, a badge or a coloured tile: white.
QColor onAccent();
// Black at `alpha` (0–255): shadows, and the veil over a pressed or covered surface.
QColor shade(int alpha);
// A dark grey at `alpha` (0–255): a shade a step lighter, under the pointer.
QColor hoverShade(int alpha);
// White at `alpha` (0–255): a light veil over a colour, or white drawn faded on a shade.
QColor glaze(int alpha);
// Text and glyphs on a shade (a picture viewer's dark veil, a pill over a photo): white.
QColor onShade();
// Text at full contrast with the theme's background: white in the dark theme, black in the
// light one; callers soften it with AppTheme::withAlpha.
QColor contrastText(bool dark);
// A neutral grey whose tint reads on either theme's background.
QColor neutralGrey();
// The page a picture is made on to leave the app (an exported diagram): white in every theme.
QColor paper();
// The mark on the page the browser shows when sign-in ends: blue for signed in, red for failed.
QColor signInPageMark(bool success);

// A brand's own colour by its lower-case key (the outside services a project connects to, the
// code editors that serve tools); none for a key without one.
std::optional<QColor> brandColour(const QString& key);

} // namespace ks::inline theme
