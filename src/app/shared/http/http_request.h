#pragma once

#include "shared/http/http_body_stream.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

namespace ks::inline shared {

// One request as the HTTP/1.1 server layer received it.
struct HttpRequest {
    QByteArray method;
    QByteArray target;                            // as sent: path plus "?query"
    QByteArray rawPath;                           // percent-encoded path, without the query
    QByteArray rawQuery;                          // without the "?"
    QList<QPair<QByteArray, QByteArray>> headers; // in order, names as sent
    QByteArray body;
    // Set instead of `body` for a request the server hands on while its body arrives; lives
    // as long as the connection.
    QPointer<HttpBodyStream> bodyStream;
    QHostAddress peer;

    // Value of the first header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // Path segments, each percent-decoded on its own, so an encoded "/" stays inside its segment.
    QStringList segments() const;
    // Decoded path (for display and simple routes).
    QString path() const;
    // Query value of a key, form-decoded ("+" is a space); empty when absent.
    QString queryValue(const QString& key) const;
    bool hasQuery(const QString& key) const;
    QList<QPair<QString, QString>> queryItems() const;
};

} // namespace ks::inline shared
