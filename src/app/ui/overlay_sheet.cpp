/*
 * Covers a window with a shaded layer that carries one content widget, either centred or attached
 * to the bottom edge. Every change of size, limits or window geometry goes through place(), which
 * computes the content's rectangle anew. Escape, or a press outside the content where that is
 * enabled, ends in dismiss(), which works once and then deletes the layer.
 */
#include "ui/overlay_sheet.h"

#include "theme/applied_theme.h"
#include "theme/fixed_colours.h"

#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace ks::inline ui {

OverlaySheet::OverlaySheet(QWidget* window, QWidget* content, QSize maxSize)
    : QWidget(window), m_content(content), m_maxSize(maxSize) {
    setObjectName(QStringLiteral("overlaySheet"));
    setFocusPolicy(Qt::StrongFocus);
    content->setParent(this);
    window->installEventFilter(this);
    place();
    raise();
    show();
    // Reparenting hides a widget in Qt, so the content has to be shown explicitly.
    content->show();
}

void OverlaySheet::place() {
    QWidget* host = parentWidget();
    if (!host)
        return;
    // The layer takes the window's size first, because the calculations below and room() read the
    // layer's own width and height.
    setGeometry(host->rect());
    if (m_bottom) {
        // In a window of 1000 by 800 with a maximum width of 600 and a fraction of 0.5, the
        // content is 600 by 400 at (200, 400). The maximum height plays no part in this mode.
        const int w = std::min(m_maxSize.width(), width());
        const int h = int(height() * m_fraction);
        if (m_content)
            m_content->setGeometry((width() - w) / 2, height() - h, w, h);
        return;
    }
    const QSize fits = room();
    const int w = std::min(m_maxSize.width(), fits.width());
    const int h = std::min(m_maxSize.height(), fits.height());
    if (m_content)
        m_content->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

QSize OverlaySheet::room() const {
    if (m_bottom)
        return QSize(width(), int(height() * m_maxFraction));
    // Clamped at zero so that a window smaller than the two margins gives an empty size, not a
    // negative one.
    return QSize(std::max(0, width() - 2 * kMargin), std::max(0, height() - 2 * kMargin));
}

void OverlaySheet::setMaxSize(QSize maxSize) {
    m_maxSize = maxSize;
    place();
}

void OverlaySheet::setBottomSheet(qreal initial, qreal minFraction, qreal maxFraction) {
    // The sheet's bottom is the window's: its last row (a footer of buttons) would otherwise sit
    // on the window's edge.
    if (!m_bottom && m_content && m_content->layout()) {
        QMargins margins = m_content->layout()->contentsMargins();
        margins.setBottom(margins.bottom() + kBottomInset);
        m_content->layout()->setContentsMargins(margins);
    }
    // The mode and both limits must be set before setHeightFraction, which clamps to the limits
    // and places the content by the mode. Setting the mode also keeps a second call from adding
    // the bottom inset again. minFraction must not exceed maxFraction, as std::clamp requires.
    m_bottom = true;
    m_minFraction = minFraction;
    m_maxFraction = maxFraction;
    setHeightFraction(initial);
}

void OverlaySheet::setHeightFraction(qreal fraction) {
    m_fraction = std::clamp(fraction, m_minFraction, m_maxFraction);
    place();
}

void OverlaySheet::dismiss() {
    if (m_dismissed)
        return;
    // Set before the signal, so a handler that calls dismiss() again returns at once and dismissed
    // is emitted a single time.
    m_dismissed = true;
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    hide();
    Q_EMIT dismissed();
    // Deferred because dismiss() runs from the layer's own mouse and key handlers, which still
    // have to return.
    deleteLater();
}

void OverlaySheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), shade(AppliedTheme::instance().isDark() ? 140 : 90));
}

void OverlaySheet::mousePressEvent(QMouseEvent* event) {
    if (m_outsideClickDismisses &&
        (!m_content || !m_content->geometry().contains(event->position().toPoint())))
        dismiss();
}

void OverlaySheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool OverlaySheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The resize is only observed, not consumed, so the window still handles it itself.
    return QWidget::eventFilter(watched, event);
}

} // namespace ks::inline ui

#include "moc_overlay_sheet.cpp"
