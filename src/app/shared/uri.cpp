#include "shared/uri.h"

#include <optional>

namespace ks::inline shared {

namespace {
// "." and ".." are the only segments that move along a path.
bool isDotSegment(const QString& s) {
    return s == QLatin1String(".") || s == QLatin1String("..");
}

QString encodeForm(const QString& value) {
    QByteArray encoded = QUrl::toPercentEncoding(value, QByteArray(" "));
    encoded.replace(' ', '+');
    return QString::fromLatin1(encoded);
}
} // namespace

namespace Uri {
QString pathSegment(const QString& id) {
    // URLs normalise "%2E" back to ".", so "." or ".." could still move along the path.
    // Encoding its percent signs once more keeps it an (unknown) identifier instead.
    if (isDotSegment(id))
        return QString(QStringLiteral("%252E")).repeated(id.size());
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString pathAsIs(const QString& path) {
    return QString::fromLatin1(QUrl::toPercentEncoding(path, QByteArray("/!$&'()*+,;=:@")));
}

QString component(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString formQuery(const QueryParams& params) {
    QString out;
    for (const auto& [key, value] : params) {
        if (!out.isEmpty())
            out += QLatin1Char('&');
        out += encodeForm(key) + QLatin1Char('=') + encodeForm(value);
    }
    return out;
}

QUrl build(const QString& base, const QString& encodedPath, const std::optional<QueryParams>& params) {
    QString text = base + encodedPath;
    if (params)
        text += QLatin1Char('?') + formQuery(*params);
    return QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
}
} // namespace Uri

} // namespace ks::inline shared
