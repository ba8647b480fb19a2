#include "file_share/share_page.h"

#include "shared/json.h"

#include <QFile>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initFileShareResources() {
    Q_INIT_RESOURCE(file_share_assets);
}

namespace ks::inline file_share {

namespace SharePage {

QByteArray html(const QString& token) {
    static const QByteArray page = [] {
        initFileShareResources();
        QFile file(QStringLiteral(":/file_share/share_page.html"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QByteArray out = page;
    // The token goes in as a JSON string, which the page's script reads as a string literal.
    out.replace("{{TOKEN_JSON}}", json::dump(Json(json::toStd(token))));
    return out;
}

} // namespace SharePage

} // namespace ks::inline file_share
