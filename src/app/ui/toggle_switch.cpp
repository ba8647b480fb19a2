/*
 * Paints a fixed-size on/off switch over the checkable state that QAbstractButton keeps. Theme and
 * state are read afresh at each paint, so a theme change needs no more than a repaint.
 */
#include "ui/toggle_switch.h"

#include "theme/app_theme.h"
#include "theme/applied_theme.h"

#include <QPainter>

namespace ks::inline ui {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
    connect(&AppliedTheme::instance(), &AppliedTheme::changed, this, qOverload<>(&QWidget::update));
}

QSize ToggleSwitch::sizeHint() const {
    return {44, 24};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const bool dark = AppliedTheme::instance().isDark();
    const KsPalette& p = AppTheme::palette(dark);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 44 by 24 widget leaves a track of 42 by 22, inset so that the focus outline is not
    // clipped.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    const QColor on = KsPalette::color(p.primary);
    const QColor off = KsPalette::color(p.divider);
    painter.setPen(hasFocus() ? QPen(on, 1.5) : Qt::NoPen);
    painter.setBrush(isChecked() ? on : off);
    if (!isEnabled())
        painter.setOpacity(0.5);
    painter.drawRoundedRect(track, radius, radius);
    const double d = track.height() - 6;
    // The thumb is 22 - 6 = 16 wide with a gap of 3 at the track's ends: x is 1 + 3 = 4 when off
    // and 43 - 3 - 16 = 24 when on.
    const double x = isChecked() ? track.right() - 3 - d : track.left() + 3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? AppliedTheme::instance().theme().scheme.onPrimary
                                 : KsPalette::color(p.card));
    painter.drawEllipse(QRectF(x, track.top() + 3, d, d));
}

} // namespace ks::inline ui

#include "moc_toggle_switch.cpp"
