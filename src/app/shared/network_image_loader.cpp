/*
 * Downloads images and shares one in-memory cache of decoded ones, keyed by URL, between two
 * routes. `load` sends through HttpCall on the app's network access, while `fetch` and
 * `fetchPublic` both run `fetchWith`, which uses a separate manager with a disk cache. Either
 * route looks in memory first and hands its result to `keep` after the download.
 */
#include "shared/network_image_loader.h"

#include "shared/http/http_call.h"
#include "shared/http/trust_gate.h"

#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QStandardPaths>

namespace ks::inline shared {

namespace {
constexpr int kImageTimeoutMs = 15'000;
}

QImage NetworkImageLoader::cached(const QUrl& url) const {
    // Returns a copy, since the cache owns the object and may delete it on a later insertion.
    const QImage* image = m_cache.object(url);
    return image ? *image : QImage();
}

// The cost is the decoded size: 1000 by 1000 pixels at four bytes each take 4,000,000 bytes of the
// budget. Null images are left out, so a failed address is tried again.
void NetworkImageLoader::keep(const QUrl& url, const QImage& image) {
    // The loader may have been reset (tests) while waiting; only the live one keeps images.
    if (image.isNull() || AppServices::current().find<NetworkImageLoader>() != this)
        return;
    // An image bigger than the whole budget is not kept (QCache drops it on insertion).
    m_cache.insert(url, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
}

QCoro::Task<QImage> NetworkImageLoader::load(QUrl url) {
    if (!url.isValid() || url.isEmpty())
        co_return QImage();
    if (const QImage* kept = m_cache.object(url))
        co_return *kept;
    QImage image;
    try {
        HeaderList headers;
        if (const QByteArray auth = authorizationFor(url); !auth.isEmpty())
            headers.emplace_back("Authorization", auth);
        const HttpReply reply = co_await HttpCall::send(network(), "GET", url, headers, {}, kImageTimeoutMs);
        // Any other status, or a body that cannot be decoded, leaves the image null.
        if (reply.status == 200)
            image = QImage::fromData(reply.body);
    } catch (const std::exception&) {
        // Unreachable or timed out: the caller shows its fallback.
    }
    keep(url, image);
    co_return image;
}

QNetworkAccessManager* NetworkImageLoader::network() {
    // `m_nam` is a QPointer and turns null when the shared manager is destroyed; the loader then
    // falls back to its own.
    if (m_nam)
        return m_nam;
    if (!m_ownNam)
        m_ownNam = std::make_unique<QNetworkAccessManager>();
    return m_ownNam.get();
}

QCoro::Task<QImage> NetworkImageLoader::fetch(QUrl url, Progress progress) {
    return fetchWith(std::move(url), std::move(progress), true);
}

QCoro::Task<QImage> NetworkImageLoader::fetchPublic(QUrl url) {
    return fetchWith(std::move(url), Progress(), false);
}

QCoro::Task<QImage> NetworkImageLoader::fetchWith(QUrl url, Progress progress, bool withCredentials) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        co_return QImage();
    if (const QImage* kept = m_cache.object(url))
        co_return *kept;
    co_await TrustGate::ready(url);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    // A redirect to another origin ends the reply with an error, and so in a null image.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(kImageTimeoutMs);
    if (withCredentials) {
        if (const QByteArray auth = authorizationFor(url); !auth.isEmpty())
            request.setRawHeader("Authorization", auth);
    }
    QNetworkReply* reply = imageNetwork()->get(request);
    // With the reply as context, the connection goes away together with it.
    if (progress)
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, progress);
    co_await qCoro(reply).waitForFinished();
    QImage image;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The status reads as 0 when the reply carries no HTTP status; without an error, its body is
    // still used.
    if (reply->error() == QNetworkReply::NoError && (status == 200 || status == 0))
        image = QImage::fromData(reply->readAll());
    // The manager does not delete its replies by itself. The body has to be read before this.
    reply->deleteLater();
    keep(url, image);
    co_return image;
}

QNetworkAccessManager* NetworkImageLoader::imageNetwork() {
    if (!m_imageNam) {
        m_imageNam = std::make_unique<QNetworkAccessManager>();
        // Reply images come back each time a transcript is shown: they are kept on disk.
        auto* cache = new QNetworkDiskCache(m_imageNam.get());
        cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                 QStringLiteral("/reply-images"));
        // 200 MiB on disk, separate from the memory budget, which counts decoded pixels.
        cache->setMaximumCacheSize(200LL * 1024 * 1024);
        m_imageNam->setCache(cache);
    }
    return m_imageNam.get();
}

} // namespace ks::inline shared
