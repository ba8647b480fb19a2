#include "file_share_state/share_page.h"

#include "shared/json.h"

#include <QFile>
#include <QRandomGenerator>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initFileShareResources() {
    Q_INIT_RESOURCE(file_share_assets);
}

namespace ks::inline file_share {

namespace SharePage {

QByteArray html(const QString& token, const QByteArray& nonce) {
    static const QByteArray page = [] {
        initFileShareResources();
        QFile file(QStringLiteral(":/file_share/share_page.html"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QByteArray out = page;
    out.replace("<style>", "<style nonce=\"" + nonce + "\">");
    out.replace("<script>", "<script nonce=\"" + nonce + "\">");
    // The token goes in as a JSON string, which the page's script reads as a string literal.
    out.replace("{{TOKEN_JSON}}", json::dump(Json(json::toStd(token))));
    return out;
}

QByteArray contentSecurityPolicy(const QByteArray& nonce) {
    return "default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" + nonce +
           "'; connect-src 'self'; form-action 'none'; base-uri 'none'; "
           "frame-ancestors 'none'";
}

QByteArray newNonce() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toBase64();
}

} // namespace SharePage

} // namespace ks::inline file_share
