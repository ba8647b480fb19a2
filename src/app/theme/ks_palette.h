#pragma once

#include <QColor>
#include <QRgb>

namespace ks::inline theme {

// One palette of one brightness: the eighteen colour roles every screen reads.
struct KsPalette {
    QRgb bg;
    QRgb surface;
    QRgb panel;
    QRgb card;
    QRgb divider;
    QRgb primary;
    QRgb secondary;
    QRgb onBg;
    QRgb onMuted;
    QRgb iconMuted;
    QRgb inputFill;
    QRgb userBubble;
    QRgb codeBg;
    QRgb inlineCodeFg;
    QRgb inlineCodeBg;
    QRgb primaryContainer;
    QRgb onPrimaryContainer;
    QRgb onSecondary;

    static QColor color(QRgb rgb) { return QColor::fromRgb(rgb); }
};

} // namespace ks::inline theme
