/*
 * Collects the theme's colours for dark or light and derives the timeline's fonts, with the text
 * and the headings scaled from the base font and the others at fixed point sizes.
 */
#include "timeline/timeline_look.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"

namespace ks::inline timeline {

namespace {
QFont points(const QFont& base, qreal pt, QFont::Weight weight = QFont::Normal) {
    QFont f = base;
    f.setPointSizeF(pt);
    f.setWeight(weight);
    return f;
}

QFont iconPoints(qreal pt) {
    QFont f = MaterialIcons::font(16);
    // Setting a point size replaces the size of 16 the font was requested with.
    f.setPointSizeF(pt);
    return f;
}
} // namespace

TimelineLook TimelineLook::make(bool dark, const QFont& base) {
    TimelineLook look;
    look.dark = dark;
    const auto scheme = AppTheme::build(dark, 1000).scheme;
    look.primary = AppTheme::primary(dark);
    look.primaryText = AppTheme::primaryText(dark);
    look.onBg = AppTheme::onBg(dark);
    look.muted = AppTheme::muted(dark);
    look.iconMuted = AppTheme::iconMuted(dark);
    look.outline = scheme.outline;
    look.surfaceHighest = scheme.surfaceContainerHighest;
    // A font sized in pixels reports a point size of -1, so 10 stands in. A base of 10 gives a
    // body of 9.5 and a heading of 8.5.
    const qreal basePt = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
    look.body = points(base, basePt * 0.95);
    look.time = points(base, 10);
    look.heading = points(base, basePt * 0.85, QFont::Bold);
    look.chip = points(base, 9, QFont::DemiBold);
    look.tag = points(base, 9);
    look.chipGlyph = iconPoints(10);
    look.glyph = iconPoints(12);
    return look;
}

} // namespace ks::inline timeline
