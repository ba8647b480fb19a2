/*
 * Draws a faint full circle and a brighter arc over it, turned by an endless animation. Each tick
 * of the animation stores the angle and asks for a repaint, which reads it back. The show and hide
 * events start and stop the ticks.
 */
#include "ui/progress_ring.h"

#include <QPainter>
#include <QVariantAnimation>

namespace ks::inline ui {

ProgressRing::ProgressRing(int diameter, qreal strokeWidth, QWidget* parent)
    : QWidget(parent), m_stroke(strokeWidth), m_spin(new QVariantAnimation(this)) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    // One turn takes a second; 360 looks the same as 0, so the loop shows no jump.
    m_spin->setStartValue(0);
    m_spin->setEndValue(360);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toInt();
        update();
    });
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the stroke falls outside the outline, and a pixel more leaves room for the smoothed
    // edge: a stroke of 3.5 gives 2.75.
    const qreal inset = m_stroke / 2 + 1;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QColor track = palette().color(QPalette::Highlight);
    track.setAlphaF(0.15);
    p.setPen(QPen(track, m_stroke));
    p.drawEllipse(r);
    p.setPen(QPen(palette().color(QPalette::Highlight), m_stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in 1/16 degree, counter-clockwise; spin clockwise with a 100° arc.
    p.drawArc(r, -m_angle * 16, 100 * 16);
}

void ProgressRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_spin->start();
}

void ProgressRing::hideEvent(QHideEvent* event) {
    m_spin->stop();
    QWidget::hideEvent(event);
}

} // namespace ks::inline ui

#include "moc_progress_ring.cpp"
