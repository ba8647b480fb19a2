#pragma once

#include "theme/ks_palette.h"

#include <QString>

namespace ks::inline theme {

// One named theme: its stored id, display name, swatch glyph and both palettes.
struct KsSuperTheme {
    QString id;
    QString name;
    char32_t icon; // code point in the "MaterialIcons" family
    KsPalette light;
    KsPalette dark;
};

} // namespace ks::inline theme
