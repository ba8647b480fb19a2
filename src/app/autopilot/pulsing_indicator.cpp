/*
 * Paints a solid dot with a halo driven by a looping animation that runs from 0 to 1. Every new
 * value schedules a repaint, and paintEvent derives the halo's size and strength from the current
 * value alone. Showing the widget starts the loop and hiding it stops it, so a hidden dot asks for
 * no repaints.
 */
#include "autopilot/pulsing_indicator.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

namespace ks::inline autopilot {

PulsingIndicator::PulsingIndicator(const QColor& color, QWidget* parent)
    : QWidget(parent), m_color(color), m_pulse(new QVariantAnimation(this)) {
    setFixedSize(20, 20);
    m_pulse->setStartValue(0.0);
    m_pulse->setEndValue(1.0);
    m_pulse->setDuration(1200);
    m_pulse->setEasingCurve(QEasingCurve::InOutQuad);
    // Each cycle starts again from the small, bright halo.
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

bool PulsingIndicator::isPulsing() const {
    return m_pulse->state() == QAbstractAnimation::Running;
}

void PulsingIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = m_pulse->currentValue().toReal();
    // At t = 0 the halo has radius 6.4 and alpha 0.24, at t = 1 radius 11.2 and alpha 0. It passes
    // the widget's edge, 10 from the centre, only near t = 0.56, when alpha is down to about 0.1.
    const qreal scale = 0.8 + 0.6 * t;
    const qreal opacity = 0.8 * (1.0 - t);
    QColor halo = m_color;
    halo.setAlphaF(0.3 * opacity);
    const QPointF c(width() / 2.0, height() / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(c, 8 * scale, 8 * scale);
    p.setBrush(m_color);
    p.drawEllipse(c, 5, 5);
}

void PulsingIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_pulse->start();
}

void PulsingIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_pulse->stop();
}

} // namespace ks::inline autopilot

#include "moc_pulsing_indicator.cpp"
