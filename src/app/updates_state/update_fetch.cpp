/*
 * Fetches one address over Qt's network classes and turns the reply's signals into a single
 * awaited result or exception. While the transfer runs, handlers pass the body on piece by piece
 * and, when something must end it, note the cause in a shared state and abort the reply. Once the
 * reply has finished, those causes are checked in a fixed order before the HTTP status is looked
 * at.
 */
#include "updates_state/update_fetch.h"

#include "shared/clock.h"
#include "shared/errors.h"
#include "shared/http/trust_gate.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <exception>
#include <memory>

namespace ks::inline updates {

namespace UpdateFetch {

namespace {
// Why the reply was aborted. An abort looks the same to Qt whatever caused it, so each handler
// leaves its reason here first. The handlers share ownership of it with the coroutine.
struct FetchState {
    std::exception_ptr sinkError;
    QString refusedRedirect;
    int timedOutAfter = 0;
    bool headSeen = false;
};

// Judges the text of the host without a DNS lookup: "localhost" in any case or a loopback IP
// literal passes, and any other name gives a null address and fails.
bool isLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Gives 0 as long as no HTTP response has arrived, which the callers use as "no status yet".
int statusOf(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The reply goes once the event loop is back: the fetch may end inside the reply's own signal.
struct LaterDeleter {
    void operator()(QNetworkReply* reply) const {
        // Cuts the handlers off at once, as they refer to the coroutine's `result`, which is gone
        // before the deferred delete happens.
        reply->disconnect();
        reply->deleteLater();
    }
};
} // namespace

bool isAllowedUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(url.host()));
}

// The arguments are taken by value because the coroutine outlives the call expression. `nam` is a
// plain pointer and must stay alive until the request has been made.
QCoro::Task<FetchResult> get(QNetworkAccessManager* nam, QUrl url, FetchLimits limits, Sink sink,
                             HeadHandler onHead) {
    if (!isAllowedUrl(url))
        throw PlainException(QStringLiteral("refused the address %1: updates are only fetched over https")
                                 .arg(url.toString(QUrl::RemoveUserInfo)));
    co_await TrustGate::ready(url);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kestrova"));
    // Each redirect is judged like the first address: an https download must not be sent on
    // to a plain http one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    // Qt runs this limit itself and aborts without touching `state`, so a stall is recognised
    // further down by its error code.
    if (limits.stallMs > 0)
        request.setTransferTimeout(limits.stallMs);

    QPointer<QNetworkReply> reply = nam->get(request);
    std::unique_ptr<QNetworkReply, LaterDeleter> owned(reply.data());
    auto state = std::make_shared<FetchState>();
    FetchResult result;

    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, state](const QUrl& to) {
        if (isAllowedUrl(to)) {
            // Under this policy Qt waits for this signal before it follows the redirect.
            Q_EMIT reply->redirectAllowed();
        } else {
            state->refusedRedirect = to.toString(QUrl::RemoveUserInfo);
            reply->abort();
        }
    });
    // Reached from metaDataChanged, from readyRead and once more after the end; `headSeen` lets
    // only the first real head through.
    auto onHeadArrived = [reply, state, onHead, &result] {
        const int status = statusOf(reply);
        // A redirect's own head does not count: the target's comes later.
        if (state->headSeen || status == 0 || (status >= 300 && status < 400))
            return;
        state->headSeen = true;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        result.contentLength = length.isValid() ? length.toLongLong() : -1;
        if (onHead && statusOf(reply) == 200)
            onHead(result.contentLength);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, onHeadArrived);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, sink, onHeadArrived, &result] {
        // Makes sure onHead has run before the sink gets its first piece.
        onHeadArrived();
        // The body of any other status is left unread, so such a result has an empty body.
        if (statusOf(reply) != 200 || state->sinkError)
            return;
        const QByteArray chunk = reply->readAll();
        if (!sink) {
            result.body += chunk;
            return;
        }
        try {
            sink(chunk);
        } catch (...) {
            // An exception must not pass through Qt's signal delivery, so it is kept here and
            // rethrown after the reply has finished.
            state->sinkError = std::current_exception();
            reply->abort();
        }
    });

    // The limits run on the clock seam; each aborts the reply when it expires first.
    QObject limitsOwner;
    // Starts a timer that `until` stops; nullptr lets it run to the end of the fetch. All of them
    // start together, so with connectMs 10000 and headMs 30000 the head is due 30 seconds from the
    // start, not from the connection.
    auto limit = [&](int msecs, auto until) {
        if (msecs <= 0)
            return;
        KsTimer* timer = Clock::instance().createTimer(&limitsOwner);
        timer->setSingleShot(true);
        QObject::connect(timer, &KsTimer::timeout, reply, [reply, state, msecs] {
            // The first limit to expire is the one reported.
            if (state->timedOutAfter == 0)
                state->timedOutAfter = msecs;
            reply->abort();
        });
        if constexpr (!std::is_same_v<decltype(until), std::nullptr_t>)
            QObject::connect(reply, until, timer, &KsTimer::stop);
        timer->start(msecs);
    };
    limit(limits.connectMs, &QNetworkReply::requestSent);
    limit(limits.headMs, &QNetworkReply::metaDataChanged);
    limit(limits.totalMs, nullptr);

    // A finished reply does not emit the signal again, and waiting for it would never end.
    if (!reply->isFinished())
        co_await qCoro(reply.data(), &QNetworkReply::finished);

    // Recorded causes come before the reply's own error, which would only say that the operation
    // was cancelled.
    if (state->sinkError)
        std::rethrow_exception(state->sinkError);
    if (!state->refusedRedirect.isEmpty())
        throw PlainException(QStringLiteral("refused the redirect to %1: updates are only fetched over https")
                                 .arg(state->refusedRedirect));
    if (state->timedOutAfter > 0)
        throw TimeoutException(QStringLiteral("no answer from %1").arg(url.host()), state->timedOutAfter);
    result.status = statusOf(reply);
    // Cancelled with no cause recorded above: the transfer timeout did it.
    if (reply->error() == QNetworkReply::OperationCanceledError && limits.stallMs > 0)
        throw TimeoutException(QStringLiteral("the transfer from %1 stalled").arg(url.host()),
                               limits.stallMs);
    // Only a missing response fails here. A 404 sets an error on the reply too, but it has a
    // status and is returned to the caller.
    if (result.status == 0)
        throw SocketException(reply->errorString());
    // A 200 response that ended early (connection lost mid-body) is a failure, not a short file.
    if (result.status == 200 && reply->error() != QNetworkReply::NoError)
        throw SocketException(reply->errorString());
    // Does nothing if the head was already handled; otherwise it still fills in the length and
    // calls onHead before the last bytes go out.
    onHeadArrived();
    if (result.status == 200) {
        // Takes what arrived without a readyRead being handled. No signal is being delivered here,
        // so a throwing sink reaches the caller directly.
        const QByteArray rest = reply->readAll();
        if (!rest.isEmpty()) {
            if (sink)
                sink(rest);
            else
                result.body += rest;
        }
    }
    co_return result;
}

QCoro::Task<FetchResult> get(QNetworkAccessManager* nam, QUrl url, FetchLimits limits) {
    // Built before the await: this compiler destroys temporaries made inside it twice.
    const Sink noSink;
    // An empty sink makes the other get collect the body in the result, and an empty head handler
    // is skipped.
    const HeadHandler noHead;
    co_return co_await get(nam, url, limits, noSink, noHead);
}

} // namespace UpdateFetch

} // namespace ks::inline updates
