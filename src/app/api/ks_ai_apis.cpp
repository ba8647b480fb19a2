/*
 * Keeps the token and the network client in one process-wide state and builds authorised requests
 * on it. A JSON call first gets its headers, which asks the provider, if set, for a token and
 * stores it; then it serialises the body and sends it through the shared client. Storing a token
 * where none was held also runs the callbacks waiting for one. The state has no lock, and the
 * client belongs to the thread that created it.
 */
#include "api/ks_ai_apis.h"

#include "config/env.h"

#include <vector>

namespace ks::inline api {

namespace {
struct ApiState {
    std::optional<QString> token;
    KsAiApis::TokenProvider provider;
    std::vector<std::function<void()>> tokenReadyCallbacks;
    QNetworkAccessManager* client = nullptr;
};

ApiState& state() {
    static ApiState s;
    return s;
}

// Work waiting for the first token runs once, in order of registration. A callback that
// registers another finds a token by then and runs it at once.
void runTokenReadyQueue() {
    // Moved out first, so that a callback which clears the token and registers again adds to the
    // live list, not to the one being walked.
    auto pending = std::move(state().tokenReadyCallbacks);
    state().tokenReadyCallbacks.clear();
    for (auto& callback : pending)
        callback();
}

void storeToken(const QString& token) {
    // Read before the assignment below, which would make it false every time. After `clearToken`
    // the next token counts as first again; replacing one held token with another runs nothing.
    const bool first = !state().token.has_value();
    state().token = token;
    if (first)
        runTokenReadyQueue();
}
} // namespace

std::optional<QString> KsAiApis::token() {
    return state().token;
}

void KsAiApis::setToken(const QString& token) {
    storeToken(token);
}

void KsAiApis::clearToken() {
    state().token.reset();
}

void KsAiApis::setTokenProvider(TokenProvider provider) {
    state().provider = std::move(provider);
}

bool KsAiApis::hasTokenProvider() {
    return bool(state().provider);
}

void KsAiApis::onceTokenReady(std::function<void()> callback) {
    if (state().token) {
        callback();
        return;
    }
    state().tokenReadyCallbacks.push_back(std::move(callback));
}

// Asks the provider on every call, even when a token is already held; without a provider the
// stored token serves.
QCoro::Task<HeaderList> KsAiApis::_headers() {
    if (state().provider) {
        // Copy: the provider may be replaced while we wait.
        TokenProvider provider = state().provider;
        const QString fresh = co_await provider();
        storeToken(fresh);
    }
    if (!state().token)
        throw PlainException(QStringLiteral("Token not set"));
    co_return HeaderList{{"Authorization", "Bearer " + state().token->toUtf8()},
                         {"Content-Type", "application/json"}};
}

QUrl KsAiApis::_baseUri(const QString& encodedPath, const std::optional<QueryParams>& query) {
    return Uri::build(Env::baseUrl(), encodedPath, query);
}

QUrl KsAiApis::_buildUri(const QString& path, const std::optional<QueryParams>& query) {
    return _baseUri(QStringLiteral("/api/v1/chat") + path, query);
}

QUrl KsAiApis::_noteUri(const QString& path, const std::optional<QueryParams>& query) {
    return _baseUri(QStringLiteral("/api/v1/note") + path, query);
}

Json KsAiApis::_parseResponse(const HttpReply& reply, const QString& failureMessage) {
    // Only 200 passes: a 201 or 204 throws too, with the caller's message and without the status.
    if (reply.status != 200)
        throw PlainException(failureMessage);
    return json::parseObject(reply.body);
}

// Created on first use, without a parent, and kept until `resetForTests` deletes it.
QNetworkAccessManager* KsAiApis::client() {
    if (!state().client)
        state().client = new QNetworkAccessManager();
    return state().client;
}

QCoro::Task<HttpReply> KsAiApis::_send(QByteArray method, QUrl url, HeaderList headers, QByteArray body) {
    co_return co_await HttpCall::send(client(), std::move(method), std::move(url), std::move(headers),
                                      std::move(body));
}

QCoro::Task<HttpReply> KsAiApis::_sendJson(QByteArray method, QUrl url, std::optional<Json> body) {
    HeaderList headers = co_await _headers();
    // A named payload, not a conditional temporary inside the co_await: GCC 12 destroys
    // such a temporary twice across the suspension.
    QByteArray payload;
    // Without a body the payload stays null, which lets `HttpCall::send` issue a GET with none; a
    // POST still passes an empty one.
    if (body)
        payload = json::dump(*body);
    co_return co_await _send(std::move(method), std::move(url), std::move(headers), std::move(payload));
}

QCoro::Task<HttpReply> KsAiApis::_sendJson(QByteArray method, QUrl url) {
    return _sendJson(std::move(method), std::move(url), std::optional<Json>());
}

void KsAiApis::_fail(const QString& message, const HttpReply& reply) {
    throw ApiException(message, reply.status, reply.text());
}

void KsAiApis::resetForTests() {
    auto& s = state();
    s.token.reset();
    s.provider = nullptr;
    s.tokenReadyCallbacks.clear();
    delete s.client;
    s.client = nullptr;
}

} // namespace ks::inline api
