#include "theme/app_theme.h"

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
QColor AppTheme::criticalAccent() {
    return QColor::fromRgb(0xF44336);
}
QColor AppTheme::pinnedAccent(bool dark) {
    return QColor::fromRgb(dark ? 0xD4924A : 0xB5702A);
}
QColor AppTheme::errorColor(bool dark) {
    return build(dark, 1000).scheme.error;
}
