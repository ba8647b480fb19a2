#pragma once

#include "models/agent_response.h"
#include "models/client_context.h"
#include "models/web_search_result.h"
#include "shared/json.h"
#include "shared/uri.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace ks::inline api {

class BackendSession;
class StreamText;

// The chat itself: one message posted and its reply read from the event stream, the stop of a
// running reply, and speech transcription.
class ChatApi {
public:
    explicit ChatApi(BackendSession& session) : m_session(session) {}
    BackendSession& session() const { return m_session; }

    // The reply's text and its reasoning's, once per chunk of the stream (see `StreamText`).
    using TextCallback = std::function<void(const StreamText&)>;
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
    };

    // Posts one chat message and reads its reply stream, calling back as it arrives: the text
    // once per chunk, every other event as its line comes, all in the stream's order. Completes
    // after the last callback; failures never escape, they reach `onError`. Each request has
    // its own network client and no transfer time-out; ending the session stops it with the
    // session's "Not signed in." failure.
    QCoro::Task<void> sendMessageStream(std::optional<QString> agentName,
                                        std::optional<ClientContext> clientContext, QString message,
                                        TextCallback onText, DoneCallback onDone, ErrorCallback onError,
                                        WebSearchCallback onWebSearch, StatusCallback onStatus,
                                        JsonCallback onUiPayload, std::optional<QString> sessionId,
                                        QString bearerToken, StreamOptions options);
    // Asks the backend to stop a running reply; it confirms with "[ABORTED]" in that stream.
    // Never fails: a failure is logged.
    QCoro::Task<void> abortStream(QString streamId, QString bearerToken);
    // Uploads a WAV recording; the transcript, or none when the backend did not transcribe it.
    QCoro::Task<std::optional<QString>> transcribeAudio(QByteArray wavAudio, QString sessionId);

private:
    // base + "/api/v1/chat" + path.
    QUrl _chatUri(const QString& path) const;

    BackendSession& m_session;
};

} // namespace ks::inline api
