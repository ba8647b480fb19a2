#pragma once

#include "shared/singleton.h"

#include <QHash>
#include <QImage>
#include <QUrl>

#include <QCoro/QCoroTask>

// Loads images from URLs for screens (logos, avatars), keeping each loaded image in memory
// for the rest of the run. A failure yields a null image and is tried again next time.
class NetworkImageLoader {
public:
    static NetworkImageLoader& instance() { return Singleton<NetworkImageLoader>::instance(); }

    QCoro::Task<QImage> load(QUrl url);
    // The image when it is already loaded.
    QImage cached(const QUrl& url) const { return m_cache.value(url); }

private:
    QHash<QUrl, QImage> m_cache;
};
