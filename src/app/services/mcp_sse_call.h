#pragma once

#include "services/mcp_reply.h"
#include "services/sse_frame_reader.h"
#include "shared/errors.h"
#include "shared/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace ks::inline shared {
class HttpStreamClient;
class KsTimer;
} // namespace ks::inline shared

namespace ks::inline services {

// A tool server's own failure, shown as its bare text ("RPC error", the server's message,
// "SSE stream closed before response").
class McpCallError : public KsError {
public:
    explicit McpCallError(QString message) : message(std::move(message)) {}
    QString toString() const override { return message; }

    QString message;
};

// One JSON-RPC request to a tool server over HTTP with server-sent events: its own event
// stream, the request posted to the endpoint the stream names, exactly one reply awaited.
// No handshake, no notifications; the stream is dropped whatever the outcome. Used by the
// voice playground and the sandbox tool tester. The endpoint is taken from the first endpoint
// frame only and must be on the stream's own scheme, host and port: a server may not make
// the app post to another address. Messages are read in the order they came; a long one, and
// every one after it until the reading has caught up, is read on a worker, so a message near
// the frame cap never holds the event loop. The stream's end, or its failure, counts only
// after the messages that came before it.
class McpSseCall : public QObject {
    Q_OBJECT
public:
    struct Limits {
        // From the GET until the response head.
        int connectMs = 10'000;
        // From the response head until the reply.
        int replyMs = 240'000;
        // The time-out's message, for either limit.
        QString timeoutMessage;
        // One event, and the whole stream until the reply.
        SseFrameReader::Limits stream;
    };

    // The reply's "result" object. Fails with McpCallError, TimeoutException, SocketException
    // or the send's own failure.
    static QCoro::Task<Json> run(QUrl sseUrl, QString method, Json params, Limits limits);

    // Whether an endpoint the stream named may receive the request: the stream's own scheme,
    // host and port.
    static bool sameServer(const QUrl& endpoint, const QUrl& sseUrl);
    // The body of one request: "jsonrpc", "id", "method", "params", in this order.
    static QByteArray requestBody(qint64 id, const QString& method, const Json& params);

Q_SIGNALS:
    void done();

private:
    McpSseCall(QUrl sseUrl, QString method, Json params, Limits limits);
    void begin();
    // Messages waiting to be read on a worker, in order, each with bytes that hold it: shared
    // with the stream's reader where it can, so that a long one is not copied.
    struct Message {
        QByteArray holder;
        QByteArrayView data;
    };

    void onPiece();
    void onFrame(QByteArrayView frame);
    void readWaiting();
    void take(McpReply reply);
    void endStream(std::exception_ptr error);
    void send(const QUrl& endpoint);
    void succeed(Json result);
    void fail(std::exception_ptr error);
    void close();

    QUrl m_sseUrl;
    QString m_method;
    Json m_params;
    Limits m_limits;
    qint64 m_id = 0;
    SseFrameReader m_reader;
    bool m_endpointTaken = false;
    QPointer<HttpStreamClient> m_stream;
    QPointer<HttpStreamClient> m_post; // the request, while it is being sent or answered
    KsTimer* m_timer = nullptr;
    // What may still be read in place during this turn, in bytes of message data.
    qsizetype m_inPlaceLeft = 0;
    std::vector<Message> m_waiting;
    bool m_reading = false; // a worker is reading messages taken from `m_waiting`
    // Tells a worker to give up once the call has its outcome.
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    // The stream's end, waiting for the messages that came before it.
    std::exception_ptr m_streamEnd;
    bool m_done = false;
    std::optional<Json> m_result;
    std::exception_ptr m_error;
};

} // namespace ks::inline services
