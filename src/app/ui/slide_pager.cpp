#include "ui/slide_pager.h"

#include <QEasingCurve>
#include <QVariantAnimation>
#include <cmath>

namespace ks::inline ui {

namespace {
constexpr int kSlideMs = 250;
} // namespace

SlidePager::SlidePager(QWidget* parent) : QWidget(parent), m_slide(new QVariantAnimation(this)) {
    // The pages outside the view are children too: only the view's own rectangle is drawn.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_slide->setDuration(kSlideMs);
    // The standard ease-in-out: slow start, slow end.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    m_slide->setEasingCurve(curve);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_position = value.toDouble();
        placePages();
    });
}

void SlidePager::addPage(QWidget* page) {
    page->setParent(this);
    m_pages << page;
    page->show();
    placePages();
}

void SlidePager::setCurrentIndex(int index, bool animated) {
    if (index < 0 || index >= m_pages.size())
        return;
    const bool changed = index != m_current;
    m_current = index;
    m_slide->stop();
    if (animated && isVisible() && std::abs(m_position - index) > 1e-9) {
        m_slide->setStartValue(m_position);
        m_slide->setEndValue(double(index));
        m_slide->start();
    } else {
        m_position = index;
        placePages();
    }
    if (changed)
        Q_EMIT currentIndexChanged(index);
}

bool SlidePager::isSliding() const {
    return m_slide->state() == QAbstractAnimation::Running;
}

void SlidePager::resizeEvent(QResizeEvent*) {
    placePages();
}

void SlidePager::placePages() {
    const int w = width();
    for (int i = 0; i < m_pages.size(); ++i) {
        const double x = (i - m_position) * w;
        QWidget* page = m_pages[i];
        page->setGeometry(int(std::lround(x)), 0, w, height());
        // Pages wholly outside the view are hidden, so they take no paint and no input.
        page->setVisible(x > -w && x < w);
    }
}

} // namespace ks::inline ui

#include "moc_slide_pager.cpp"
