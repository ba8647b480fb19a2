/*
 * Loads an image asynchronously and paints it centred in a fixed, rounded box. setUrl starts a
 * numbered request, fetchInto awaits the shared loader and hands the result back, and setStatus
 * turns the outcome into visibility, a repaint and a signal. The request number ties an answer to
 * the latest setUrl call.
 */
#include "ui/network_image_view.h"

#include "shared/network_image_loader.h"
#include "theme/material_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace ks::inline ui {

namespace {
// The arguments are taken by value so that the coroutine keeps its own copies while suspended. The
// guarded pointer becomes null if the view is destroyed during the load, and the image is then
// discarded.
QCoro::Task<void> fetchInto(QPointer<NetworkImageView> view, QUrl url, quint64 request,
                            std::function<void(NetworkImageView*, const QImage&, quint64)> deliver) {
    const QImage image = co_await NetworkImageLoader::instance().load(url);
    if (view)
        deliver(view, image, request);
}
} // namespace

NetworkImageView::NetworkImageView(QSize size, qreal cornerRadius, QWidget* parent)
    : QWidget(parent), m_radius(cornerRadius) {
    setFixedSize(size);
}

void NetworkImageView::setUrl(const QUrl& url) {
    m_url = url;
    m_image = QImage();
    // Counting requests instead of comparing URLs also separates two loads of the same URL: after
    // a second call the number is 2, and the answer carrying 1 no longer matches.
    const quint64 request = ++m_request;
    setStatus(Status::Loading);
    fetchInto(this, url, request, [](NetworkImageView* view, const QImage& image, quint64 forRequest) {
        // An answer for a URL that was replaced meanwhile is dropped.
        if (forRequest != view->m_request)
            return;
        view->m_image = image;
        view->setStatus(image.isNull() ? Status::Failed : Status::Loaded);
    });
}

void NetworkImageView::setFallbackGlyph(char32_t codePoint, QPalette::ColorRole role) {
    m_fallback = codePoint;
    m_fallbackRole = role;
    // Setting the same status again brings back a failed view that had hidden itself for want of a
    // fallback; statusChanged is emitted here too.
    setStatus(m_status);
}

void NetworkImageView::setTileColor(QPalette::ColorRole role, qreal opacity) {
    // The role is stored, not the colour, so each paint takes the colour from the palette of that
    // moment.
    m_tileRole = role;
    m_tileOpacity = opacity;
    update();
}

void NetworkImageView::setStatus(Status status) {
    m_status = status;
    // Without a fallback a failed image takes no room at all.
    setVisible(status != Status::Failed || m_fallback.has_value());
    update();
    Q_EMIT statusChanged();
}

void NetworkImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.setClipPath(clip);
    if (m_tileRole) {
        QColor tile = palette().color(*m_tileRole);
        tile.setAlphaF(m_tileOpacity);
        p.fillRect(rect(), tile);
    }
    if (m_status == Status::Loaded) {
        // The image is scaled up or down to touch the box on at least one axis: 200 by 100 in a
        // box of 50 by 50 becomes 50 by 25, placed 12 pixels from the top.
        const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        p.drawImage(target, m_image);
    } else if (m_status == Status::Failed && m_fallback) {
        p.setPen(palette().color(m_fallbackRole));
        p.setFont(MaterialIcons::font(int(height() * 0.55)));
        p.drawText(rect(), Qt::AlignCenter, MaterialIcons::glyph(*m_fallback));
    }
}

} // namespace ks::inline ui

#include "moc_network_image_view.cpp"
