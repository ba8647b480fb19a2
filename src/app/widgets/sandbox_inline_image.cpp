/*
 * Shows an image from a file or a URL, going from loading to either loaded or failed. The static
 * makers settle which kind of source it is, and the constructor calls start(), which reads files
 * on the thread pool and fetches URLs in a coroutine. Both ways end in finish(), where a null
 * image means failure. It sets the status that sizing and painting go by, and asks the layout for
 * a new height.
 */
#include "widgets/sandbox_inline_image.h"

#include "shared/external_url.h"
#include "shared/network_image_loader.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "theme/material_icons.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"
#include "widgets/local_image_file.h"

#include <QFutureWatcher>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace ks::inline widgets {

namespace {

constexpr int kMaxHeight = 400;
constexpr int kMargin = 8;
constexpr int kLoadingHeight = 90;

// The view may be destroyed during the fetch, so it is held by a QPointer and checked again after
// the wait. The callbacks are taken by value to stay alive that long.
QCoro::Task<void> fetchImage(QPointer<SandboxInlineImage> view, QUrl url,
                             NetworkImageLoader::Progress progress,
                             std::function<void(SandboxInlineImage*, const QImage&)> deliver) {
    const QImage image = co_await NetworkImageLoader::instance().fetch(url, progress);
    if (view)
        deliver(view, image);
}

} // namespace

SandboxInlineImage* SandboxInlineImage::forFile(const QString& path, bool dark, QWidget* parent) {
    return new SandboxInlineImage(path, true, dark, parent);
}

SandboxInlineImage* SandboxInlineImage::forUrl(const QString& url, bool dark, QWidget* parent) {
    return new SandboxInlineImage(url, false, dark, parent);
}

SandboxInlineImage* SandboxInlineImage::forUri(const QString& uri, const SandboxTarget& sandbox, bool dark,
                                               QWidget* parent) {
    const QUrl parsed(uri);
    const QString scheme = parsed.scheme().toLower();
    // Web and file URLs keep their meaning even if their path looks like a sandbox path; only
    // other schemes, or none, are mapped to the sandbox URL.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
        scheme != QLatin1String("file") && MarkdownPrep::isSandboxPath(parsed.path()))
        return forUrl(MarkdownPrep::sandboxHttpUrl(parsed.path(), sandbox), dark, parent);
    if (scheme == QLatin1String("file")) {
        // A file URL naming a host is a network share: it is never opened.
        return forFile(parsed.host().isEmpty() ? parsed.toLocalFile() : QString(), dark, parent);
    }
    return forUrl(uri, dark, parent);
}

SandboxInlineImage::SandboxInlineImage(QString source, bool isFile, bool dark, QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_isFile(isFile), m_dark(dark) {
    setObjectName(QStringLiteral("mdImage"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_source);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth only when the size policy has this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    start();
}

void SandboxInlineImage::start() {
    // An empty path, as forUri passes for a file URL with a host, fails at once without touching
    // the disk. finish() then runs inside the constructor, so statusChanged goes out before a
    // caller can connect to it.
    if (m_isFile && m_source.isEmpty()) {
        finish(QImage());
        return;
    }
    m_ring = new ProgressRing(20, 2.5, this);
    m_ring->setPalette(palette());
    if (m_isFile) {
        // A slow disk or a hostile path never holds the UI thread: the file is read on the
        // pool and the view waits like a download.
        auto* watcher = new QFutureWatcher<LocalImageFile>(this);
        // Connected before setFuture, so that a read that ends quickly is not missed. The watcher
        // is a child of the view, so no result is delivered once the view is gone; it is deleted
        // later because this runs inside its own signal.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            finish(watcher->result().image);
        });
        // The worker gets a copy of the path and touches nothing of the view, which may be
        // destroyed while it reads.
        watcher->setFuture(QtConcurrent::run([path = m_source] { return LocalImageFile::read(path); }));
        return;
    }
    // The progress callback carries its own QPointer, as it can be called while the fetch runs on
    // without the view.
    fetchImage(
        this, QUrl(m_source),
        [self = QPointer<SandboxInlineImage>(this)](qint64 received, qint64 total) {
            if (self)
                self->onProgress(received, total);
        },
        [](SandboxInlineImage* view, const QImage& image) { view->finish(image); });
}

void SandboxInlineImage::onProgress(qint64 received, qint64 total) {
    m_received = received;
    m_total = total > 0 ? total : -1;
    // A known size gets a ring that fills; an unknown one keeps spinning.
    if (m_ring)
        m_ring->setVisible(m_total <= 0);
    update();
}

QString SandboxInlineImage::progressText(qint64 received, qint64 total) {
    if (total <= 0)
        return QStringLiteral("Loading…");
    // Whole kilobytes, rounded down: 1536 of 4096 bytes reads "1 / 4 KB".
    return QStringLiteral("%1 / %2 KB").arg(received / 1024).arg(total / 1024);
}

void SandboxInlineImage::finish(const QImage& image) {
    m_image = image;
    m_status = image.isNull() ? Status::Failed : Status::Loaded;
    // Cleared at once, since deletion is deferred and the resizeEvent call below would otherwise
    // still place the ring.
    if (m_ring) {
        m_ring->deleteLater();
        m_ring = nullptr;
    }
    if (m_status == Status::Failed) {
        m_fallback = new TextLabel(QStringLiteral("🖼  ") + m_source, this);
        m_fallback->setObjectName(QStringLiteral("imageFallback"));
        m_fallback->setTextFormat(Qt::PlainText);
        m_fallback->setWordWrap(true);
        // Lets clicks on the text through to the view, so a failed image can still be opened.
        m_fallback->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_fallback->setStyleSheet(
            QStringLiteral("QLabel { color: %1; font-size: 13px; text-decoration: underline; }")
                .arg(AppTheme::css(AppTheme::primaryText(m_dark))));
        // A child made after its parent is on screen stays hidden until shown.
        m_fallback->show();
    }
    // No resize need follow a change of status, so the new label is placed here directly. The
    // handler ignores its argument, which makes null fine.
    resizeEvent(nullptr);
    updateGeometry();
    update();
    Q_EMIT statusChanged();
}

void SandboxInlineImage::open() {
    if (m_isFile) {
        if (!m_source.isEmpty())
            openLocalFile(m_source);
        return;
    }
    const QUrl url(m_source);
    if (url.isValid())
        openExternalUrl(url);
}

int SandboxInlineImage::heightForWidth(int width) const {
    switch (m_status) {
    case Status::Loading:
        return kLoadingHeight;
    case Status::Failed:
        return m_fallback ? m_fallback->heightForWidth(qMax(40, width)) + 2 * kMargin : 40;
    case Status::Loaded:
        break;
    }
    if (m_image.isNull() || width <= 0)
        return kMaxHeight;
    // Fitted into the width and kMaxHeight, but not beyond the image's own height. At width 600 a
    // 1200x900 image fits as 533x400 and asks for 416 with margins; a 200x100 one would scale to
    // 600x300, is held to 100 and asks for 116.
    const QSize fitted = m_image.size().scaled(QSize(width, kMaxHeight), Qt::KeepAspectRatio);
    return qMin(kMaxHeight, qMin(fitted.height(), m_image.height())) + 2 * kMargin;
}

QSize SandboxInlineImage::sizeHint() const {
    const int w = m_status == Status::Loaded ? qMin(m_image.width(), 600) : 360;
    return {w, heightForWidth(w)};
}

// Takes off the margins that heightForWidth added and likewise does not enlarge a small image. The
// two must agree, or the frame no longer fills the height asked for.
QRect SandboxInlineImage::frameRect() const {
    const QRect area = rect().adjusted(0, kMargin, 0, -kMargin);
    if (m_status != Status::Loaded || m_image.isNull())
        return area;
    QSize fitted = m_image.size().scaled(area.size(), Qt::KeepAspectRatio);
    if (fitted.width() > m_image.width())
        fitted = m_image.size();
    return QRect(area.topLeft(), fitted);
}

void SandboxInlineImage::resizeEvent(QResizeEvent*) {
    if (m_ring)
        m_ring->move((width() - m_ring->width()) / 2, kLoadingHeight / 2 - 20);
    if (m_fallback)
        m_fallback->setGeometry(rect().adjusted(0, kMargin, 0, -kMargin));
}

void SandboxInlineImage::paintEvent(QPaintEvent*) {
    if (m_status == Status::Failed)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_status == Status::Loading) {
        const QColor primary = AppTheme::primary(m_dark);
        if (m_total > 0) {
            // The same 20-wide spot where resizeEvent puts the spinning ring, so nothing jumps
            // when a known size swaps one for the other.
            const QRectF ring(width() / 2.0 - 10, kLoadingHeight / 2.0 - 20, 20, 20);
            p.setPen(QPen(AppTheme::withAlpha(primary, 0.2), 2.5));
            p.drawEllipse(ring);
            p.setPen(QPen(primary, 2.5, Qt::SolidLine, Qt::RoundCap));
            // Bounded because more bytes may arrive than the announced total.
            const double fraction = qBound(0.0, double(m_received) / double(m_total), 1.0);
            // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. The
            // arc thus starts at the top and runs clockwise: a quarter done spans -1440.
            p.drawArc(ring, 90 * 16, -int(fraction * 360 * 16));
        }
        QFont f = font();
        f.setPixelSize(11);
        p.setFont(f);
        p.setPen(AppTheme::muted(m_dark));
        p.drawText(QRect(0, kLoadingHeight / 2 + 6, width(), 18), Qt::AlignHCenter | Qt::AlignTop,
                   progressText());
        return;
    }
    const QRect frame = frameRect();
    // A soft shadow under the frame.
    for (int i = 3; i >= 1; --i) {
        // Each layer reaches i pixels further out and sits 2 lower. Where the three overlap their
        // alphas build up, so the shadow fades outwards; each has alpha 22 in dark mode and 6 in
        // light.
        QPainterPath shadow;
        shadow.addRoundedRect(QRectF(frame).adjusted(-i, -i + 2, i, i + 2), 10 + i, 10 + i);
        p.fillPath(shadow, shade(int(255 * (m_dark ? 0.35 : 0.10) / 4)));
    }
    QPainterPath clip;
    clip.addRoundedRect(QRectF(frame), 10, 10);
    // The clip rounds the corners of the picture and holds for the badge too.
    p.save();
    p.setClipPath(clip);
    p.drawImage(frame, m_image);
    // The "open" badge in the bottom-right corner.
    QFont f = font();
    f.setPixelSize(11);
    const QFontMetrics fm(f);
    const QString word = QStringLiteral("open");
    // The word starts 22 from the left (5 + 14 + 3), so the 30 added here leave 8 after it.
    const int badgeW = fm.horizontalAdvance(word) + 12 + 14 + 4;
    const QRect badge(frame.right() - 6 - badgeW, frame.bottom() - 6 - 20, badgeW, 20);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(badge), 6, 6);
    // Dark enough that its white word reads at 4.5:1 on a white picture too.
    p.fillPath(pill, shade(140));
    p.setPen(onShade());
    p.setFont(MaterialIcons::font(13));
    p.drawText(QRect(badge.left() + 5, badge.top(), 14, badge.height()), Qt::AlignCenter,
               QString(QChar(glyph::openInNew)));
    p.setFont(f);
    p.drawText(badge.adjusted(5 + 14 + 3, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, word);
    // Lifted before the outline is drawn, as the clip runs along the same path and would cut off
    // the outer half of the line.
    p.restore();
    p.setPen(QPen(m_dark ? AppTheme::darkDivider() : AppTheme::lightDivider(), 1));
    p.drawPath(clip);
}

void SandboxInlineImage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        open();
    QWidget::mouseReleaseEvent(event);
}

} // namespace ks::inline widgets

#include "moc_sandbox_inline_image.cpp"
