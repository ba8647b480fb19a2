#include "theme/app_theme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace ks::inline theme {

namespace {

double channel(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// The luminance at which black and white text read equally well: a ground above it takes a
// darker ink, one below it a lighter ink.
constexpr double kMidLuminance = 0.179;

// A colour that has to move for its text to read moves a little past the line: a see-through
// fill is blended by the painter with its own rounding.
constexpr double kInkMargin = 0.1;

// What a painter draws: eight bits a channel.
QColor drawn(const QColor& c) {
    return QColor::fromRgb(c.rgb());
}

// The tint of the primary colour under a row the pointer is over, and the strongest under what is
// selected (a row, a tab, an entry, a chip).
constexpr double kHoverTint = 0.08;
constexpr double kSelectedTint = 0.15;
// The strongest tint of the error colour under an error's text: a banner in the dark theme.
constexpr double kErrorTint = 0.22;

// Of some grounds, the one text reads worst on: contrast depends on luminance alone, so in a
// dark palette the lightest, in a light one the darkest.
QColor hardestOf(std::initializer_list<QColor> grounds, bool dark) {
    QColor worst;
    for (const QColor& c : grounds) {
        if (!worst.isValid() || (dark ? luminance(c) > luminance(worst) : luminance(c) < luminance(worst)))
            worst = c;
    }
    return worst;
}

QColor surfaceOf(const KsPalette& p, bool dark) {
    const auto c = KsPalette::color;
    return hardestOf({c(p.bg), c(p.surface), c(p.panel), c(p.card), c(p.inputFill), c(p.codeBg)}, dark);
}

QColor tinted(const QColor& colour, double tint, const QColor& ground) {
    return AppTheme::over(AppTheme::withAlpha(colour, tint), ground);
}

// The colours one palette's text is drawn in.
struct TextInks {
    QColor muted;
    QColor hint;
    QColor primary;
    QColor primaryFill;
    QColor inlineCode;
    QColor error;
};

TextInks inksOf(const KsPalette& p, bool dark) {
    const auto c = KsPalette::color;
    const QColor surface = surfaceOf(p, dark);
    const QColor primary = c(p.primary);
    const QColor error = AppTheme::errorColor(dark);
    TextInks ink;
    // Muted text also marks the attachments in the user's bubble, and stands in rows under the
    // pointer.
    ink.muted = AppTheme::readableOn(
        c(p.onMuted), hardestOf({surface, c(p.userBubble), tinted(primary, kHoverTint, surface)}, dark));
    ink.hint = AppTheme::readableOn(c(p.iconMuted), surface);
    // Text in the primary colour marks what is selected, on the primary's own tint.
    ink.primary =
        AppTheme::readableOn(primary, hardestOf({surface, tinted(primary, kSelectedTint, surface)}, dark));
    // The label on a filled primary is white: the fill moves away from it, as an ink would.
    ink.primaryFill = AppTheme::readableOn(primary, QColor(Qt::white));
    ink.inlineCode = AppTheme::readableOn(c(p.inlineCodeFg), c(p.inlineCodeBg));
    ink.error = AppTheme::readableOn(
        error, hardestOf({surface, c(p.userBubble), tinted(error, kErrorTint, surface)}, dark));
    return ink;
}

// The inks depend on the palette alone: worked out once for each theme and brightness.
const TextInks& inks(bool dark) {
    static const QList<std::array<TextInks, 2>> table = [] {
        QList<std::array<TextInks, 2>> t;
        for (const KsSuperTheme& theme : AppTheme::superThemes())
            t.append({inksOf(theme.light, false), inksOf(theme.dark, true)});
        return t;
    }();
    return table[&AppTheme::active() - &AppTheme::superThemes().front()][dark ? 1 : 0];
}

} // namespace

double AppTheme::contrast(const QColor& a, const QColor& b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor AppTheme::over(const QColor& top, const QColor& under) {
    const QColor t = top.toRgb(), u = under.toRgb();
    const double a = t.alphaF();
    return drawn(QColor::fromRgbF(float(t.redF() * a + u.redF() * (1 - a)),
                                  float(t.greenF() * a + u.greenF() * (1 - a)),
                                  float(t.blueF() * a + u.blueF() * (1 - a))));
}

QColor AppTheme::readableOn(const QColor& ink, const QColor& ground) {
    const QColor base = drawn(ground);
    const QColor seen = over(ink, base);
    if (contrast(seen, base) >= kTextContrast)
        return ink;
    float hue = 0, saturation = 0, lightness = 0;
    seen.toHsl().getHslF(&hue, &saturation, &lightness);
    const bool darker = luminance(base) > kMidLuminance;
    const auto at = [&](double l) { return drawn(QColor::fromHslF(hue, saturation, float(l))); };
    // The lightness moves only away from the ground's, so contrast grows with each step: the
    // search finds the step nearest the colour's own that reads.
    const double wanted = kTextContrast + kInkMargin;
    double near = lightness, far = darker ? 0.0 : 1.0;
    if (contrast(at(far), base) < wanted)
        return contrast(Qt::black, base) >= contrast(Qt::white, base) ? QColor(Qt::black) : QColor(Qt::white);
    for (int i = 0; i < 24; ++i) {
        const double mid = (near + far) / 2;
        if (contrast(at(mid), base) >= wanted)
            far = mid;
        else
            near = mid;
    }
    return at(far);
}

QColor AppTheme::hardestSurface(bool dark) {
    return surfaceOf(palette(dark), dark);
}

QColor AppTheme::readableInk(const QColor& ink, bool dark) {
    return readableOn(ink, hardestSurface(dark));
}

QColor AppTheme::chipInk(const QColor& colour, double tint, const QColor& ground) {
    return readableOn(colour, over(withAlpha(colour, tint), ground));
}

QColor AppTheme::muted(bool dark) {
    return inks(dark).muted;
}
QColor AppTheme::hintText(bool dark) {
    return inks(dark).hint;
}
QColor AppTheme::primaryText(bool dark) {
    return inks(dark).primary;
}
QColor AppTheme::primaryFill(bool dark) {
    return inks(dark).primaryFill;
}
QColor AppTheme::inlineCodeFg(bool dark) {
    return inks(dark).inlineCode;
}
QColor AppTheme::errorText(bool dark) {
    return inks(dark).error;
}

} // namespace ks::inline theme
