/*
 * Maps a tag to a fixed palette entry by a plain character sum.
 */
#include "groups/tag_color.h"

#include "theme/fixed_colours.h"

#include <array>

namespace ks::inline project {

QColor tagColor(const QString& tag) {
    static constexpr std::array<Swatch, 10> kPalette = {
        Swatch::cornflower,  Swatch::green500, Swatch::orange500,     Swatch::pink500,
        Swatch::purple500,   Swatch::cyan500,  Swatch::lightGreen500, Swatch::deepOrange500,
        Swatch::blueGrey500, Swatch::brown500};
    quint64 sum = 0;
    for (const QChar c : tag)
        sum += c.unicode();
    // For "ab" the sum is 97 + 98 = 195, and 195 % 10 = 5 picks cyan500.
    return swatch(kPalette[sum % kPalette.size()]);
}

} // namespace ks::inline project
