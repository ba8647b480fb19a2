#pragma once

#include "theme/fixed_colours.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace ks::inline ui {
class ProgressRing;
}

namespace ks::inline ui_kit {

// One picture of a UI block, loaded from an http or https address (any other scheme fails
// without a request), drawn with a fit inside rounded corners. The viewer's pictures can
// also be zoomed (wheel, up to 5 times) and panned (drag).
class KsUiPicture : public QWidget {
    Q_OBJECT
public:
    enum class Fit { Cover, Contain, Fill };
    enum class Status { Loading, Loaded, Failed };

    KsUiPicture(const QString& url, Fit fit, qreal radius, QWidget* parent = nullptr);

    static Fit parseFit(const QString& text);

    void setPlaceholderColor(const QColor& color) { m_placeholder = color; }
    void setBrokenIcon(int size, const QColor& color);
    void setZoomable(bool zoomable) { m_zoomable = zoomable; }
    void setRingColor(const QColor& color, int diameter);
    Status status() const { return m_status; }
    qreal zoom() const { return m_zoom; }

Q_SIGNALS:
    void tapped();
    void longPressed();
    // A horizontal swipe on an unzoomed picture: -1 towards the next page, +1 back.
    void swiped(int direction);
    void statusChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void startLoading(const QUrl& url);
    void setStatus(Status status);

    Fit m_fit;
    qreal m_radius;
    QImage m_image;
    Status m_status = Status::Loading;
    QColor m_placeholder;
    QColor m_brokenColor = swatch(Swatch::grey500);
    int m_brokenSize = 24;
    ProgressRing* m_ring;
    bool m_zoomable = false;
    qreal m_zoom = 1.0;
    QPointF m_pan;
    QPointF m_pressPos;
    QPointF m_panAtPress;
    bool m_pressed = false;
    bool m_longFired = false;
    QTimer m_longPress;
};

} // namespace ks::inline ui_kit
