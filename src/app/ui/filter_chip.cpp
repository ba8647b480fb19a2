/*
 * Draws a pill-shaped toggle whose look is a blend between two states. setSelected() flips the
 * logical state at once and starts an animation that moves m_mix towards 0 or 1; each step stores
 * the new blend and asks for a repaint, and paintEvent() derives the border, fill and text colours
 * from it. A click alone changes nothing here: whoever owns the chip reacts to clicked() and calls
 * setSelected().
 */
#include "ui/filter_chip.h"

#include "theme/app_theme.h"
#include "theme/applied_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace ks::inline ui {

namespace {
QColor mixed(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}
} // namespace

FilterChip::FilterChip(const QString& label, bool selected, QWidget* parent)
    : QAbstractButton(parent), m_selected(selected), m_mix(selected ? 1.0 : 0.0),
      m_anim(new QVariantAnimation(this)) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_anim->setDuration(120);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_mix = v.toReal();
        QWidget::update();
    });
}

void FilterChip::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_anim->stop();
    // Starts from the blend now on screen, so a change made midway turns back without a jump:
    // deselected at 0.4, the chip eases from 0.4 to 0.
    m_anim->setStartValue(m_mix);
    m_anim->setEndValue(selected ? 1.0 : 0.0);
    m_anim->start();
    updateGeometry();
}

QFont FilterChip::chipFont(bool selected) const {
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    return f;
}

QSize FilterChip::sizeHint() const {
    // Sized for the bolder face so that selecting a chip does not shift its neighbours.
    const QFontMetrics fm(chipFont(true));
    return QSize(fm.horizontalAdvance(text()) + 20 + 2, fm.height() + 6 + 2);
}

void FilterChip::paintEvent(QPaintEvent*) {
    const bool dark = AppliedTheme::instance().isDark();
    const QColor primary = AppTheme::primary(dark);
    QColor fillOn = primary;
    fillOn.setAlphaF(0.15);
    // The same colour at zero alpha, so the blend changes only the opacity: at m_mix 0.5 the fill
    // has alpha 0.075.
    QColor fillOff = primary;
    fillOff.setAlphaF(0.0);
    const QColor border = mixed(AppTheme::iconMuted(dark), primary, m_mix);
    const QColor fg = mixed(AppTheme::muted(dark), AppTheme::primaryText(dark), m_mix);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 0.8 pen width, so the outline stays inside the widget and is not clipped.
    const QRectF r = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
    const qreal radius = std::min<qreal>(20, r.height() / 2);
    p.setPen(QPen(border, 0.8));
    p.setBrush(mixed(fillOff, fillOn, m_mix));
    p.drawRoundedRect(r, radius, radius);
    if (hasFocus()) {
        p.setPen(QPen(primary, 1.2, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
    }
    // The weight follows the new state at once; only the colours ease.
    p.setFont(chipFont(m_selected));
    p.setPen(fg);
    p.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace ks::inline ui

#include "moc_filter_chip.cpp"
