/*
 * Ties each meeting colour to one theme swatch, with no dark or light argument, and picks among
 * them for a priority text.
 */
#include "groups/meeting_palette.h"

#include "theme/fixed_colours.h"

namespace ks::inline project::meetingPalette {

QColor green() {
    return swatch(Swatch::emerald);
}
QColor orange() {
    return swatch(Swatch::orange700);
}
QColor blue() {
    return swatch(Swatch::blue700);
}
QColor red() {
    return swatch(Swatch::red600);
}
QColor purple() {
    return swatch(Swatch::purple600);
}
QColor deepPurple() {
    return swatch(Swatch::purple700);
}
QColor teal() {
    return swatch(Swatch::teal600);
}
QColor amber() {
    return swatch(Swatch::amber700);
}
QColor grey() {
    return swatch(Swatch::grey600);
}

// Upper-casing makes "High" match "HIGH" and give red. Nothing is trimmed, so " high" falls
// through to grey, as an empty text does.
QColor priority(const QString& text) {
    const QString p = text.toUpper();
    if (p == QLatin1String("HIGH"))
        return red();
    if (p == QLatin1String("MEDIUM"))
        return orange();
    if (p == QLatin1String("LOW"))
        return green();
    return grey();
}

} // namespace ks::inline project::meetingPalette
