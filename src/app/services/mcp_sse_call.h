#pragma once

#include "services/sse_frame_reader.h"
#include "shared/errors.h"
#include "shared/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>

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
// the app post to another address. The stream is read on a thread of its own (`McpSseStream`),
// so no frame under the cap holds the event loop, however long; this side keeps the deadlines
// and the request, and hears only the stream's outcome.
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

    ~McpSseCall() override;

    // The reply's "result" object. Fails with McpCallError, TimeoutException, SocketException
    // or the send's own failure.
    static QCoro::Task<Json> run(QUrl sseUrl, QString method, Json params, Limits limits);

    // The body of one request: "jsonrpc", "id", "method", "params", in this order.
    static QByteArray requestBody(qint64 id, const QString& method, const Json& params);

Q_SIGNALS:
    void done();

private:
    McpSseCall(QUrl sseUrl, QString method, Json params, Limits limits);
    void begin();
    void openStream();
    void send(const QUrl& endpoint);
    void succeed(Json result);
    void fail(std::exception_ptr error);
    void close();

    QUrl m_sseUrl;
    QString m_method;
    Json m_params;
    Limits m_limits;
    qint64 m_id = 0;
    // The stream's thread, until it has ended; it deletes itself and the stream then.
    QPointer<QThread> m_streamThread;
    bool m_headReceived = false;
    QPointer<HttpStreamClient> m_post; // the request, while it is being sent or answered
    KsTimer* m_timer = nullptr;
    // Tells the stream to give up once the call has its outcome or is gone.
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    bool m_done = false;
    std::optional<Json> m_result;
    std::exception_ptr m_error;
};

} // namespace ks::inline services
