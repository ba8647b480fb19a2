#pragma once

#include "shared/app_services.h"

#include <QCache>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

namespace ks::inline shared {

// Loads images from URLs for screens (logos, avatars, reply and timeline images), keeping the
// most recently used in memory up to a byte budget (the decoded pixels); the least recently used
// go first, and one over the budget by itself is not kept. A failure yields a null image and is
// tried again next time.
class NetworkImageLoader {
public:
    static constexpr qsizetype kDefaultMemoryBudget = 64LL * 1024 * 1024;

    static NetworkImageLoader& instance() { return AppServices::current().get<NetworkImageLoader>(); }

    // The shell hands in the app's shared network access; without it the loader makes its own.
    void setNetworkAccess(QNetworkAccessManager* nam) { m_nam = nam; }

    QCoro::Task<QImage> load(QUrl url);

    // Reports bytes received and the total size (-1 when the server does not give it).
    using Progress = std::function<void(qint64 received, qint64 total)>;
    // Loads an http or https image through a disk cache that outlives the run, reporting
    // progress. A failure yields a null image.
    QCoro::Task<QImage> fetch(QUrl url, Progress progress);
    // The same for addresses that come from outside (a project's timeline): the request
    // never carries credentials, whatever host it goes to.
    QCoro::Task<QImage> fetchPublic(QUrl url);

    // The "Authorization" value a request to a URL carries (empty: none). The shell installs
    // one that answers only for the backend's own origin; redirects stay on the same origin,
    // so the value never reaches another host.
    using Authorizer = std::function<QByteArray(const QUrl&)>;
    void setAuthorizer(Authorizer authorizer) { m_authorizer = std::move(authorizer); }
    // The image when it is already loaded (counts as a use).
    QImage cached(const QUrl& url) const;

    // The bytes of decoded images kept in memory at most; lowering it lets the least recently
    // used go at once.
    void setMemoryBudget(qsizetype bytes) { m_cache.setMaxCost(bytes); }
    qsizetype memoryBudget() const { return m_cache.maxCost(); }
    qsizetype memoryUsed() const { return m_cache.totalCost(); }

private:
    QCoro::Task<QImage> fetchWith(QUrl url, Progress progress, bool withCredentials);
    QNetworkAccessManager* network();
    QNetworkAccessManager* imageNetwork();

    QByteArray authorizationFor(const QUrl& url) const {
        return m_authorizer ? m_authorizer(url) : QByteArray();
    }

    void keep(const QUrl& url, const QImage& image);

    QCache<QUrl, QImage> m_cache{kDefaultMemoryBudget};
    Authorizer m_authorizer;
    QPointer<QNetworkAccessManager> m_nam;
    std::unique_ptr<QNetworkAccessManager> m_ownNam;
    std::unique_ptr<QNetworkAccessManager> m_imageNam;
};

} // namespace ks::inline shared
