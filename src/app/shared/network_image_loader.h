#pragma once

#include "shared/singleton.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>
#include <memory>

// Loads images from URLs for screens (logos, avatars), keeping each loaded image in memory
// for the rest of the run. A failure yields a null image and is tried again next time.
class NetworkImageLoader {
public:
    static NetworkImageLoader& instance() { return Singleton<NetworkImageLoader>::instance(); }

    // The shell hands in the app's shared network access; without it the loader makes its own.
    void setNetworkAccess(QNetworkAccessManager* nam) { m_nam = nam; }

    QCoro::Task<QImage> load(QUrl url);
    // The image when it is already loaded.
    QImage cached(const QUrl& url) const { return m_cache.value(url); }

private:
    QNetworkAccessManager* network();

    QHash<QUrl, QImage> m_cache;
    QPointer<QNetworkAccessManager> m_nam;
    std::unique_ptr<QNetworkAccessManager> m_ownNam;
};
