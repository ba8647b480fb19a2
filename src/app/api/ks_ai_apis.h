#pragma once

#include "models/agent_draft_record.h"
#include "models/agent_info.h"
#include "models/agent_response.h"
#include "models/available_tool.h"
#include "models/chat_session.h"
#include "models/client_context.h"
#include "models/mcp_routing_response.h"
#include "models/note_record.h"
#include "models/paginated_response.h"
#include "models/web_search_result.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/http/http_call.h"
#include "shared/json.h"
#include "shared/uri.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace ks::inline api {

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
    static QCoro::Task<HttpReply> _sendJson(QByteArray method, QUrl url, std::optional<Json> body);
    // Without a body. An overload rather than a default argument: GCC 12 mishandles a
    // defaulted temporary built inside the caller's co_await.
    static QCoro::Task<HttpReply> _sendJson(QByteArray method, QUrl url);

    // ---- failure families -------------------------------------------------------------
    // Return these from a plain function, never `co_await` them on a lambda written in
    // place inside a coroutine: GCC 12 destroys such a closure twice (a double free of
    // whatever it captured).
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
    // Every id placed in a path below is encoded as exactly one path segment.

    // A new session for the agent; the model and the provider are sent only when not empty.
    // Plain failure "Failed to pre-create chat session" on any status but 200.
    static QCoro::Task<QString> createNewChatSession(QString agentName, QString modelName = {},
                                                     QString provider = {});
    // One page of 20 sessions, newest first, keyed by session id.
    static QCoro::Task<PaginatedResponse<ChatSession>> getChatSessions(int page, QString projectId = {});
    // The reply object whose "content" holds the first 100 stored messages.
    static QCoro::Task<Json> getSessionMessages(QString sessionId);
    static QCoro::Task<bool> deleteChatSession(QString sessionId);
    static QCoro::Task<bool> deleteManyChatSessions(QStringList sessionIds);
    // Up to 50 sessions of the project matching the text, in the backend's order.
    static QCoro::Task<std::vector<ChatSession>> searchSessions(QString projectId, QString search);
    static QCoro::Task<void> setPreferredAgent(QString sessionId, QString agentName);
    // `servers` is the JSON list of the enabled tool servers.
    static QCoro::Task<McpRoutingResponse> registerMcpToolsMulti(QString sessionId, Json servers,
                                                                 QString projectId = {});
    static QCoro::Task<void> deregisterMcpTools(QString sessionId);
    // Uploads a WAV recording; the transcript, or none when the backend did not transcribe it.
    static QCoro::Task<std::optional<QString>> transcribeAudio(QByteArray wavAudio, QString sessionId = {});
    // Never fails its caller.
    static QCoro::Task<void> updatePreferences(bool uiCanvasEnabled);
    // {"username", "password"} for a repository host, or none; never fails its caller.
    static QCoro::Task<std::optional<QMap<QString, QString>>> getGitCredential(QString host, QString protocol,
                                                                               QString projectId = {});

    // ---- agent, skill, note and profile operations (see ks_ai_apis_workspace.cpp) -------
    // Every name and id placed in a path below is encoded as exactly one path segment.

    // Agents and custom agents: throwing.
    static QCoro::Task<std::vector<AgentInfo>> getAvailableAgents(QString projectId = {});
    static QCoro::Task<std::vector<AvailableTool>> getAvailableTools();
    // The description and instruction are sent whenever given, even empty; the lists and the
    // project only when not empty.
    static QCoro::Task<Json> createUserAgent(QString displayName, std::optional<QString> description = {},
                                             std::optional<QString> instruction = {},
                                             QStringList contextScopes = {}, QStringList toolNames = {},
                                             QString projectId = {});
    static QCoro::Task<Json> createUserAgentFromPrompt(QString prompt, QString projectId = {},
                                                       QStringList contextScopes = {},
                                                       QStringList toolNames = {});
    // `existingDraft` (a text or an object) is sent unless null or empty.
    static QCoro::Task<AgentDraftRecord> generateAgentDraft(QString description, Json existingDraft = {});
    static QCoro::Task<AgentDraftRecord> getUserAgentDetail(QString agentName);
    // The lists are always sent, empty ones included.
    static QCoro::Task<Json> updateUserAgent(QString agentName, std::optional<QString> description,
                                             std::optional<QString> instruction, QStringList contextScopes,
                                             QStringList toolNames);
    static QCoro::Task<void> deleteUserAgent(QString agentName);
    static QCoro::Task<Json> cloneUserAgent(QString agentName, QString targetProjectId);

    // Notes: loading throws, everything else is best effort.
    static QCoro::Task<std::vector<NoteRecord>> getNotes(QString projectId = {});
    static QCoro::Task<std::vector<NoteRecord>> searchNotes(QString projectId, QString query);
    static QCoro::Task<std::optional<NoteRecord>> pinNote(QString content, QString mcpUrl = {},
                                                          QString projectId = {});
    static QCoro::Task<std::optional<NoteRecord>> saveNoteDirect(QString noteId, QString title,
                                                                 std::vector<NoteItem> items,
                                                                 QStringList tags, QString projectId = {});
    static QCoro::Task<std::optional<NoteRecord>> updateNote(QString noteId, QString instruction,
                                                             QString projectId = {});
    // Whether the backend accepted the deletion (a 2xx reply).
    static QCoro::Task<bool> deleteNote(QString noteId);

    // AI provider profiles: best effort.
    static QCoro::Task<std::vector<Json>> fetchLlmProfiles();
    // The same list, but a failed fetch throws: "no profiles" and "could not ask" differ.
    static QCoro::Task<std::vector<Json>> fetchLlmProfilesOrThrow();
    // The key and the selected model are sent only when not empty.
    static QCoro::Task<bool> saveLlmProfile(QString providerId, QString displayName, QString inferenceUrl,
                                            QString apiKey, QStringList modelsList, QString selectedModel);
    static QCoro::Task<bool> saveLlmSelection(QString providerId, QString selectedModel);
    static QCoro::Task<bool> deleteLlmProfile(QString providerId);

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

} // namespace ks::inline api
