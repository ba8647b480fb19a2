#include "shared/http/http_request.h"

#include <QUrl>

namespace ks::inline shared {

namespace {
QString formDecode(QByteArray part) {
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}
} // namespace

QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool HttpRequest::hasHeader(const QByteArray& name) const {
    for (const auto& pair : headers)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QStringList HttpRequest::segments() const {
    QStringList out;
    const QList<QByteArray> parts = rawPath.split('/');
    for (const QByteArray& part : parts) {
        if (part.isEmpty())
            continue;
        out.append(QString::fromUtf8(QByteArray::fromPercentEncoding(part)));
    }
    return out;
}

QString HttpRequest::path() const {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(rawPath));
}

QList<QPair<QString, QString>> HttpRequest::queryItems() const {
    QList<QPair<QString, QString>> out;
    if (rawQuery.isEmpty())
        return out;
    for (const QByteArray& pair : rawQuery.split('&')) {
        if (pair.isEmpty())
            continue;
        const int eq = pair.indexOf('=');
        if (eq < 0)
            out.append({formDecode(pair), QString()});
        else
            out.append({formDecode(pair.left(eq)), formDecode(pair.mid(eq + 1))});
    }
    return out;
}

QString HttpRequest::queryValue(const QString& key) const {
    for (const auto& [k, v] : queryItems())
        if (k == key)
            return v;
    return {};
}

bool HttpRequest::hasQuery(const QString& key) const {
    for (const auto& item : queryItems())
        if (item.first == key)
            return true;
    return false;
}

} // namespace ks::inline shared
