#include "shared/external_url.h"

#include "shared/debug_log.h"

#include <QDesktopServices>

bool isOpenableExternally(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("mailto"));
}

bool openExternalUrl(const QUrl& url) {
    if (!isOpenableExternally(url)) {
        DebugLog::line(QStringLiteral("[Links] refused a link with scheme \"%1\"").arg(url.scheme()));
        return false;
    }
    return QDesktopServices::openUrl(url);
}
