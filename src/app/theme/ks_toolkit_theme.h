#pragma once

#include "theme/ks_palette.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <array>

namespace ks::inline theme {

enum class KsBrightness { Light, Dark };

// The toolkit-level colour scheme derived from one palette.
struct KsColorScheme {
    QColor primary;
    QColor onPrimary;
    // What a filled button, badge or selection in the primary colour is filled with under a
    // label in onPrimary (AppTheme::primaryFill).
    QColor primaryFill;
    QColor secondary;
    QColor onSecondary;
    QColor surface;
    QColor onSurface;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor outline;
    QColor surfaceContainerHighest;
    QColor error;
    QColor onError;
    QColor background;
    QColor onBackground;
};

// The fifteen text styles of the type scale, in the order of the scale.
enum class KsTextRole {
    DisplayLarge,
    DisplayMedium,
    DisplaySmall,
    HeadlineLarge,
    HeadlineMedium,
    HeadlineSmall,
    TitleLarge,
    TitleMedium,
    TitleSmall,
    BodyLarge,
    BodyMedium,
    BodySmall,
    LabelLarge,
    LabelMedium,
    LabelSmall,
};
inline constexpr int kTextRoleCount = 15;

// The colours text of the palette's own roles is drawn in, each readable on what that text
// stands on (AppTheme::muted, hintText, primaryText, errorText).
struct KsTextInks {
    QColor muted;
    QColor hint;
    QColor primary;
    QColor error;
};

// Sizes are logical pixels and may be fractional (the scale factor multiplies them).
struct KsTextStyle {
    double size = 13;
    int weight = 400;
    QColor color;
};

// Everything the application shell applies for one brightness: the toolkit palette, the
// application style sheet and the text styles. Built by AppTheme::light / AppTheme::dark.
struct KsToolkitTheme {
    KsBrightness brightness = KsBrightness::Dark;
    KsPalette palette{};
    KsColorScheme scheme;
    KsTextInks ink;
    QColor pageBackground;
    double textScale = 1.0;
    QString fontFamily;
    QString monospaceFamily;
    std::array<KsTextStyle, kTextRoleCount> text{};

    bool isDark() const { return brightness == KsBrightness::Dark; }
    const KsTextStyle& style(KsTextRole role) const { return text[static_cast<int>(role)]; }
    // A font of the theme's family for a text style; `family` overrides it (code views).
    QFont font(KsTextRole role, const QString& family = {}) const;
    // The toolkit palette every widget inherits.
    QPalette toQPalette() const;
    // The application style sheet: the shapes and colours the palette alone cannot express.
    QString styleSheet() const;
};

// Logical pixels to the point size Qt lays text out with (96 logical dots per inch).
double pixelsToPoints(double px);

} // namespace ks::inline theme
