#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHttpMultiPart>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <memory>
#include <utility>
#include <vector>

namespace ks::inline shared {

// Request headers in the order they are sent.
using HeaderList = std::vector<std::pair<QByteArray, QByteArray>>;

struct HttpReply {
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    QString text() const { return QString::fromUtf8(body); }
};

namespace HttpCall {
// Default transfer time-out of non-stream requests: a stalled request must not hang an
// operation forever. Measured as inactivity, so a slow but moving reply still completes.
constexpr int kDefaultTimeoutMs = 120'000;

// Sends one request and awaits the whole reply. A reply with any HTTP status returns;
// no reply at all (refused, reset, TLS failure, time-out) throws SocketException or
// TimeoutException.
// Overloads rather than default arguments: GCC 12 destroys twice a defaulted temporary built inside the
// caller's co_await.
QCoro::Task<HttpReply> send(QNetworkAccessManager* nam, QByteArray method, QUrl url, HeaderList headers,
                            QByteArray body, int timeoutMs);
inline QCoro::Task<HttpReply> send(QNetworkAccessManager* nam, QByteArray method, QUrl url,
                                   HeaderList headers) {
    return send(nam, std::move(method), std::move(url), std::move(headers), QByteArray(), kDefaultTimeoutMs);
}
inline QCoro::Task<HttpReply> send(QNetworkAccessManager* nam, QByteArray method, QUrl url,
                                   HeaderList headers, QByteArray body) {
    return send(nam, std::move(method), std::move(url), std::move(headers), std::move(body),
                kDefaultTimeoutMs);
}

// Sends a multipart form as a POST. A "Content-Type" among `headers` is dropped: the form
// sets its own, with its boundary. Fails like `send`.
QCoro::Task<HttpReply> postMultipart(QNetworkAccessManager* nam, QUrl url, HeaderList headers,
                                     std::unique_ptr<QHttpMultiPart> form, int timeoutMs);
inline QCoro::Task<HttpReply> postMultipart(QNetworkAccessManager* nam, QUrl url, HeaderList headers,
                                            std::unique_ptr<QHttpMultiPart> form) {
    return postMultipart(nam, std::move(url), std::move(headers), std::move(form), kDefaultTimeoutMs);
}

// Lets tests shorten the default time-out.
void setDefaultTimeoutForTests(int msecs);
int defaultTimeout();
} // namespace HttpCall

} // namespace ks::inline shared
