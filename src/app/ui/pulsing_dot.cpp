/*
 * Draws a filled circle whose opacity follows a looping animation. Each tick turns the animation's
 * progress into an opacity and asks for a repaint, and the show and hide events start and stop it.
 */
#include "ui/pulsing_dot.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

namespace ks::inline ui {

PulsingDot::PulsingDot(const QColor& color, QWidget* parent)
    : QWidget(parent), m_color(color), m_anim(new QVariantAnimation(this)) {
    setFixedSize(8, 8);
    // Clicks go to what lies beneath the dot.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // One cycle is there and back; the curve eases each half.
    m_anim->setDuration(1800);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setLoopCount(-1);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal t = value.toReal();
        // Folds the progress into a rise and a fall: 0.25 and 0.75 both give 0.5, which the curve
        // keeps, so the opacity is 0.65 at either point.
        const qreal half = t < 0.5 ? t * 2 : (1.0 - t) * 2;
        m_opacity = 0.3 + 0.7 * QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(half);
        update();
    });
}

bool PulsingDot::isPulsing() const {
    return m_anim->state() == QAbstractAnimation::Running;
}

void PulsingDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor c = m_color;
    c.setAlphaF(float(m_opacity));
    p.setBrush(c);
    p.drawEllipse(rect());
}

void PulsingDot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_anim->start();
}

void PulsingDot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_anim->stop();
}

} // namespace ks::inline ui

#include "moc_pulsing_dot.cpp"
