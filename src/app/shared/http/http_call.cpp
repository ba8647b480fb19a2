#include "shared/http/http_call.h"

#include "shared/errors.h"
#include "shared/http/trust_gate.h"

#include <QCoro/QCoroNetworkReply>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <memory>

namespace ks::inline shared {

namespace {
int g_defaultTimeoutMs = HttpCall::kDefaultTimeoutMs;
}

namespace HttpCall {

void setDefaultTimeoutForTests(int msecs) {
    g_defaultTimeoutMs = msecs > 0 ? msecs : kDefaultTimeoutMs;
}
int defaultTimeout() {
    return g_defaultTimeoutMs;
}

namespace {
int effective(int timeoutMs) {
    return timeoutMs == HttpCall::kDefaultTimeoutMs ? g_defaultTimeoutMs : timeoutMs;
}

bool carriesCredentials(const HeaderList& headers) {
    return std::any_of(headers.begin(), headers.end(), [](const auto& h) {
        return h.first.compare("Authorization", Qt::CaseInsensitive) == 0 ||
               h.first.compare("Cookie", Qt::CaseInsensitive) == 0;
    });
}

// A request that carries a token, or a body (a code, a refresh token, a client secret, a
// message), follows a redirect only within its own origin: another host answering a 3xx must
// not receive them. The redirect is then the reply, with its status.
QNetworkRequest makeRequest(const QUrl& url, const HeaderList& headers, bool hasBody, int effectiveTimeout) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (effectiveTimeout > 0)
        request.setTransferTimeout(effectiveTimeout);
    if (hasBody || carriesCredentials(headers))
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

QCoro::Task<HttpReply> complete(QNetworkReply* sent, QUrl url, int effectiveTimeout) {
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        sent, [](QNetworkReply* r) { r->deleteLater(); });
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::OperationCanceledError ||
            reply->error() == QNetworkReply::TimeoutError)
            throw TimeoutException(QStringLiteral("No reply from ") + url.host(), effectiveTimeout);
        throw SocketException(reply->errorString());
    }
    HttpReply out;
    out.status = status.toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    co_return out;
}
} // namespace

QCoro::Task<HttpReply> send(QNetworkAccessManager* nam, QByteArray method, QUrl url, HeaderList headers,
                            QByteArray body, int timeoutMs) {
    co_await TrustGate::ready(url);
    const int effectiveTimeout = effective(timeoutMs);
    const QNetworkRequest request = makeRequest(url, headers, !body.isEmpty(), effectiveTimeout);
    QNetworkReply* reply = body.isNull() && method != "POST" && method != "PUT" && method != "PATCH"
                               ? nam->sendCustomRequest(request, method)
                               : nam->sendCustomRequest(request, method, body);
    co_return co_await complete(reply, std::move(url), effectiveTimeout);
}

QCoro::Task<HttpReply> postMultipart(QNetworkAccessManager* nam, QUrl url, HeaderList headers,
                                     std::unique_ptr<QHttpMultiPart> form, int timeoutMs) {
    // The form's content type carries its boundary; a JSON one would make it unreadable.
    std::erase_if(headers,
                  [](const auto& h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
    co_await TrustGate::ready(url);
    const int effectiveTimeout = effective(timeoutMs);
    const QNetworkRequest request = makeRequest(url, headers, true, effectiveTimeout);
    QNetworkReply* reply = nam->post(request, form.get());
    // The form must outlive the upload; the reply owns it from here.
    form.release()->setParent(reply);
    co_return co_await complete(reply, std::move(url), effectiveTimeout);
}

} // namespace HttpCall

} // namespace ks::inline shared
