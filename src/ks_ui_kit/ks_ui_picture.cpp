/*
 * Shows one picture from a web address, clipped to rounded corners, with a ring while it loads and
 * an icon when that fails. The constructor either starts loading or fails at once, and each later
 * change of state goes through `setStatus`, which repaints and tells listeners. Presses are sorted
 * into taps, long presses and swipes by time and distance. When the picture is zoomable, the wheel
 * changes the zoom and dragging the pan, and `paintEvent` applies both on top of the fit.
 */
#include "ks_ui_kit/ks_ui_picture.h"

#include "shared/icon_glyphs.h"
#include "shared/network_image_loader.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "ui/progress_ring.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>
#include <cmath>

namespace ks::inline ui_kit {

namespace {
constexpr char32_t kBrokenImage = IconGlyph::brokenImage;
constexpr int kLongPressMs = 500;
// Measured as horizontal plus vertical distance from the press: moving 5 across and 4 down makes 9
// and is no longer a tap.
constexpr int kDragSlop = 8;
} // namespace

KsUiPicture::KsUiPicture(const QString& url, Fit fit, qreal radius, QWidget* parent)
    : QWidget(parent), m_fit(fit), m_radius(radius), m_ring(new ProgressRing(22, 2, this)) {
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(kLongPressMs);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        // Remembered until the next press, so that letting go after a long press does not count as
        // a tap too.
        m_longFired = true;
        Q_EMIT longPressed();
    });
    setCursor(Qt::PointingHandCursor);
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    // Other schemes and addresses without a host never reach the loader. This failure, like a
    // cached picture, is set before a caller can connect to `statusChanged`.
    if (address.isValid() && !address.host().isEmpty() &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        startLoading(address);
    else
        setStatus(Status::Failed);
}

KsUiPicture::Fit KsUiPicture::parseFit(const QString& text) {
    const QString fit = text.toLower();
    if (fit == QLatin1String("contain"))
        return Fit::Contain;
    if (fit == QLatin1String("fill"))
        return Fit::Fill;
    // Any other text, the empty one included, means Cover.
    return Fit::Cover;
}

void KsUiPicture::setBrokenIcon(int size, const QColor& color) {
    m_brokenSize = size;
    m_brokenColor = color;
}

void KsUiPicture::setRingColor(const QColor& color, int diameter) {
    QPalette p = m_ring->palette();
    p.setColor(QPalette::Highlight, color);
    m_ring->setPalette(p);
    m_ring->setFixedSize(diameter, diameter);
    // Centres the ring again for its new size; null will do because the handler does not use its
    // event.
    resizeEvent(nullptr);
}

void KsUiPicture::startLoading(const QUrl& url) {
    const QImage cached = NetworkImageLoader::instance().cached(url);
    if (!cached.isNull()) {
        m_image = cached;
        setStatus(Status::Loaded);
        return;
    }
    QPointer<KsUiPicture> self(this);
    // The pointer and the address are parameters, not captures: the coroutine keeps copies of its
    // parameters while it waits, whereas the lambda object is gone after this statement. The
    // QPointer turns null if the widget is destroyed during the wait.
    [](QPointer<KsUiPicture> self, QUrl url) -> QCoro::Task<void> {
        const QImage image = co_await NetworkImageLoader::instance().load(url);
        if (!self)
            co_return;
        self->m_image = image;
        self->setStatus(image.isNull() ? Status::Failed : Status::Loaded);
    }(self, url);
}

// Set `m_image` before calling this with Loaded, since directly connected listeners run before it
// returns.
void KsUiPicture::setStatus(Status status) {
    m_status = status;
    m_ring->setVisible(status == Status::Loading);
    update();
    Q_EMIT statusChanged();
}

void KsUiPicture::resizeEvent(QResizeEvent*) {
    m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
}

void KsUiPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.setClipPath(clip);
    if (m_status != Status::Loaded || m_image.isNull()) {
        if (m_placeholder.isValid())
            painter.fillRect(rect(), m_placeholder);
        if (m_status == Status::Failed) {
            QFont font(AppTheme::iconFontFamily());
            font.setPixelSize(m_brokenSize);
            painter.setFont(font);
            painter.setPen(m_brokenColor);
            painter.drawText(rect(), Qt::AlignCenter, MaterialIcons::glyph(kBrokenImage));
        }
        return;
    }
    const QSizeF box = size();
    QSizeF drawn = m_image.size();
    // For a picture of 400 x 200 in a box of 100 x 100, Fill gives 100 x 100, Cover 200 x 100 with
    // the sides clipped off, and Contain 100 x 50 with free space above and below.
    if (m_fit == Fit::Fill)
        drawn = box;
    else
        drawn.scale(box, m_fit == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    drawn *= m_zoom;
    // Half the leftover space on each side keeps the zoom centred; it is negative when the picture
    // is larger than the box. The pan then shifts the result.
    const QPointF topLeft((box.width() - drawn.width()) / 2 + m_pan.x(),
                          (box.height() - drawn.height()) / 2 + m_pan.y());
    painter.drawImage(QRectF(topLeft, drawn), m_image);
}

void KsUiPicture::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_longFired = false;
    m_pressPos = event->position();
    m_panAtPress = m_pan;
    m_longPress.start();
}

void KsUiPicture::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed)
        return;
    const QPointF delta = event->position() - m_pressPos;
    if (delta.manhattanLength() > kDragSlop)
        m_longPress.stop();
    if (m_zoomable && m_zoom > 1.0) {
        // Counted from the pan at the press plus the whole distance, so single moves do not add up
        // errors.
        m_pan = m_panAtPress + delta;
        update();
    }
}

void KsUiPicture::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    m_longPress.stop();
    const QPointF delta = event->position() - m_pressPos;
    if (!m_longFired && delta.manhattanLength() <= kDragSlop)
        Q_EMIT tapped();
    else if (m_zoomable && m_zoom == 1.0 && std::abs(delta.x()) > 60 &&
             std::abs(delta.x()) > std::abs(delta.y()))
        Q_EMIT swiped(delta.x() < 0 ? -1 : 1);
}

void KsUiPicture::wheelEvent(QWheelEvent* event) {
    if (!m_zoomable) {
        // An ignored wheel event goes on to the parent, so a scroll area around the picture can
        // still scroll.
        event->ignore();
        return;
    }
    const qreal factor = event->angleDelta().y() > 0 ? 1.25 : 0.8;
    // The clamp returns exactly 1.0 at the lower end, which is why comparing with == works here
    // and on release. Zooming in from 1.0 reaches 5.0 at the eighth step.
    m_zoom = qBound<qreal>(1.0, m_zoom * factor, 5.0);
    // Back at full view the old pan would leave the picture off centre, and dragging cannot move
    // it at this zoom.
    if (m_zoom == 1.0)
        m_pan = {};
    update();
}

} // namespace ks::inline ui_kit

#include "moc_ks_ui_picture.cpp"
