#include "services/mcp_sse_call.h"

#include "shared/clock.h"
#include "shared/http/http_stream_client.h"

#include <QCoro/QCoroSignal>
#include <memory>

namespace ks::inline services {

McpSseCall::McpSseCall(QUrl sseUrl, QString method, Json params, Limits limits)
    : m_sseUrl(std::move(sseUrl)), m_method(std::move(method)), m_params(std::move(params)),
      m_limits(std::move(limits)) {}

QCoro::Task<Json> McpSseCall::run(QUrl sseUrl, QString method, Json params, Limits limits) {
    // Deleted later, not at once: a send may still be running when the outcome is known.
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

QStringList McpSseCall::takeFrames(QString& buffer) {
    QStringList frames;
    qsizetype at;
    while ((at = buffer.indexOf(QLatin1String("\n\n"))) >= 0) {
        frames << buffer.left(at);
        buffer.remove(0, at + 2);
    }
    return frames;
}

QString McpSseCall::frameData(const QString& frame) {
    const QStringList lines = frame.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("data:")))
            return line.mid(5).trimmed();
    }
    return {};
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
        if (m_done)
            return;
        if (m_stream->hasError())
            fail(std::make_exception_ptr(SocketException(m_stream->errorString())));
        else
            fail(std::make_exception_ptr(McpCallError(QStringLiteral("SSE stream closed before response"))));
    });
    m_timer->start(m_limits.connectMs);
    m_stream->get(m_sseUrl);
}

void McpSseCall::onPiece() {
    if (m_done || !m_stream)
        return;
    const QByteArray bytes = m_stream->readAll();
    if (bytes.isEmpty())
        return;
    m_buffer += QString(m_decoder.decode(bytes));
    if (m_decoder.hasError()) {
        fail(std::make_exception_ptr(FormatException(QStringLiteral("Invalid UTF-8 in the event stream"))));
        return;
    }
    const QStringList frames = takeFrames(m_buffer);
    for (const QString& frame : frames) {
        if (m_done)
            return;
        onFrame(frame);
    }
}

void McpSseCall::onFrame(const QString& frame) {
    const QString data = frameData(frame);
    if (frame.contains(QLatin1String("event: endpoint"))) {
        send(m_sseUrl.resolved(QUrl(data)));
        return;
    }
    if (!frame.contains(QLatin1String("event: message")))
        return;
    Json message;
    try {
        message = json::parse(data.toUtf8());
    } catch (const std::exception&) {
        return;
    }
    if (!message.is_object() || !message.contains("id") || !message["id"].is_number() ||
        message["id"] != Json(m_id))
        return;
    if (!message.contains("result")) {
        const Json error = message.value("error", Json());
        if (!error.is_null() && !error.is_object())
            return;
        const Json text = error.is_object() ? error.value("message", Json()) : Json();
        fail(std::make_exception_ptr(
            McpCallError(text.is_null() ? QStringLiteral("RPC error") : json::textForm(text))));
        return;
    }
    if (message["result"].is_object())
        succeed(message["result"]);
}

QCoro::Task<void> McpSseCall::send(QUrl endpoint) {
    QPointer<McpSseCall> self(this);
    // A client of its own, not a child of the call: the call may end while it sends.
    auto* client = new HttpStreamClient();
    const QByteArray body = requestBody(m_id, m_method, m_params);
    const HeaderList headers{{"Content-Type", "application/json"}};
    client->post(endpoint, headers, body);
    if (!client->isFinished())
        co_await qCoro(client, &HttpStreamClient::finished);
    const bool failed = client->hasError();
    const QString error = client->errorString();
    client->deleteLater();
    if (failed && self)
        self->fail(std::make_exception_ptr(SocketException(error)));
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
    if (m_timer)
        m_timer->stop();
    if (m_stream)
        m_stream->abort();
}

} // namespace ks::inline services

#include "moc_mcp_sse_call.cpp"
