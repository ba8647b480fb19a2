#include "theme/app_theme.h"

#include <algorithm>
#include <cmath>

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
    // Contrast depends on luminance alone: the surface nearest the middle reads worst.
    const KsPalette& p = palette(dark);
    QColor worst;
    for (QRgb s : {p.bg, p.surface, p.panel, p.card}) {
        const QColor c = KsPalette::color(s);
        if (!worst.isValid() || (dark ? luminance(c) > luminance(worst) : luminance(c) < luminance(worst)))
            worst = c;
    }
    return worst;
}

QColor AppTheme::readableInk(const QColor& ink, bool dark) {
    return readableOn(ink, hardestSurface(dark));
}

QColor AppTheme::chipInk(const QColor& colour, double tint, const QColor& ground) {
    return readableOn(colour, over(withAlpha(colour, tint), ground));
}

} // namespace ks::inline theme
