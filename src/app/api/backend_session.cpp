/*
 * Holds one user's access to the backend and carries their HTTP requests until the session ends. A
 * JSON request first awaits headers(), which may ask the token source for a new token, then goes
 * through send() to HttpCall; finish() awaits the reply and decides whether it may still be
 * delivered. Ending is one-way: m_ended is set once and never cleared. Code that resumes after a
 * wait looks at a QPointer as well as that flag, because the session may have been destroyed
 * meanwhile.
 */
#include "api/backend_session.h"

#include "config/env.h"
#include "shared/errors.h"

#include <QNetworkReply>

namespace ks::inline api {

namespace {
// Awaits a request of the session and hands on its outcome, unless the session ended (or
// went away) meanwhile: then whatever came back belongs to nobody signed in now.
QCoro::Task<HttpReply> finish(QPointer<BackendSession> session, QCoro::Task<HttpReply> request) {
    // The failure is held back instead of thrown at once so that the session check below comes
    // first: a request aborted by end() then reports "Not signed in." and not its abort error.
    std::exception_ptr failure;
    HttpReply reply;
    try {
        reply = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!session || session->hasEnded())
        throw PlainException(BackendSession::endedText());
    if (failure)
        std::rethrow_exception(failure);
    co_return reply;
}
} // namespace

BackendSession::BackendSession(QObject* parent) : BackendSession(TokenSource(), parent) {}

BackendSession::BackendSession(TokenSource tokens, QObject* parent)
    : QObject(parent), m_tokens(std::move(tokens)) {
    setObjectName(QStringLiteral("backendSession"));
}

BackendSession::~BackendSession() {
    // Ending before anything is torn down lets the aborted requests resume while the session's
    // members still exist.
    end();
    // The clients go before the network access their coroutines might still name.
    m_clients.clear();
}

QString BackendSession::endedText() {
    return QStringLiteral("Not signed in.");
}

// ---- base URL ----------------------------------------------------------------------------

QString BackendSession::baseUrl() const {
    return m_baseUrl ? *m_baseUrl : Env::baseUrl();
}

void BackendSession::setBaseUrl(const QString& origin) {
    m_baseUrl = origin;
}

QUrl BackendSession::uri(const QString& encodedPath, const std::optional<QueryParams>& query) const {
    return Uri::build(baseUrl(), encodedPath, query);
}

QUrl BackendSession::uri(const QString& encodedPath) const {
    return Uri::build(baseUrl(), encodedPath);
}

// ---- token -------------------------------------------------------------------------------

std::optional<QString> BackendSession::token() const {
    return m_token;
}

void BackendSession::setToken(const QString& token) {
    if (m_ended)
        return;
    storeToken(token);
}

void BackendSession::setTokenSource(TokenSource tokens) {
    m_tokens = std::move(tokens);
}

bool BackendSession::hasTokenSource() const {
    return bool(m_tokens);
}

void BackendSession::onceTokenReady(std::function<void()> callback) {
    if (m_ended)
        return;
    if (m_token) {
        callback();
        return;
    }
    m_tokenReady.push_back(std::move(callback));
}

void BackendSession::storeToken(const QString& token) {
    // Read before the assignment, since afterwards a first token and a replacement look alike; a
    // replacement leaves the queue alone. The token is stored before the queue runs because the
    // callbacks may ask for it.
    const bool first = !m_token.has_value();
    m_token = token;
    if (first)
        runTokenReadyQueue();
}

// Work waiting for the first token runs once, in order of registration. A callback that
// registers another finds a token by then and runs it at once.
void BackendSession::runTokenReadyQueue() {
    // Moved to a local so that the loop owns its callbacks: one of them may end the session, which
    // clears m_tokenReady, or destroy it.
    auto pending = std::move(m_tokenReady);
    m_tokenReady.clear();
    QPointer<BackendSession> self(this);
    for (auto& callback : pending) {
        // Checked before each callback, as the one before it may have ended or destroyed the
        // session; the remaining ones are then dropped.
        if (!self || self->m_ended)
            return;
        callback();
    }
}

void BackendSession::throwIfEnded() const {
    if (m_ended)
        throw PlainException(endedText());
}

QCoro::Task<HeaderList> BackendSession::headers() {
    throwIfEnded();
    QPointer<BackendSession> self(this);
    if (m_tokens) {
        // A copy: the source may be replaced while we wait.
        TokenSource tokens = m_tokens;
        const QString fresh = co_await tokens();
        if (!self || self->m_ended)
            throw PlainException(endedText());
        storeToken(fresh);
    }
    if (!m_token)
        throw PlainException(QStringLiteral("Token not set"));
    co_return HeaderList{{"Authorization", "Bearer " + m_token->toUtf8()},
                         {"Content-Type", "application/json"}};
}

// ---- transport ---------------------------------------------------------------------------

QNetworkAccessManager* BackendSession::network() {
    // Created on first use as a child of the session, so it is destroyed with it and end() reaches
    // its replies by searching the session's children.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return m_network;
}

QCoro::Task<HttpReply> BackendSession::send(QByteArray method, QUrl url, HeaderList headers,
                                            QByteArray body) {
    throwIfEnded();
    QPointer<BackendSession> self(this);
    // A QCoro task starts running as soon as it is created, so the request is already under way
    // when finish() takes it over.
    QCoro::Task<HttpReply> request =
        HttpCall::send(network(), std::move(method), std::move(url), std::move(headers), std::move(body));
    co_return co_await finish(self, std::move(request));
}

QCoro::Task<HttpReply> BackendSession::send(QByteArray method, QUrl url, HeaderList headers) {
    return send(std::move(method), std::move(url), std::move(headers), QByteArray());
}

QCoro::Task<HttpReply> BackendSession::sendOneOff(QByteArray method, QUrl url, HeaderList headers,
                                                  QByteArray body) {
    return sendOneOff(std::move(method), std::move(url), std::move(headers), std::move(body),
                      HttpCall::kDefaultTimeoutMs);
}

QCoro::Task<HttpReply> BackendSession::sendOneOff(QByteArray method, QUrl url, HeaderList headers,
                                                  QByteArray body, int timeoutMs) {
    throwIfEnded();
    QPointer<BackendSession> self(this);
    // A child of the session, so that ending it finds this request too.
    QPointer<QNetworkAccessManager> client(new QNetworkAccessManager(this));
    QCoro::Task<HttpReply> request = HttpCall::send(client, std::move(method), std::move(url),
                                                    std::move(headers), std::move(body), timeoutMs);
    // Kept and rethrown later so that the client is released on success and failure alike.
    std::exception_ptr failure;
    HttpReply reply;
    try {
        reply = co_await finish(self, std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    // Already null if the session was destroyed during the wait, because the client is its child.
    // deleteLater leaves the deletion to the event loop, since this code may be resuming from
    // inside a signal of the client's own reply.
    if (client)
        client->deleteLater();
    if (failure)
        std::rethrow_exception(failure);
    co_return reply;
}

QCoro::Task<HttpReply> BackendSession::sendOneOff(QByteArray method, QUrl url, HeaderList headers) {
    return sendOneOff(std::move(method), std::move(url), std::move(headers), QByteArray());
}

QCoro::Task<HttpReply> BackendSession::sendJson(QByteArray method, QUrl url, std::optional<Json> body) {
    QPointer<BackendSession> self(this);
    HeaderList standard = co_await headers();
    // Only destruction needs a check here: send() itself refuses a session that has merely ended.
    if (!self)
        throw PlainException(endedText());
    // A named payload, not a conditional temporary inside the co_await: GCC 12 destroys such
    // a temporary twice across the suspension.
    QByteArray payload;
    if (body)
        payload = json::dump(*body);
    co_return co_await send(std::move(method), std::move(url), std::move(standard), std::move(payload));
}

QCoro::Task<HttpReply> BackendSession::sendJson(QByteArray method, QUrl url) {
    return sendJson(std::move(method), std::move(url), std::optional<Json>());
}

QCoro::Task<HttpReply> BackendSession::postMultipart(QUrl url, HeaderList headers,
                                                     std::unique_ptr<QHttpMultiPart> form) {
    throwIfEnded();
    QCoro::Task<HttpReply> request =
        HttpCall::postMultipart(network(), std::move(url), std::move(headers), std::move(form));
    QPointer<BackendSession> self(this);
    co_return co_await finish(self, std::move(request));
}

// ---- lifetime ----------------------------------------------------------------------------

void BackendSession::end() {
    // The destructor calls end() again, so a second call must do nothing and must not emit the
    // signal twice.
    if (m_ended)
        return;
    // Set before the steps below, because the signal and the aborts can run other code at once,
    // and that code must already find the session ended.
    m_ended = true;
    m_token.reset();
    m_tokenReady.clear();
    Q_EMIT ending();
    // Aborting finishes each reply at once, and its awaiting request fails as ended.
    const QList<QNetworkReply*> inFlight = findChildren<QNetworkReply*>();
    for (const QPointer<QNetworkReply> reply : inFlight) {
        if (reply && reply->isRunning())
            reply->abort();
    }
}

} // namespace ks::inline api

#include "moc_backend_session.cpp"
