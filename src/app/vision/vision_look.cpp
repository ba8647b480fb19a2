/*
 * Works out one set of theme colours for light or dark and makes the labels and buttons that carry
 * them. make() returns the set by value; the widget factories are const, reading only the stored
 * dark flag and the colours passed to them. A widget made without a parent belongs to nobody until
 * a layout or a later setParent() adopts it, so the caller has to place it.
 */
#include "vision/vision_look.h"

#include "theme/app_theme.h"
#include "theme/ks_palette.h"
#include "theme/named_hue.h"
#include "ui/glyph_label.h"
#include "ui/text_label.h"

#include <QLabel>
#include <QPushButton>

namespace ks::inline vision {

// The background, text, panel and error colours follow `dark`, directly or through the scheme
// built for it. Success, warning, amber, teal and grey come from calls that take no dark flag, so
// they are the same in both modes.
VisionLook VisionLook::make(bool dark) {
    VisionLook look;
    const auto scheme = AppTheme::build(dark, 1000).scheme;
    look.dark = dark;
    look.primary = AppTheme::primary(dark);
    look.onPrimary = scheme.onPrimary;
    look.onBg = AppTheme::onBg(dark);
    look.muted = AppTheme::muted(dark);
    look.iconMuted = AppTheme::iconMuted(dark);
    look.panel = AppTheme::cardBg(dark);
    look.outline = AppTheme::withAlpha(scheme.outline, 0.35);
    look.success = AppTheme::successAccent();
    look.error = AppTheme::errorColor(dark);
    look.warning = hueColor(Hue::orange);
    // The deeper amber of a button that carries white text.
    look.amber = hueColor(Hue::amber).darker(112);
    look.teal = hueColor(Hue::teal);
    look.grey = hueColor(Hue::grey);
    return look;
}

// A `points` of 0 or less keeps the font's own size, because a point size must be above 0. The
// colour goes into the palette, so a caller may later add a style sheet with only a background and
// keep this ink.
QLabel* VisionLook::label(const QString& text, const QColor& colour, qreal points, bool bold,
                          QWidget* parent) const {
    auto* l = new TextLabel(text, parent);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    QFont f = l->font();
    if (points > 0)
        f.setPointSizeF(points);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

QPushButton* VisionLook::textButton(char16_t glyph, const QString& text, const QColor& colour,
                                    QWidget* parent) const {
    auto* b = new QPushButton(text, parent);
    if (glyph)
        b->setIcon(iconFromGlyph(glyph, colour, 16));
    b->setCursor(Qt::PointingHandCursor);
    // The ink is worked out against the same 0.1 tint that hover and focus paint behind it, so the
    // two values have to change together.
    b->setStyleSheet(
        QStringLiteral("QPushButton{background:transparent;color:%1;border:none;border-radius:6px;"
                       "padding:4px 8px;font-weight:600;}"
                       "QPushButton:hover,QPushButton:focus{background:%2;}"
                       "QPushButton:disabled{color:%3;}")
            .arg(AppTheme::css(AppTheme::chipInk(colour, 0.1, AppTheme::hardestSurface(dark))),
                 AppTheme::css(colour, 0.1), AppTheme::css(colour, 0.4)));
    return b;
}

QPushButton* VisionLook::filledButton(char16_t glyph, const QString& text, const QColor& fill,
                                      const QColor& onFill, QWidget* parent) const {
    auto* b = new QPushButton(text, parent);
    if (glyph)
        b->setIcon(iconFromGlyph(glyph, onFill, 16));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(32);
    // The fill moves away from its label as far as the label needs to read on it.
    const QColor readable = AppTheme::readableOn(fill, onFill);
    // Hover darkens the adjusted fill, not the one passed in: darker(112) divides the HSV value by
    // 1.12, so 224 becomes 200. The disabled state fades the original fill instead.
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;"
                                    "padding:0 14px;font-weight:600;}"
                                    "QPushButton:hover,QPushButton:focus{background:%3;}"
                                    "QPushButton:disabled{background:%4;}")
                         .arg(AppTheme::css(readable), AppTheme::css(onFill),
                              AppTheme::css(readable.darker(112)), AppTheme::css(fill, 0.55)));
    return b;
}

QPushButton* VisionLook::tonalButton(char16_t glyph, const QString& text, const QColor& colour,
                                     QWidget* parent) const {
    auto* b = new QPushButton(text, parent);
    if (glyph)
        b->setIcon(iconFromGlyph(glyph, colour, 16));
    b->setCursor(Qt::PointingHandCursor);
    // The ink is fitted to the 0.22 tint of hover, the stronger of the two backgrounds, and not to
    // the resting 0.14.
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;"
                                    "padding:5px 12px;font-weight:600;}"
                                    "QPushButton:hover,QPushButton:focus{background:%3;}")
                         .arg(AppTheme::css(colour, 0.14),
                              AppTheme::css(AppTheme::chipInk(colour, 0.22, AppTheme::hardestSurface(dark))),
                              AppTheme::css(colour, 0.22)));
    return b;
}

} // namespace ks::inline vision
