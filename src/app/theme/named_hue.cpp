/*
 * Maps each hue to one fixed, opaque colour with a plain switch, keeping no state and never
 * consulting the current theme.
 */
#include "theme/named_hue.h"

namespace ks::inline theme {

QColor hueColor(Hue hue) {
    switch (hue) {
    case Hue::blue:
        return QColor::fromRgb(0x2196F3);
    case Hue::orange:
        return QColor::fromRgb(0xFF9800);
    case Hue::green:
        return QColor::fromRgb(0x4CAF50);
    case Hue::red:
        return QColor::fromRgb(0xF44336);
    case Hue::amber:
        return QColor::fromRgb(0xFFC107);
    case Hue::teal:
        return QColor::fromRgb(0x009688);
    case Hue::purple:
        return QColor::fromRgb(0x9C27B0);
    case Hue::deepPurple:
        return QColor::fromRgb(0x6A1B9A);
    case Hue::grey:
        return QColor::fromRgb(0x9E9E9E);
    }
    // Reached only by a value outside the enumerators, such as a cast integer, which gets the same
    // grey.
    return QColor::fromRgb(0x9E9E9E);
}

} // namespace ks::inline theme
