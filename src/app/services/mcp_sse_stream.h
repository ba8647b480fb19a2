#pragma once

#include "services/mcp_reply.h"
#include "services/sse_frame_reader.h"

#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <atomic>
#include <exception>
#include <memory>

namespace ks::inline shared {
class HttpStreamClient;
} // namespace ks::inline shared

namespace ks::inline services {

// The event stream of one tool-server call, made to live on a thread of its own: there its
// bytes are gathered into frames and its messages decoded, so that a frame near the cap costs
// the caller's thread neither the copying and fresh memory of gathering it nor the decoding.
// The caller hears only what the stream said, in the order it said it: that its head came, the
// endpoint to post to, and then either the message that answers the call or why the stream
// gives none. Messages are read one after another as they come, the connection waiting
// meanwhile, so a stream's end or failure counts only after the messages before it. After an
// answer or a failure nothing more is read.
class McpSseStream : public QObject {
    Q_OBJECT
public:
    // `id` is the request's; once `cancelled` is set, a message being read is given up.
    McpSseStream(QUrl sseUrl, qint64 id, SseFrameReader::Limits limits,
                 std::shared_ptr<const std::atomic<bool>> cancelled);
    ~McpSseStream() override;

    // Opens the stream. Called on the stream's thread.
    void open();

    // Whether an endpoint the stream named may receive the request: the stream's own scheme,
    // host and port.
    static bool sameServer(const QUrl& endpoint, const QUrl& sseUrl);

Q_SIGNALS:
    void headReceived();
    // The first endpoint frame named this address, on the stream's own server. Later endpoint
    // frames are not heard: one request per call.
    void endpointNamed(QUrl endpoint);
    // A message answered the call: its result or its error.
    void answered(std::shared_ptr<McpReply> reply);
    // The stream ended or failed before an answer, or named an endpoint the call may not use.
    void failed(std::exception_ptr error);

private:
    void onPiece();
    void onFrame(QByteArrayView frame);
    void onEndpoint(QByteArrayView frame);
    void answer(McpReply reply);
    void fail(std::exception_ptr error);
    bool cancelled() const { return m_cancelled->load(std::memory_order_relaxed); }

    QUrl m_sseUrl;
    qint64 m_id;
    SseFrameReader m_reader;
    std::shared_ptr<const std::atomic<bool>> m_cancelled;
    QPointer<HttpStreamClient> m_client;
    bool m_endpointTaken = false;
    bool m_over = false; // answered or failed
};

} // namespace ks::inline services
