#pragma once

#include "api/http_call.h"
#include "models/agent_response.h"
#include "models/web_search_result.h"
#include "services/client_context.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/json.h"
#include "shared/uri.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// The process-wide client of the backend. All state and operations are static.
class KsAiApis {
public:
    using TokenProvider = std::function<QCoro::Task<QString>()>;

    // ---- token -------------------------------------------------------------------------
    static std::optional<QString> token();
    static void setToken(const QString& token);
    // Forgets the token (sign-out, another user): nothing of the previous user is sent again,
    // and work queued with onceTokenReady waits for the next user's first token.
    static void clearToken();
    // Installed once by the root view; yields a fresh ID token or fails when signed out.
    static void setTokenProvider(TokenProvider provider);
    static bool hasTokenProvider();
    // Runs `callback` now when a token exists, otherwise once the first token is known.
    static void onceTokenReady(std::function<void()> callback);

    // "Authorization" then "Content-Type"; fails with "Token not set" when no token is known.
    static QCoro::Task<HeaderList> _headers();

    // ---- URIs --------------------------------------------------------------------------
    static QUrl _buildUri(const QString& path = {}, const std::optional<QueryParams>& query = {});
    static QUrl _noteUri(const QString& path = {}, const std::optional<QueryParams>& query = {});
    static QUrl _skillUri(const QString& path = {}, const std::optional<QueryParams>& query = {});
    // Env::baseUrl + an already encoded path.
    static QUrl _baseUri(const QString& encodedPath, const std::optional<QueryParams>& query = {});

    // The decoded JSON object of a 200 reply; any other status fails with `failureMessage`.
    static Json _parseResponse(const HttpReply& reply, const QString& failureMessage);

    // ---- transport ---------------------------------------------------------------------
    // The shared client, created at first use.
    static QNetworkAccessManager* client();
    // Sends over the shared client with the given headers.
    static QCoro::Task<HttpReply> _send(QByteArray method, QUrl url, HeaderList headers,
                                        QByteArray body = {});
    // Sends with the headers of `_headers()` and a JSON body when one is given.
    static QCoro::Task<HttpReply> _sendJson(QByteArray method, QUrl url, std::optional<Json> body = {});

    // ---- failure families -------------------------------------------------------------
    // Throwing: ApiException passes unchanged, every other failure becomes
    // ApiException("Network error", 0, <its text form>).
    template <typename T, typename Body> static QCoro::Task<T> _throwing(Body body);
    // Best effort: any failure is logged as "<logPrefix> error: <text>" and `empty` returned.
    template <typename T, typename Body>
    static QCoro::Task<T> _bestEffort(QString logPrefix, T empty, Body body);

    // Failure of a non-expected status in the throwing family.
    [[noreturn]] static void _fail(const QString& message, const HttpReply& reply);

    // ---- chat stream (see ks_ai_apis_stream.cpp) ----------------------------------------
    using TokenCallback = std::function<void(const QString&)>;
    using DoneCallback = std::function<void(const AgentResponse&)>;
    // Gets an ApiException for a bad status or an error marker, otherwise the failure itself.
    using ErrorCallback = std::function<void(const std::exception&)>;
    using WebSearchCallback = std::function<void(const WebSearchResult&)>;
    using StatusCallback = std::function<void(const QString&)>;
    using JsonCallback = std::function<void(const Json&)>;

    // The named arguments of a stream request; every one may be left out.
    struct StreamOptions {
        std::optional<std::vector<Json>> attachments;
        std::optional<std::vector<Json>> contextRefs;
        std::optional<QString> projectId;
        std::optional<QString> modelName;
        std::optional<QString> provider;
        std::function<void(const QString&)> onStreamId;
        std::function<void()> onAborted;
        JsonCallback onPlanConfirm;
        std::function<void(const QString&)> onThinkingToken;
    };

    // Posts one chat message and reads its reply stream, calling back line by line. Completes
    // after the last callback; failures never escape, they reach `onError`. Each request has
    // its own network client and no transfer time-out.
    static QCoro::Task<void>
    sendMessageStream(std::optional<QString> agentName, std::optional<ClientContext> clientContext,
                      QString message, TokenCallback onToken, DoneCallback onDone, ErrorCallback onError,
                      WebSearchCallback onWebSearch, StatusCallback onStatus, JsonCallback onUiPayload,
                      std::optional<QString> sessionId, QString bearerToken, StreamOptions options = {});
    // Asks the backend to stop a running reply; it confirms with "[ABORTED]" in that stream.
    // Never fails: a failure is logged.
    static QCoro::Task<void> abortStream(QString streamId, QString bearerToken);

    // ---- chat, session and account operations (see ks_ai_apis_chat.cpp) -----------------

    // ---- agent, skill, note and profile operations (see ks_ai_apis_workspace.cpp) -------
    // Provider profiles (see ks_ai_apis_llm_profiles.cpp). Best effort: an empty list on
    // any failure; the elements stay JSON objects.
    static QCoro::Task<std::vector<Json>> fetchLlmProfiles();
    // Stores the chosen model of a provider profile; false on any failure.
    static QCoro::Task<bool> saveLlmSelection(QString providerId, QString selectedModel);

    // Forgets the token, the provider, the waiting callbacks and the shared client.
    static void resetForTests();
};

// ---- template definitions -----------------------------------------------------------------

template <typename T, typename Body> QCoro::Task<T> KsAiApis::_throwing(Body body) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await body();
            co_return;
        } else {
            co_return co_await body();
        }
    } catch (const ApiException&) {
        throw;
    } catch (const std::exception& e) {
        throw ApiException(QStringLiteral("Network error"), 0, errorText(e));
    }
}

template <typename T, typename Body>
QCoro::Task<T> KsAiApis::_bestEffort(QString logPrefix, T empty, Body body) {
    try {
        co_return co_await body();
    } catch (const std::exception& e) {
        DebugLog::line(logPrefix + QStringLiteral(" error: ") + errorText(e));
        co_return empty;
    }
}
