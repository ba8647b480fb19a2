#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

namespace ks::inline testing {

// The colour a widget draws its text or glyph in, read from what it paints (not from its
// palette or style sheet): that of the pixel that stands out most from the background at its
// top left corner.
inline QColor drawnInk(QWidget* widget) {
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const QRgb background = image.pixel(0, 0);
    const auto distance = [background](QRgb c) {
        return qAbs(qRed(c) - qRed(background)) + qAbs(qGreen(c) - qGreen(background)) +
               qAbs(qBlue(c) - qBlue(background));
    };
    QRgb ink = background;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (distance(line[x]) > distance(ink))
                ink = line[x];
    }
    return QColor(ink);
}

// Whether two colours differ by no more than rounding does.
inline bool nearColour(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
}

} // namespace ks::inline testing
