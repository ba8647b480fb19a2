/*
 * Takes the colours of the applied theme into a plain struct and answers which font or colour a
 * style, button variant or badge name gets. current() copies the values, so an object made before
 * a theme change keeps the old colours until current() is called again. The lookups compare names
 * exactly, and a name they do not know falls through to a default instead of failing.
 */
#include "ks_ui_kit/ks_ui_theme.h"

#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/fixed_colours.h"

namespace ks::inline ui_kit {

KsUiTheme KsUiTheme::current() {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    KsUiTheme t;
    t.onSurface = theme.scheme.onSurface;
    t.onSurfaceVariant = theme.ink.muted;
    t.outline = KsPalette::color(theme.palette.divider);
    t.surface = KsPalette::color(theme.palette.card);
    t.surfaceHighest = theme.scheme.surfaceContainerHighest;
    t.primary = theme.scheme.primary;
    t.primaryText = theme.ink.primary;
    t.primaryFill = theme.scheme.primaryFill;
    t.onPrimary = theme.scheme.onPrimary;
    t.chipSelected = theme.scheme.primaryContainer;
    // Copies a field set above, so it has to stay after the onSurfaceVariant assignment.
    t.chipLabel = t.onSurfaceVariant;
    t.dark = theme.isDark();
    return t;
}

QFont KsUiTheme::textFont(const QString& style, bool bold) const {
    QFont font(AppTheme::fontFamily());
    int weight = 400;
    double px = 14;
    if (style == QLatin1String("headline")) {
        px = 16;
        weight = 600;
    } else if (style == QLatin1String("label")) {
        px = 12;
        weight = 600;
    } else if (style == QLatin1String("caption")) {
        px = 11;
    }
    // Applied after the style, so it wins over the style's weight: a bold headline is 16 px at
    // 700, not 600.
    if (bold)
        weight = 700;
    font.setPixelSize(static_cast<int>(px));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QColor KsUiTheme::textColor(const QString& style) const {
    return style == QLatin1String("caption") ? onSurfaceVariant : onSurface;
}

QColor KsUiTheme::buttonColor(const std::optional<QString>& variant) const {
    // An empty optional equals no name, so a button without a variant reaches the primary fill.
    if (variant == QLatin1String("danger"))
        return swatch(Swatch::red700);
    if (variant == QLatin1String("secondary"))
        return surfaceHighest;
    return primaryFill;
}

QColor KsUiTheme::buttonForeground(const std::optional<QString>& variant) const {
    if (variant == QLatin1String("danger"))
        return onAccent();
    if (variant == QLatin1String("secondary"))
        return onSurfaceVariant;
    return onPrimary;
}

QColor KsUiTheme::badgeColor(const std::optional<QString>& color) const {
    if (color == QLatin1String("success"))
        return swatch(Swatch::green600);
    if (color == QLatin1String("warning"))
        return swatch(Swatch::orange600);
    if (color == QLatin1String("error"))
        return swatch(Swatch::red600);
    if (color == QLatin1String("info"))
        return primary;
    return surfaceHighest;
}

QColor KsUiTheme::badgeForeground(const std::optional<QString>& color) const {
    // White on a badge's colour where it reads; on the light ones (orange, green, a light
    // theme's grey) the nearest grey that does.
    const QColor ink = color == QLatin1String("neutral") ? onSurfaceVariant : onAccent();
    // "neutral" has no case in badgeColor(), so it is checked against surfaceHighest, the same
    // fill an absent colour gets.
    return AppTheme::readableOn(ink, badgeColor(color));
}

} // namespace ks::inline ui_kit
