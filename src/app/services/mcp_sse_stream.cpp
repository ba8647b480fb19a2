/*
 * Reads one server-sent event stream and reduces it to at most one endpoint and one outcome. Once
 * opened, each arrival of bytes is fed to the frame reader, which hands frames back to be sorted
 * into endpoint, message or ignored. A matching reply and every kind of failure end in the same
 * state: the over flag is set and the connection aborted. That flag belongs to this object alone,
 * while the cancel flag is shared with the caller, so both are tested before work goes on.
 */
#include "services/mcp_sse_stream.h"

#include "services/mcp_sse_call.h"
#include "shared/errors.h"
#include "shared/http/http_stream_client.h"

#include <utility>

namespace ks::inline services {

namespace {
// The message endpoint's address, as the stream names it.
constexpr qsizetype kMaxEndpointBytes = 64 * 1024;
} // namespace

McpSseStream::McpSseStream(QUrl sseUrl, qint64 id, SseFrameReader::Limits limits,
                           std::shared_ptr<const std::atomic<bool>> cancelled)
    : m_sseUrl(std::move(sseUrl)), m_id(id), m_reader(limits), m_cancelled(std::move(cancelled)) {}

McpSseStream::~McpSseStream() = default;

bool McpSseStream::sameServer(const QUrl& endpoint, const QUrl& sseUrl) {
    const auto port = [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
    };
    return endpoint.isValid() && endpoint.scheme().compare(sseUrl.scheme(), Qt::CaseInsensitive) == 0 &&
           endpoint.host().compare(sseUrl.host(), Qt::CaseInsensitive) == 0 &&
           port(endpoint) == port(sseUrl) && port(endpoint) > 0;
}

// The client is created here and not in the constructor, which runs before the move to the
// stream's thread: as a child made now, it lives on that thread too.
void McpSseStream::open() {
    m_client = new HttpStreamClient(this);
    connect(m_client, &HttpStreamClient::headReceived, this, &McpSseStream::headReceived);
    connect(m_client, &HttpStreamClient::readyRead, this, &McpSseStream::onPiece);
    connect(m_client, &HttpStreamClient::finished, this, [this] {
        // Bytes still buffered are read before the end is judged, so a reply that arrives together
        // with the close still wins. That reading may settle the call, hence the test after it.
        onPiece();
        if (m_over || cancelled())
            return;
        if (m_client->hasError())
            fail(std::make_exception_ptr(SocketException(m_client->errorString())));
        else
            fail(std::make_exception_ptr(McpCallError(QStringLiteral("SSE stream closed before response"))));
    });
    m_client->get(m_sseUrl);
}

void McpSseStream::onPiece() {
    if (m_over || cancelled())
        return;
    const QByteArray bytes = m_client->readAll();
    if (bytes.isEmpty())
        return;
    // The callback turns false once a frame has settled the call or the caller has cancelled, so
    // frames behind it in the same piece are not acted on.
    const SseFrameReader::Outcome outcome = m_reader.feed(bytes, [this](QByteArrayView frame) {
        onFrame(frame);
        return !m_over && !cancelled();
    });
    // Four significant digits without trailing zeros: 1572864 bytes reads "1.5".
    const auto mib = [](qint64 bytes) { return QString::number(double(bytes) / (1024.0 * 1024.0), 'g', 4); };
    switch (outcome) {
    // Neither is a failure: the reader waits for more bytes, or the callback itself ended the
    // reading.
    case SseFrameReader::Outcome::more:
    case SseFrameReader::Outcome::stopped:
        break;
    case SseFrameReader::Outcome::invalidUtf8:
        fail(std::make_exception_ptr(FormatException(QStringLiteral("Invalid UTF-8 in the event stream"))));
        break;
    case SseFrameReader::Outcome::frameTooLarge:
        fail(std::make_exception_ptr(
            McpCallError(QStringLiteral("The tool server sent an event larger than %1 MiB")
                             .arg(mib(m_reader.limits().maxFrameBytes)))));
        break;
    case SseFrameReader::Outcome::streamTooLarge:
        fail(std::make_exception_ptr(
            McpCallError(QStringLiteral("The tool server's event stream passed %1 MiB without a reply")
                             .arg(mib(m_reader.limits().maxStreamBytes)))));
        break;
    }
}

void McpSseStream::onFrame(QByteArrayView frame) {
    if (SseFrameReader::isEndpointFrame(frame)) {
        onEndpoint(frame);
        return;
    }
    if (!SseFrameReader::isMessageFrame(frame))
        return;
    // A message that does not answer this request gives kind none and the stream reads on. The
    // cancel flag goes along because decoding can take long, and it is tested again afterwards
    // since it may have been set meanwhile.
    McpReply reply = McpReply::read(SseFrameReader::trimmedFrameData(frame), m_id, m_cancelled.get());
    if (reply.kind != McpReply::Kind::none && !cancelled())
        answer(std::move(reply));
}

void McpSseStream::onEndpoint(QByteArrayView frame) {
    // One request per call: later endpoint frames would post it again.
    if (std::exchange(m_endpointTaken, true))
        return;
    // No server takes a request line near the frame cap.
    if (SseFrameReader::trimmedFrameData(frame).size() > kMaxEndpointBytes) {
        fail(std::make_exception_ptr(
            McpCallError(QStringLiteral("The tool server named a message endpoint longer than %1 KiB; "
                                        "the request was not sent")
                             .arg(kMaxEndpointBytes / 1024))));
        return;
    }
    const QUrl endpoint = m_sseUrl.resolved(QUrl(SseFrameReader::frameData(frame)));
    if (!sameServer(endpoint, m_sseUrl)) {
        // Only scheme, host and port go into the message, cut to 200 characters, so credentials or
        // session values in the named address are not displayed.
        const QString where =
            endpoint
                .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                .toDisplayString()
                .left(200);
        fail(std::make_exception_ptr(
            McpCallError(QStringLiteral("The tool server named a message endpoint on another server (%1); "
                                        "the request was not sent")
                             .arg(where))));
        return;
    }
    Q_EMIT endpointNamed(endpoint);
}

// The flag is set before the abort, so that a finished signal caused by the abort is not taken for
// a closed stream.
void McpSseStream::answer(McpReply reply) {
    m_over = true;
    m_client->abort();
    // Shared, not copied, on its way to the caller's thread: a result may be large.
    Q_EMIT answered(std::make_shared<McpReply>(std::move(reply)));
}

// The first outcome stands: a later failure, such as the connection ending after an oversized
// event, is dropped.
void McpSseStream::fail(std::exception_ptr error) {
    if (m_over)
        return;
    m_over = true;
    m_client->abort();
    Q_EMIT failed(std::move(error));
}

} // namespace ks::inline services

#include "moc_mcp_sse_stream.cpp"
