#include "services/mermaid_pictures.h"

#include "shared/app_services.h"
#include "shared/json.h"
#include "theme/mermaid_theme.h"

#include <QCoro/QCoroFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace ks::inline services {

namespace {

// What one picture may hold, and all kept pictures together.
constexpr double kMaxPixels = 8.0 * 1024 * 1024;
constexpr double kMaxSide = 8192;
// Views off screen let their pictures go; the kept ones come back without the page. A
// diagram's PNG is a small fraction of its image, so every diagram of a long chat is kept as
// its PNG, and only the most recent few as images, for a view rebuilt at once (a theme
// switch, a reply loaded again).
constexpr qint64 kKeptImageBytes = 8LL * 1024 * 1024;
constexpr qint64 kKeptPngBytes = 24LL * 1024 * 1024;
// The controls sit this far from the bottom right corner; the diagram keeps a little more.
constexpr double kControlsMargin = 8;
constexpr double kControlsGap = 4;
// A source asked for again within this time, grown by its end, is still arriving.
constexpr qint64 kArrivingMs = 600;
// A diagram of very small text is enlarged to read, up to this much.
constexpr double kMaxEnlarge = 2;

QString jsonText(const Json& value) {
    return QString::fromUtf8(json::dump(value));
}

QRectF centred(QSizeF size, const QRectF& in) {
    return QRectF(in.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

double fitScale(QSizeF natural, QSizeF room) {
    if (natural.width() <= 0 || natural.height() <= 0)
        return 1;
    return std::max(0.01, std::min({1.0, room.width() / natural.width(), room.height() / natural.height()}));
}

} // namespace

namespace MermaidLayout {

double leastScale(double smallestText, double readableText) {
    if (!(smallestText > 0) || !(readableText > 0))
        return 0;
    return std::min(kMaxEnlarge, readableText / smallestText);
}

QRectF place(QSizeF natural, QSizeF area, QSizeF controls, double least) {
    const QRectF whole(QPointF(0, 0), area);
    QRectF rect = centred(natural * fitScale(natural, area), whole);
    if (!controls.isEmpty()) {
        const QRectF panel(area.width() - kControlsMargin - controls.width(),
                           area.height() - kControlsMargin - controls.height(), controls.width(),
                           controls.height());
        if (rect.intersects(panel)) {
            // Above the controls, as large as it fits there.
            const QRectF above(0, 0, area.width(), std::max(1.0, panel.top() - kControlsGap));
            rect = centred(natural * fitScale(natural, above.size()), above);
        }
    }
    if (natural.width() <= 0 || rect.width() / natural.width() >= least)
        return rect;
    // Too small to read when fitted: at the least scale, from the start of a side it overflows.
    rect = centred(natural * least, whole);
    if (rect.width() > area.width())
        rect.moveLeft(0);
    if (rect.height() > area.height())
        rect.moveTop(0);
    return rect;
}

double factorFor(QSizeF natural, double smallestText, const MermaidPictureRequest& request) {
    if (natural.width() <= 0 || natural.height() <= 0)
        return 1;
    const double fitted =
        place(natural, request.area, request.controls, leastScale(smallestText, request.readableText))
            .width() /
        natural.width();
    double factor = fitted * std::max(0.05, request.zoom);
    const double ratio = std::max(0.5, request.ratio);
    const double pixels = natural.width() * natural.height() * factor * factor * ratio * ratio;
    if (pixels > kMaxPixels)
        factor *= std::sqrt(kMaxPixels / pixels);
    const double side = std::max(natural.width(), natural.height()) * factor * ratio;
    if (side > kMaxSide)
        factor *= kMaxSide / side;
    return factor;
}

} // namespace MermaidLayout

MermaidPictures::MermaidPictures(AppServices& services) : m_page(services.get<MermaidPage>()) {}

MermaidPictures& MermaidPictures::instance() {
    return AppServices::current().get<MermaidPictures>();
}

QString MermaidPictures::keyOf(const MermaidPictureRequest& r) {
    return QStringLiteral("%1|%2|%3x%4|%5x%6|%7|%8|%9\n")
               .arg(r.dark ? 1 : 0)
               .arg(r.box.rgb(), 0, 16)
               .arg(qRound(r.area.width()))
               .arg(qRound(r.area.height()))
               .arg(qRound(r.controls.width()))
               .arg(qRound(r.controls.height()))
               .arg(r.zoom, 0, 'g', 6)
               .arg(r.ratio, 0, 'g', 6)
               .arg(r.readableText, 0, 'g', 6) +
           r.source;
}

std::optional<MermaidPicture> MermaidPictures::cached(const MermaidPictureRequest& request) const {
    const auto it = m_byKey.constFind(keyOf(request));
    if (it == m_byKey.constEnd())
        return std::nullopt;
    const MermaidPicture& picture = (*it)->picture;
    if (picture.state == MermaidPicture::State::Drawn && picture.image.isNull())
        return std::nullopt;
    return picture;
}

QCoro::Task<std::optional<MermaidPicture>> MermaidPictures::restore(MermaidPictureRequest request) {
    if (std::optional<MermaidPicture> kept = cached(request))
        co_return kept;
    const QString key = keyOf(request);
    auto it = m_byKey.constFind(key);
    if (it == m_byKey.constEnd() || (*it)->png.isEmpty())
        co_return std::nullopt;
    MermaidPicture picture = (*it)->picture;
    const QByteArray png = (*it)->png;
    const std::weak_ptr<int> alive = m_alive;
    // The work and its future are built before the co_await: GCC 12 destroys twice a lambda made
    // inside one, which let go of the PNG the picture keeps while it was still kept.
    const auto decode = [png] { return QImage::fromData(png, "PNG"); };
    QFuture<QImage> decoding = QtConcurrent::run(decode);
    QImage image = co_await decoding;
    if (alive.expired() || image.isNull())
        co_return std::nullopt;
    image.setDevicePixelRatio(std::max(0.5, request.ratio));
    picture.image = image;
    // Kept decoded again, as the most recent, unless it went meanwhile.
    it = m_byKey.constFind(key);
    if (it != m_byKey.constEnd()) {
        (*it)->picture.image = image;
        m_entries.splice(m_entries.begin(), m_entries, *it);
        trim();
    }
    co_return picture;
}

std::optional<MermaidPicture> MermaidPictures::lastOf(const QString& source) const {
    const auto key = m_lastKeyOfSource.constFind(source);
    if (key == m_lastKeyOfSource.constEnd())
        return std::nullopt;
    const auto it = m_byKey.constFind(*key);
    if (it == m_byKey.constEnd())
        return std::nullopt;
    const MermaidPicture& picture = (*it)->picture;
    if (picture.state == MermaidPicture::State::Drawn && picture.image.isNull())
        return std::nullopt;
    return picture;
}

bool MermaidPictures::arriving(const QString& source) {
    const bool grows = m_sinceAsked.isValid() && m_sinceAsked.elapsed() < kArrivingMs &&
                       !m_lastAsked.isEmpty() && source.size() > m_lastAsked.size() &&
                       source.startsWith(m_lastAsked);
    m_lastAsked = source;
    m_sinceAsked.start();
    return grows;
}

void MermaidPictures::keep(const MermaidPictureRequest& request, const MermaidPicture& picture,
                           const QByteArray& png) {
    const QString key = keyOf(request);
    if (const auto it = m_byKey.find(key); it != m_byKey.end()) {
        m_entries.erase(*it);
        m_byKey.erase(it);
    }
    const qint64 pngBytes =
        png.size() + (key.size() + request.source.size()) * 2 + picture.message.size() * 2;
    m_entries.push_front(Entry{key, picture, png, pngBytes});
    m_byKey.insert(key, m_entries.begin());
    m_lastKeyOfSource.insert(request.source, key);
    trim();
}

void MermaidPictures::trim() {
    qint64 images = 0;
    qint64 pngs = 0;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        Entry& entry = *it;
        const qint64 image = entry.picture.image.sizeInBytes();
        // The most recent picture stays whole, however large.
        const bool first = it == m_entries.begin();
        if (image > 0 && images + image > kKeptImageBytes && !first)
            entry.picture.image = QImage();
        else
            images += image;
        if (pngs + entry.pngBytes > kKeptPngBytes && !first) {
            // The key ends with the source, after the settings' line.
            const QString source = entry.key.mid(entry.key.indexOf(QLatin1Char('\n')) + 1);
            if (m_lastKeyOfSource.value(source) == entry.key)
                m_lastKeyOfSource.remove(source);
            m_byKey.remove(entry.key);
            it = m_entries.erase(it);
            continue;
        }
        pngs += entry.pngBytes;
        ++it;
    }
}

qint64 MermaidPictures::keptImageBytes() const {
    qint64 bytes = 0;
    for (const Entry& entry : m_entries)
        bytes += entry.picture.image.sizeInBytes();
    return bytes;
}

qint64 MermaidPictures::keptPngBytes() const {
    qint64 bytes = 0;
    for (const Entry& entry : m_entries)
        bytes += entry.pngBytes;
    return bytes;
}

QCoro::Task<MermaidPicture> MermaidPictures::draw(MermaidPictureRequest request, std::function<int()> rank) {
    const std::weak_ptr<int> alive = m_alive;
    // Kept from before: decoded again if need be, without the page.
    if (std::optional<MermaidPicture> kept = co_await restore(request))
        co_return *kept;
    if (alive.expired())
        co_return MermaidPicture{};
    std::unique_ptr<MermaidPage::Turn> turn = co_await m_page.turn(rank);
    if (!turn || alive.expired())
        co_return MermaidPicture{};
    // Another view may have drawn the same while this one waited.
    if (std::optional<MermaidPicture> kept = cached(request))
        co_return *kept;
    Drawn drawn = co_await drawOnPage(request, *turn);
    if (alive.expired())
        co_return drawn.picture;
    if (drawn.picture.state == MermaidPicture::State::Drawn ||
        drawn.picture.state == MermaidPicture::State::Failed)
        keep(request, drawn.picture, drawn.png);
    co_return drawn.picture;
}

QCoro::Task<MermaidPictures::Drawn> MermaidPictures::drawOnPage(const MermaidPictureRequest& request,
                                                                MermaidPage::Turn& turn) {
    Drawn drawn;
    MermaidPicture& picture = drawn.picture;
    if (!co_await turn.ready(30'000)) {
        picture.state = MermaidPicture::State::Unavailable;
        co_return drawn;
    }
    QColor box = request.box;
    box.setAlpha(255);
    const QString script =
        QStringLiteral("window.__ksRender(") + jsonText(Json(json::toStd(request.source))) +
        QStringLiteral(", ") + jsonText(MermaidTheme::themeVars(request.dark)) + QStringLiteral(", ") +
        jsonText(Json(json::toStd(MermaidTheme::backgroundCss(box)))) + QStringLiteral(", ") +
        jsonText(MermaidTheme::cssVars(request.dark)) + QStringLiteral(");");
    // A new size or zoom of the diagram the page already shows is only a new picture of it.
    MermaidPage::RenderAnswer answer;
    if (turn.holds(script))
        answer.ok = true;
    else
        answer = co_await turn.render(script, kDrawLimitMs);
    if (answer.lost) {
        picture.state = MermaidPicture::State::Unavailable;
        co_return drawn;
    }
    if (!answer.ok) {
        picture.state = MermaidPicture::State::Failed;
        picture.message = answer.timedOut
                              ? QStringLiteral("The diagram took too long to draw and was stopped.")
                              : answer.message;
        co_return drawn;
    }
    const std::optional<QVariant> measured =
        co_await turn.evaluate(QStringLiteral("window.__ksMeasure()"), 5'000);
    const QJsonObject size =
        measured ? QJsonDocument::fromJson(measured->toString().toUtf8()).object() : QJsonObject();
    picture.natural =
        QSizeF(size.value(QStringLiteral("w")).toDouble(), size.value(QStringLiteral("h")).toDouble());
    if (picture.natural.isEmpty()) {
        picture.state = MermaidPicture::State::Failed;
        picture.message = QStringLiteral("The diagram could not be drawn.");
        co_return drawn;
    }
    picture.smallestText = std::max(0.0, size.value(QStringLiteral("t")).toDouble());
    const double ratio = std::max(0.5, request.ratio);
    picture.factor = MermaidLayout::factorFor(picture.natural, picture.smallestText, request);
    const std::optional<MermaidPage::Shot> shot = co_await turn.picture(picture.factor, ratio, 10'000);
    QImage image = shot ? shot->image : QImage();
    if (image.isNull()) {
        picture.state = MermaidPicture::State::Failed;
        picture.message = QStringLiteral("The diagram could not be drawn.");
        co_return drawn;
    }
    image.setDevicePixelRatio(ratio);
    picture.image = std::move(image);
    picture.links = shot->links;
    picture.state = MermaidPicture::State::Drawn;
    drawn.png = shot->png;
    co_return drawn;
}

} // namespace ks::inline services
