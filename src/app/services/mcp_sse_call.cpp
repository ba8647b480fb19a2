#include "services/mcp_sse_call.h"

#include "shared/clock.h"
#include "shared/http/http_stream_client.h"

#include <QCoro/QCoroSignal>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

namespace ks::inline services {

namespace {
constexpr qint64 kMaxPostAnswerBytes = 1024 * 1024;
// The message endpoint's address, as the stream names it.
constexpr qsizetype kMaxEndpointBytes = 64 * 1024;

// Messages up to this size are read on the event loop's own turn as long as none waits for a
// worker: reading one costs about a millisecond. Longer ones, and what comes after them, go to
// a worker.
constexpr qsizetype kReadInPlaceBytes = 64 * 1024;
} // namespace

McpSseCall::McpSseCall(QUrl sseUrl, QString method, Json params, Limits limits)
    : m_sseUrl(std::move(sseUrl)), m_method(std::move(method)), m_params(std::move(params)),
      m_limits(std::move(limits)), m_reader(m_limits.stream) {}

QCoro::Task<Json> McpSseCall::run(QUrl sseUrl, QString method, Json params, Limits limits) {
    // Deleted later, not at once: the outcome may be known inside one of its own slots.
    std::unique_ptr<McpSseCall, void (*)(McpSseCall*)> call(
        new McpSseCall(std::move(sseUrl), std::move(method), std::move(params), std::move(limits)),
        [](McpSseCall* c) { c->deleteLater(); });
    McpSseCall* self = call.get();
    self->begin();
    if (!self->m_done)
        co_await qCoro(self, &McpSseCall::done);
    if (self->m_error)
        std::rethrow_exception(self->m_error);
    co_return std::move(*self->m_result);
}

bool McpSseCall::sameServer(const QUrl& endpoint, const QUrl& sseUrl) {
    const auto port = [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
    };
    return endpoint.isValid() && endpoint.scheme().compare(sseUrl.scheme(), Qt::CaseInsensitive) == 0 &&
           endpoint.host().compare(sseUrl.host(), Qt::CaseInsensitive) == 0 &&
           port(endpoint) == port(sseUrl) && port(endpoint) > 0;
}

QByteArray McpSseCall::requestBody(qint64 id, const QString& method, const Json& params) {
    Json body = Json::object();
    body["jsonrpc"] = "2.0";
    body["id"] = id;
    body["method"] = json::toStd(method);
    body["params"] = params;
    return json::dump(body);
}

void McpSseCall::begin() {
    m_id = Clock::instance().nowMs();
    m_timer = Clock::instance().createTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &KsTimer::timeout, this, [this] {
        const int limit = m_stream && m_stream->status() > 0 ? m_limits.replyMs : m_limits.connectMs;
        fail(std::make_exception_ptr(TimeoutException(m_limits.timeoutMessage, limit)));
    });
    m_stream = new HttpStreamClient(this);
    connect(m_stream, &HttpStreamClient::headReceived, this, [this] {
        if (!m_done)
            m_timer->start(m_limits.replyMs);
    });
    connect(m_stream, &HttpStreamClient::readyRead, this, &McpSseCall::onPiece);
    connect(m_stream, &HttpStreamClient::finished, this, [this] {
        onPiece();
        if (m_done || !m_stream)
            return;
        if (m_stream->hasError())
            endStream(std::make_exception_ptr(SocketException(m_stream->errorString())));
        else
            endStream(
                std::make_exception_ptr(McpCallError(QStringLiteral("SSE stream closed before response"))));
    });
    m_timer->start(m_limits.connectMs);
    m_stream->get(m_sseUrl);
}

void McpSseCall::onPiece() {
    if (m_done || m_streamEnd || !m_stream)
        return;
    const QByteArray bytes = m_stream->readAll();
    if (bytes.isEmpty())
        return;
    m_inPlaceLeft = kReadInPlaceBytes;
    const SseFrameReader::Outcome outcome = m_reader.feed(bytes, [this](QByteArrayView frame) {
        onFrame(frame);
        return !m_done;
    });
    const auto mib = [](qint64 bytes) { return QString::number(double(bytes) / (1024.0 * 1024.0), 'g', 4); };
    switch (outcome) {
    case SseFrameReader::Outcome::more:
    case SseFrameReader::Outcome::stopped:
        break;
    case SseFrameReader::Outcome::invalidUtf8:
        endStream(
            std::make_exception_ptr(FormatException(QStringLiteral("Invalid UTF-8 in the event stream"))));
        break;
    case SseFrameReader::Outcome::frameTooLarge:
        endStream(std::make_exception_ptr(
            McpCallError(QStringLiteral("The tool server sent an event larger than %1 MiB")
                             .arg(mib(m_reader.limits().maxFrameBytes)))));
        break;
    case SseFrameReader::Outcome::streamTooLarge:
        endStream(std::make_exception_ptr(
            McpCallError(QStringLiteral("The tool server's event stream passed %1 MiB without a reply")
                             .arg(mib(m_reader.limits().maxStreamBytes)))));
        break;
    }
}

void McpSseCall::onFrame(QByteArrayView frame) {
    if (SseFrameReader::isEndpointFrame(frame)) {
        // One request per call: later endpoint frames would post it again.
        if (std::exchange(m_endpointTaken, true))
            return;
        // No server takes a request line near the frame cap, and reading an address that long
        // would hold the event loop.
        if (SseFrameReader::trimmedFrameData(frame).size() > kMaxEndpointBytes) {
            fail(std::make_exception_ptr(
                McpCallError(QStringLiteral("The tool server named a message endpoint longer than %1 KiB; "
                                            "the request was not sent")
                                 .arg(kMaxEndpointBytes / 1024))));
            return;
        }
        const QUrl endpoint = m_sseUrl.resolved(QUrl(SseFrameReader::frameData(frame)));
        if (!sameServer(endpoint, m_sseUrl)) {
            const QString where = endpoint
                                      .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                                QUrl::RemoveFragment)
                                      .toDisplayString()
                                      .left(200);
            fail(std::make_exception_ptr(McpCallError(
                QStringLiteral("The tool server named a message endpoint on another server (%1); "
                               "the request was not sent")
                    .arg(where))));
            return;
        }
        send(endpoint);
        return;
    }
    if (!SseFrameReader::isMessageFrame(frame))
        return;
    const QByteArrayView data = SseFrameReader::trimmedFrameData(frame);
    if (!m_reading && m_waiting.empty() && data.size() <= m_inPlaceLeft) {
        m_inPlaceLeft -= data.size();
        take(McpReply::read(data, m_id));
        return;
    }
    const QByteArray& holder = m_reader.frameHolder();
    if (!holder.isEmpty() && data.data() >= holder.constData() && data.end() <= holder.constEnd()) {
        m_waiting.push_back({holder, data});
    } else {
        const QByteArray copy = data.toByteArray();
        m_waiting.push_back({copy, copy});
    }
    readWaiting();
}

void McpSseCall::readWaiting() {
    if (m_reading || m_waiting.empty() || m_done)
        return;
    m_reading = true;
    auto* watcher = new QFutureWatcher<McpReply>(this);
    connect(watcher, &QFutureWatcher<McpReply>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_reading = false;
        if (m_done)
            return;
        // Moved out, not copied: a result may be large.
        take(watcher->future().takeResult());
        if (m_done)
            return;
        if (!m_waiting.empty())
            readWaiting();
        else if (m_streamEnd)
            fail(std::exchange(m_streamEnd, nullptr));
    });
    // The first message that answers the call decides; those after it are not read.
    watcher->setFuture(
        QtConcurrent::run([messages = std::exchange(m_waiting, {}), id = m_id, cancelled = m_cancelled]() {
            for (const Message& message : messages) {
                McpReply reply = McpReply::read(message.data, id, cancelled.get());
                if (reply.kind != McpReply::Kind::none)
                    return reply;
            }
            return McpReply();
        }));
}

void McpSseCall::take(McpReply reply) {
    switch (reply.kind) {
    case McpReply::Kind::none:
        break;
    case McpReply::Kind::result:
        succeed(std::move(reply.result));
        break;
    case McpReply::Kind::error:
        fail(std::make_exception_ptr(McpCallError(reply.message)));
        break;
    }
}

// The stream ends or fails: nothing more is read from it, and the call ends so once the
// messages that came before have been read without an outcome.
void McpSseCall::endStream(std::exception_ptr error) {
    if (m_done || m_streamEnd)
        return;
    if (m_stream)
        m_stream->abort();
    if (m_reading || !m_waiting.empty())
        m_streamEnd = std::move(error);
    else
        fail(std::move(error));
}

void McpSseCall::send(const QUrl& endpoint) {
    // The call's child: a server that answers the request only on the stream, or never, does
    // not keep its connection once the call has ended.
    auto* client = new HttpStreamClient(this);
    m_post = client;
    // The answer is not needed: an acknowledgement, which a server may not make endless.
    client->setBodyLimit(kMaxPostAnswerBytes);
    connect(client, &HttpStreamClient::finished, this, [this, client] {
        const bool failed = client->hasError();
        const QString error = client->errorString();
        client->deleteLater();
        if (failed)
            fail(std::make_exception_ptr(SocketException(error)));
    });
    const QByteArray body = requestBody(m_id, m_method, m_params);
    const HeaderList headers{{"Content-Type", "application/json"}};
    client->post(endpoint, headers, body);
}

void McpSseCall::succeed(Json result) {
    if (m_done)
        return;
    m_result = std::move(result);
    m_done = true;
    close();
    Q_EMIT done();
}

void McpSseCall::fail(std::exception_ptr error) {
    if (m_done)
        return;
    m_error = std::move(error);
    m_done = true;
    close();
    Q_EMIT done();
}

void McpSseCall::close() {
    m_cancelled->store(true, std::memory_order_relaxed);
    m_waiting = {};
    if (m_timer)
        m_timer->stop();
    if (m_stream)
        m_stream->abort();
    if (m_post) {
        m_post->abort();
        m_post->deleteLater();
    }
}

} // namespace ks::inline services

#include "moc_mcp_sse_call.cpp"
