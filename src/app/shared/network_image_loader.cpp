#include "shared/network_image_loader.h"

#include "shared/http/http_call.h"

#include <QNetworkAccessManager>

namespace {
constexpr int kImageTimeoutMs = 15'000;
}

QCoro::Task<QImage> NetworkImageLoader::load(QUrl url) {
    if (!url.isValid() || url.isEmpty())
        co_return QImage();
    if (auto it = m_cache.constFind(url); it != m_cache.constEnd())
        co_return *it;
    QImage image;
    try {
        const HttpReply reply = co_await HttpCall::send(network(), "GET", url, {}, {}, kImageTimeoutMs);
        if (reply.status == 200)
            image = QImage::fromData(reply.body);
    } catch (const std::exception&) {
        // Unreachable or timed out: the caller shows its fallback.
    }
    // The loader may have been reset (tests) while waiting; only the live one caches.
    if (!image.isNull() && Singleton<NetworkImageLoader>::exists() && &instance() == this)
        m_cache.insert(url, image);
    co_return image;
}

QNetworkAccessManager* NetworkImageLoader::network() {
    if (m_nam)
        return m_nam;
    if (!m_ownNam)
        m_ownNam = std::make_unique<QNetworkAccessManager>();
    return m_ownNam.get();
}
