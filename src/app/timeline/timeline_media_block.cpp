/*
 * Shows a preview of an address as a loading placeholder, a picture or a link card, with m_shows
 * deciding both the size and the painting. An image with a web address starts as Loading and is
 * fetched by a coroutine, which hands the result to loaded(); that moves on to Image, or to Card
 * when the picture is null. Other kinds are cards from the start. Each change of state can change
 * the size, so loaded() also asks the parent for a new layout. The scaled picture and the shaped
 * texts are kept between paints.
 */
#include "timeline/timeline_media_block.h"

#include "shared/external_url.h"
#include "shared/icon_glyphs.h"
#include "shared/network_image_loader.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "theme/named_hue.h"
#include "ui/progress_ring.h"

#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace ks::inline timeline {

namespace {

constexpr int kImageMaxW = 280;
constexpr int kImageMaxH = 160;
constexpr int kPlaceholderW = 160;
constexpr int kPlaceholderH = 100;
constexpr int kCardMaxW = 300;
constexpr int kCardH = 36;
constexpr qreal kRadius = 8;

constexpr char16_t kTimelineMediaBlockPlayCircle = IconGlyph::playCircleOutline;
constexpr char16_t kMusicNote = IconGlyph::musicNote;
constexpr char16_t kLink = IconGlyph::link;
constexpr char16_t kImage = IconGlyph::image;
constexpr char16_t kOpenInNew = IconGlyph::openInNew;

// Asks for http or https and a host, so a file or mailto address is refused. Decides both what is
// fetched and what open() passes on.
bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// The parameters are taken by value because they must outlive the call: the coroutine may still be
// waiting when the constructor that started it has long returned.
QCoro::Task<void> loadImage(QPointer<TimelineMediaBlock> block, QUrl url,
                            std::function<void(TimelineMediaBlock*, const QImage&)> done) {
    // Addresses in logs come from anywhere: the picture is fetched without credentials.
    const QImage image = co_await NetworkImageLoader::instance().fetchPublic(url);
    // The block may be deleted during the wait, for instance along with its row; the QPointer is
    // then null and the picture is dropped.
    if (block)
        done(block.data(), image);
}

} // namespace

TimelineMediaBlock::TimelineMediaBlock(const QString& url, MediaKind kind,
                                       std::shared_ptr<const TimelineLook> look, QWidget* parent)
    : QWidget(parent), m_url(url), m_kind(kind), m_look(std::move(look)),
      m_shows(kind == MediaKind::image ? Shows::Loading : Shows::Card) {
    setObjectName(QStringLiteral("timelineMedia"));
    // The entry row takes the clicks: a press may also start dragging the whole entry.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_kind != MediaKind::image)
        return;
    const QUrl parsed(url, QUrl::StrictMode);
    // An image whose address cannot be fetched becomes a card at once, with no spinner and no
    // request.
    if (!isWebAddress(parsed)) {
        m_shows = Shows::Card;
        return;
    }
    // Made before the load starts: should the fetch finish without suspending, loaded() runs
    // inside the call below and must already find the spinner to delete it.
    m_ring = new ProgressRing(18, 2.0, this);
    loadImage(QPointer<TimelineMediaBlock>(this), parsed,
              [](TimelineMediaBlock* block, const QImage& image) { block->loaded(image); });
}

void TimelineMediaBlock::loaded(const QImage& image) {
    m_image = image;
    m_shows = image.isNull() ? Shows::Card : Shows::Image;
    m_scaled = QPixmap();
    // Deleting the spinner also clears the QPointer, so resizeEvent skips it from then on.
    delete m_ring.data();
    // Reaches the entry row as a layout request, and the row then sets this block's new geometry
    // from sizeFor().
    updateGeometry();
    update();
}

int TimelineMediaBlock::estimateHeight(MediaKind kind) {
    return kind == MediaKind::image ? kPlaceholderH : kCardH;
}

// Fits the picture into at most 280 by 160 and keeps its proportions: 1000 x 500 becomes 280 x 140
// and 500 x 1000 becomes 80 x 160. Small pictures grow as well, 20 x 20 to 160 x 160.
QSize TimelineMediaBlock::imageBox(int width) const {
    const int maxW = std::min(kImageMaxW, std::max(40, width));
    QSize box = m_image.size();
    if (box.isEmpty())
        return {maxW, kImageMaxH};
    box.scale(maxW, kImageMaxH, Qt::KeepAspectRatio);
    return box;
}

// The answer depends on the current state: an image that fails to load shrinks from 100 to 36
// high, so callers must ask again after a layout request.
QSize TimelineMediaBlock::sizeFor(int width) const {
    switch (m_shows) {
    case Shows::Loading:
        return {std::min(kPlaceholderW, width), kPlaceholderH};
    case Shows::Image:
        return imageBox(width);
    case Shows::Card:
        break;
    }
    return {std::min(kCardMaxW, width), kCardH};
}

QSize TimelineMediaBlock::sizeHint() const {
    return sizeFor(kCardMaxW);
}

void TimelineMediaBlock::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_scaled = QPixmap();
    if (m_ring)
        m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
}

void TimelineMediaBlock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal ratio = devicePixelRatioF();
    if (m_shows == Shows::Loading) {
        p.drawImage(0, 0, timelineShape(size(), kRadius, m_look->surfaceHighest, QColor(), ratio));
        return;
    }
    if (m_shows == Shows::Image) {
        // Compared in device pixels: a 280 x 140 block at a ratio of 2 needs a pixmap of 560 x
        // 280. A move to a screen with another ratio therefore scales the picture afresh.
        if (m_scaled.isNull() || m_scaled.size() != size() * ratio) {
            // Cover the box: fill it and crop what stands over.
            const QImage scaled =
                m_image.scaled(size() * ratio, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            // Takes the middle part: a scaled height of 300 for a box of 280 loses 10 at the top
            // and 10 at the bottom.
            const QRect crop((scaled.width() - int(width() * ratio)) / 2,
                             (scaled.height() - int(height() * ratio)) / 2, int(width() * ratio),
                             int(height() * ratio));
            m_scaled = QPixmap::fromImage(scaled.copy(crop));
            // Without the ratio the pixmap would be drawn at its device size, twice too large at a
            // ratio of 2.
            m_scaled.setDevicePixelRatio(ratio);
        }
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
        p.setClipPath(rounded);
        p.drawPixmap(0, 0, m_scaled);
        return;
    }
    // The link card: its frame drawn once per size and look, its texts shaped once per width.
    QColor fill = m_look->surfaceHighest;
    fill.setAlphaF(0.5);
    QColor border = m_look->outline;
    border.setAlphaF(0.5);
    p.drawImage(0, 0, timelineShape(size(), kRadius, fill, border, ratio));
    const int pad = 10;
    // The name lies between the two icons: 36 is kept free on the left and 32 on the right, which
    // leaves 232 in a card 300 wide.
    const QRect nameRect(pad + 18 + 8, 0, width() - (pad + 18 + 8) - (pad + 14 + 8), height());
    char16_t glyph = kLink;
    QColor accent = m_look->primary;
    switch (m_kind) {
    case MediaKind::video:
        glyph = kTimelineMediaBlockPlayCircle;
        accent = hueColor(Hue::red);
        break;
    case MediaKind::audio:
        glyph = kMusicNote;
        accent = hueColor(Hue::purple);
        break;
    // An image gets here when its address was refused or its picture came back null.
    case MediaKind::image:
        glyph = kImage;
        accent = hueColor(Hue::blue);
        break;
    case MediaKind::link:
        break;
    }
    // Shaped once for the block's lifetime, which holds because the kind, and with it the glyph,
    // is fixed at construction.
    if (!m_glyphLine.layout) {
        m_glyphLine = TimelineLine::laid(MaterialIcons::glyph(glyph), MaterialIcons::font(18));
        m_openLine = TimelineLine::laid(MaterialIcons::glyph(kOpenInNew), MaterialIcons::font(14));
    }
    // The name is shortened again only when its room changes; the initial -1 makes the first paint
    // do it.
    if (m_nameWidth != nameRect.width()) {
        m_nameWidth = nameRect.width();
        const QString name =
            QFontMetrics(m_look->body)
                .elidedText(TimelineLinks::displayName(m_url), Qt::ElideRight, nameRect.width());
        m_nameLine = TimelineLine::laid(name, m_look->body);
    }
    p.setPen(accent);
    m_glyphLine.draw(p, QRect(pad, 0, 18, height()), Qt::AlignCenter);
    p.setPen(m_look->iconMuted);
    m_openLine.draw(p, QRect(width() - pad - 14, 0, 14, height()), Qt::AlignCenter);
    p.setPen(m_look->onBg);
    m_nameLine.draw(p, nameRect, Qt::AlignVCenter | Qt::AlignLeft);
}

void TimelineMediaBlock::open(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    // The test is needed again here, since the constructor checks the addresses of images alone
    // and a card is shown even for one it refused.
    if (isWebAddress(parsed))
        openExternalUrl(parsed);
}

} // namespace ks::inline timeline

#include "moc_timeline_media_block.cpp"
