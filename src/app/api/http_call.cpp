/*
 * Sends one HTTP request as a coroutine and returns its status, body and headers together. An
 * answer with an error status such as 404 still comes back as a reply; only a request that got no
 * status at all throws, as a timeout or a socket failure.
 */
#include "api/http_call.h"

#include "shared/errors.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace {
int g_defaultTimeoutMs = HttpCall::kDefaultTimeoutMs;
}

namespace HttpCall {

void setDefaultTimeoutForTests(int msecs) { g_defaultTimeoutMs = msecs > 0 ? msecs : kDefaultTimeoutMs; }
int defaultTimeout() { return g_defaultTimeoutMs; }

QCoro::Task<HttpReply> send(QNetworkAccessManager* nam, QByteArray method, QUrl url, HeaderList headers,
                            QByteArray body, int timeoutMs) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // Passing `kDefaultTimeoutMs` explicitly counts as asking for the default, so the test
    // override replaces it too. Zero or less sets no transfer timeout.
    const int effectiveTimeout = timeoutMs == kDefaultTimeoutMs ? g_defaultTimeoutMs : timeoutMs;
    if (effectiveTimeout > 0)
        request.setTransferTimeout(effectiveTimeout);

    // Deletion waits for the event loop, since the coroutine may resume inside the reply's own
    // finished signal.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        body.isNull() && method != "POST" && method != "PUT" && method != "PATCH"
            ? nam->sendCustomRequest(request, method)
            : nam->sendCustomRequest(request, method, body),
        [](QNetworkReply* r) { r->deleteLater(); });

    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
            throw TimeoutException(QStringLiteral("No reply from ") + url.host(), effectiveTimeout);
        throw SocketException(reply->errorString());
    }
    HttpReply out;
    out.status = status.toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    co_return out;
}

} // namespace HttpCall
