#pragma once

#include <QHash>
#include <QImage>
#include <QRect>
#include <QRgb>
#include <algorithm>
#include <cmath>

namespace ks::inline testing {

// What text needs against what it stands on to be read.
constexpr double kTextContrast = 4.5;

// The relative luminance of a colour, as WCAG defines it.
inline double luminance(QRgb c) {
    auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

inline double contrast(QRgb a, QRgb b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// `top` at `alpha` over the opaque `under`.
inline QRgb blend(QRgb top, double alpha, QRgb under) {
    const double a = std::clamp(alpha, 0.0, 1.0);
    return qRgb(qRound(qRed(top) * a + qRed(under) * (1 - a)),
                qRound(qGreen(top) * a + qGreen(under) * (1 - a)),
                qRound(qBlue(top) * a + qBlue(under) * (1 - a)));
}

// The commonest colour of a box of the picture: what a short text in it stands on.
inline QRgb groundOf(const QImage& image, const QRect& box) {
    QHash<QRgb, int> count;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++count[image.pixel(x, y) | 0xff000000];
    return std::max_element(count.cbegin(), count.cend()).key();
}

// How a text in a box of the picture reads: the colour it is drawn in, taken where a stroke
// covers a pixel whole (the pixel of the box that stands out most from its ground), against
// that ground.
inline double textContrastIn(const QImage& image, const QRect& box) {
    const QRgb ground = groundOf(image, box);
    double best = 1;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            best = std::max(best, contrast(image.pixel(x, y) | 0xff000000, ground));
    return best;
}

} // namespace ks::inline testing
