#pragma once

#include "shared/http/http_call.h"
#include "shared/json.h"
#include "shared/uri.h"

#include <QCoro/QCoroTask>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeindex>
#include <vector>

namespace ks::inline api {

// One signed-in user's access to the backend: the network access every request of the user
// goes through, the base URL, the user's token source with the last token it gave, and the
// requests in flight. The user's session owns it; ending it aborts what is in flight and
// drops every later answer, so nothing of one user reaches the next.
//
// Backend clients are one class per concern, made with the session and owned by it:
//
//     class PlanApi {
//     public:
//         explicit PlanApi(BackendSession& session) : m_session(session) {}
//         QCoro::Task<std::vector<ProjectPlan>> listPlans(QString projectId);
//     private:
//         BackendSession& m_session;
//     };
//     ...
//     PlanApi& plans = session.client<PlanApi>();
//
// A client lives as long as its session, so a coroutine of a client may go on using it after
// the holder that started it is gone.
class BackendSession : public QObject {
    Q_OBJECT
public:
    // Yields a fresh ID token of the signed-in user, or fails when nobody is signed in.
    using TokenSource = std::function<QCoro::Task<QString>()>;

    explicit BackendSession(QObject* parent = nullptr);
    BackendSession(TokenSource tokens, QObject* parent = nullptr);
    ~BackendSession() override;

    // ---- base URL ----------------------------------------------------------------------
    // The deployment's backend origin unless set for this session.
    QString baseUrl() const;
    void setBaseUrl(const QString& origin);
    // base + an already encoded path (+ query, form-encoded). Callers pass no map, rather
    // than an empty one, when there is no parameter.
    QUrl uri(const QString& encodedPath, const std::optional<QueryParams>& query) const;
    QUrl uri(const QString& encodedPath) const;

    // ---- token -------------------------------------------------------------------------
    // The last token known to this session; none before the first and after the end.
    std::optional<QString> token() const;
    // Stores a token; the first one runs the work waiting for it.
    void setToken(const QString& token);
    void setTokenSource(TokenSource tokens);
    bool hasTokenSource() const;
    // Runs `callback` now when a token is known, otherwise once the first one is. Work still
    // waiting when the session ends never runs.
    void onceTokenReady(std::function<void()> callback);
    // "Authorization" then "Content-Type: application/json". Asks the token source for a
    // fresh token first when there is one (its failure passes unchanged); without any token,
    // fails with "Token not set"; after the end, with "Not signed in.".
    QCoro::Task<HeaderList> headers();

    // ---- transport ---------------------------------------------------------------------
    // The shared network access of this session's requests.
    QNetworkAccessManager* network();
    // Sends over the shared network access; see HttpCall::send for what fails how.
    QCoro::Task<HttpReply> send(QByteArray method, QUrl url, HeaderList headers, QByteArray body);
    QCoro::Task<HttpReply> send(QByteArray method, QUrl url, HeaderList headers);
    // The same through a network client made for this one request and closed after it.
    QCoro::Task<HttpReply> sendOneOff(QByteArray method, QUrl url, HeaderList headers, QByteArray body);
    // With a transfer time-out of its own instead of the default one.
    QCoro::Task<HttpReply> sendOneOff(QByteArray method, QUrl url, HeaderList headers, QByteArray body,
                                      int timeoutMs);
    QCoro::Task<HttpReply> sendOneOff(QByteArray method, QUrl url, HeaderList headers);
    // With the headers of `headers()` and the JSON body when one is given.
    QCoro::Task<HttpReply> sendJson(QByteArray method, QUrl url, std::optional<Json> body);
    // Without a body. Overloads rather than default arguments: GCC 12 mishandles a defaulted
    // temporary built inside the caller's co_await.
    QCoro::Task<HttpReply> sendJson(QByteArray method, QUrl url);
    QCoro::Task<HttpReply> postMultipart(QUrl url, HeaderList headers, std::unique_ptr<QHttpMultiPart> form);

    // ---- lifetime ----------------------------------------------------------------------
    // Forgets the token and the waiting work, aborts the requests in flight (they fail with
    // "Not signed in.") and fails every later one the same way. Emits `ending` first, so that
    // requests on connections of their own (chat streams) stop too.
    void end();
    bool hasEnded() const { return m_ended; }

    // ---- clients -----------------------------------------------------------------------
    // This session's client of one concern, made on first use with the session.
    template <typename Client> Client& client();

    // The text of the failure of anything tried after the end.
    static QString endedText();

Q_SIGNALS:
    void ending();

private:
    void storeToken(const QString& token);
    void runTokenReadyQueue();
    void throwIfEnded() const;

    std::optional<QString> m_baseUrl;
    TokenSource m_tokens;
    std::optional<QString> m_token;
    std::vector<std::function<void()>> m_tokenReady;
    QNetworkAccessManager* m_network = nullptr;
    bool m_ended = false;
    std::map<std::type_index, std::shared_ptr<void>> m_clients;
};

template <typename Client> Client& BackendSession::client() {
    const std::type_index key(typeid(Client));
    auto it = m_clients.find(key);
    if (it == m_clients.end())
        it = m_clients.emplace(key, std::shared_ptr<void>(std::make_shared<Client>(*this))).first;
    return *static_cast<Client*>(it->second.get());
}

} // namespace ks::inline api
