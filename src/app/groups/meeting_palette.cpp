#include "groups/meeting_palette.h"

namespace ks::inline project::meetingPalette {

QColor green() {
    return QColor(0x22, 0xC5, 0x5E);
}
QColor orange() {
    return QColor(0xF5, 0x7C, 0x00);
}
QColor blue() {
    return QColor(0x19, 0x76, 0xD2);
}
QColor red() {
    return QColor(0xE5, 0x39, 0x35);
}
QColor purple() {
    return QColor(0x8E, 0x24, 0xAA);
}
QColor deepPurple() {
    return QColor(0x7B, 0x1F, 0xA2);
}
QColor teal() {
    return QColor(0x00, 0x89, 0x7B);
}
QColor amber() {
    return QColor(0xFF, 0xA0, 0x00);
}
QColor grey() {
    return QColor(0x75, 0x75, 0x75);
}

QColor priority(const QString& text) {
    const QString p = text.toUpper();
    if (p == QLatin1String("HIGH"))
        return red();
    if (p == QLatin1String("MEDIUM"))
        return orange();
    if (p == QLatin1String("LOW"))
        return green();
    return grey();
}

} // namespace ks::inline project::meetingPalette
