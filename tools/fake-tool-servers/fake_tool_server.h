#pragma once

#include "shared/http/local_http_server.h"
#include "shared/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
#include <functional>
#include <optional>

namespace ks::inline tools {

// A tool server over HTTP with server-sent events, as the app's tool-server clients speak it:
// GET /sse opens a stream whose first frame names the message endpoint; each request POSTed
// there is answered on that stream. It answers "tools/list" from `tools` and "tools/call"
// through `onCall`; tests can script the frames instead, byte for byte, to play servers that
// split frames, answer other ids or never answer.
class FakeToolServer : public QObject {
    Q_OBJECT
public:
    // The error a tool call answers with (JSON-RPC "error" with this message).
    struct CallError {
        QString message;
    };
    using CallHandler = std::function<Json(const QString& tool, const Json& arguments)>;
    using Route = std::function<bool(const HttpRequest&, HttpResponder*)>;

    explicit FakeToolServer(QObject* parent = nullptr);
    ~FakeToolServer() override;

    // Loopback only. Port 0 picks a free one.
    bool listen(quint16 port = 0);
    quint16 port() const { return m_server.port(); }
    QUrl baseUrl() const;
    QUrl sseUrl() const;

    Json tools = Json::array();
    CallHandler onCall;
    // Other routes (health, files, audio); true when answered.
    Route extraRoute;

    // Scripted frames: sent as they are, each piece on its own write. "{id}" in a reply piece
    // becomes the request's id; "{endpoint}" in an opening piece the message endpoint.
    std::optional<QList<QByteArray>> openPieces;
    std::optional<QList<QByteArray>> replyPieces;
    // Ends the stream right after the opening pieces (before any reply).
    bool endAfterOpen = false;
    // Ends the stream right after the scripted reply pieces.
    bool endAfterReply = false;
    // Never answers a request (the stream stays open).
    bool silent = false;
    // Answers each request on the stream only: its POST is never answered and stays open
    // until the client drops it.
    bool holdPosts = false;
    QList<QPointer<HttpResponder>> heldPosts;

    // What clients sent.
    QList<HttpRequest> posts;
    int streamsOpened = 0;
    // The event stream of a session (numbered from 1 in the order they were opened), while it
    // lasts.
    QPointer<HttpResponder> stream(int session) const { return m_streams.value(session); }

    // The speech server of the voice playground: list_languages, list_speakers, a speech tool
    // with options, and short WAV files it serves.
    void makeSpeechServer();
    // The local sandbox's tool server: the tester's tools, /health and /files.
    void makeSandbox();
    // Where the sandbox fetches the files it does not hold itself ("<base>/files/<path>"): the
    // files the backend stand-in's replies name.
    QUrl filesFallback;
    // A short silent WAV.
    static QByteArray wav();

private:
    void handle(const HttpRequest& request, HttpResponder* responder);
    void answer(int session, const Json& request);
    void fetchFallback(const QString& rest, HttpResponder* out);

    LocalHttpServer m_server;
    QHash<int, QPointer<HttpResponder>> m_streams;
    int m_nextSession = 1;
    QHash<QString, QByteArray> m_files;
    QNetworkAccessManager* m_network = nullptr;
};

} // namespace ks::inline tools
