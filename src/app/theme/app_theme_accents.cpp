#include "theme/app_theme.h"

namespace ks::inline theme {

QColor AppTheme::planAccent() {
    return QColor::fromRgb(0xFF9800);
}
QColor AppTheme::learnAccent() {
    return QColor::fromRgb(0x009688);
}
QColor AppTheme::chatModeAccent() {
    return QColor::fromRgb(0x607D8B);
}
QColor AppTheme::warnAccent() {
    return QColor::fromRgb(0xFFC107);
}
QColor AppTheme::persistedAccent() {
    return QColor::fromRgb(0x4CAF50);
}
QColor AppTheme::inMemoryAccent() {
    return QColor::fromRgb(0xFF9800);
}
QColor AppTheme::criticalAccent() {
    return QColor::fromRgb(0xF44336);
}
QColor AppTheme::pinnedAccent(bool dark) {
    return QColor::fromRgb(dark ? 0xD4924A : 0xB5702A);
}
QColor AppTheme::errorColor(bool dark) {
    return QColor::fromRgb(dark ? 0xCF6679 : 0xB00020);
}
QColor AppTheme::floatingCardBg(bool dark) {
    return dark ? QColor::fromRgb(0x1C1F27) : QColor(Qt::white);
}
QColor AppTheme::successAccent() {
    return QColor::fromRgb(0x4CAF50);
}

// Note cards and the note editor draw on the per-note colours, not on the palette, so their
// text keeps fixed colours that read on every card colour.
QColor AppTheme::noteText(bool dark) {
    return QColor::fromRgb(dark ? 0xE2E4EA : 0x1E2128);
}
QColor AppTheme::noteMutedText(bool dark) {
    return QColor::fromRgb(dark ? 0x9AA0AC : 0x636878);
}
// The unchecked selection circle of a card.
QColor AppTheme::checkCircleBorder() {
    return QColor::fromRgb(0xBDBDBD);
}

} // namespace ks::inline theme
