#include "services/mcp_sse_call.h"

#include "services/mcp_sse_stream.h"
#include "shared/clock.h"
#include "shared/http/http_stream_client.h"
#include "shared/http/trust_gate.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <memory>

namespace ks::inline services {

namespace {
constexpr qint64 kMaxPostAnswerBytes = 1024 * 1024;
} // namespace

McpSseCall::McpSseCall(QUrl sseUrl, QString method, Json params, Limits limits)
    : m_sseUrl(std::move(sseUrl)), m_method(std::move(method)), m_params(std::move(params)),
      m_limits(std::move(limits)) {}

McpSseCall::~McpSseCall() {
    // A caller that went away before the outcome leaves nothing running.
    close();
}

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
        const int limit = m_headReceived ? m_limits.replyMs : m_limits.connectMs;
        fail(std::make_exception_ptr(TimeoutException(m_limits.timeoutMessage, limit)));
    });
    m_timer->start(m_limits.connectMs);
    // The gate is waited for here, not on the stream's thread: it opens on this one.
    if (m_sseUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        TrustGate::whenOpen(this, [this] { openStream(); });
    else
        openStream();
}

void McpSseCall::openStream() {
    if (m_done)
        return;
    // Without a parent: the thread outlives the call until the stream on it has stopped, and
    // then deletes the stream and itself.
    auto* thread = new QThread();
    thread->setObjectName(QStringLiteral("McpSseStream"));
    auto* stream = new McpSseStream(m_sseUrl, m_id, m_limits.stream, m_cancelled);
    stream->moveToThread(thread);
    connect(thread, &QThread::started, stream, &McpSseStream::open);
    connect(thread, &QThread::finished, stream, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // A call still waiting when the application ends is never deleted: its stream is stopped
    // and waited for then (briefly: the message being read gives up once told), so that no
    // thread reads on while the process tears down its libraries.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, thread, [thread, cancelled = m_cancelled] {
            cancelled->store(true, std::memory_order_relaxed);
            thread->quit();
            thread->wait();
        });
    // Queued: what the stream says arrives on this thread in the order it was said, and
    // nothing arrives once the call is gone.
    connect(stream, &McpSseStream::headReceived, this, [this] {
        m_headReceived = true;
        if (!m_done)
            m_timer->start(m_limits.replyMs);
    });
    connect(stream, &McpSseStream::endpointNamed, this, [this](const QUrl& endpoint) {
        if (!m_done)
            send(endpoint);
    });
    connect(stream, &McpSseStream::answered, this, [this](const std::shared_ptr<McpReply>& reply) {
        if (reply->kind == McpReply::Kind::result)
            succeed(std::move(reply->result)); // moved, not copied: a result may be large
        else
            fail(std::make_exception_ptr(McpCallError(reply->message)));
    });
    connect(stream, &McpSseStream::failed, this, [this](const std::exception_ptr& error) { fail(error); });
    m_streamThread = thread;
    thread->start();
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
    if (m_timer)
        m_timer->stop();
    // The stream stops on its own thread: its socket is dropped there, with the thread.
    if (m_streamThread)
        m_streamThread->quit();
    if (m_post) {
        m_post->abort();
        m_post->deleteLater();
    }
}

} // namespace ks::inline services

#include "moc_mcp_sse_call.cpp"
