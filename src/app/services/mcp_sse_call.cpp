#include "services/mcp_sse_call.h"

#include "shared/clock.h"
#include "shared/http/http_stream_client.h"

#include <QCoro/QCoroSignal>
#include <memory>
#include <type_traits>

namespace ks::inline services {

namespace {
constexpr qint64 kMaxPostAnswerBytes = 1024 * 1024;

// Reads a message's text only as far as its top-level "id": a server that answers many other
// requests sends many frames that are not this call's, and building each of them whole would
// hold the event loop. Stops at the id, or at the end of an object without one.
class IdLook {
public:
    enum class Verdict { open, ours, other };

    explicit IdLook(qint64 id) : m_id(id) {}
    Verdict verdict() const { return m_verdict; }

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(Json::number_integer_t value) { return scalar(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return scalar(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return scalar(value); }
    bool string(Json::string_t&) { return scalar(nullptr); }
    bool binary(Json::binary_t&) { return scalar(nullptr); }
    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t) { return m_depth == 0 ? decide(Verdict::other) : open(); }
    bool end_object() { return --m_depth > 0 || decide(Verdict::other); }
    bool end_array() {
        --m_depth;
        return true;
    }
    bool key(Json::string_t& name) {
        m_idNext = m_depth == 1 && name == "id";
        return true;
    }
    // Text that does not parse is left to the whole parse, which decides as it always did.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    template <typename T> bool scalar(T value) {
        if (m_depth == 0)
            return decide(Verdict::other);
        if (!std::exchange(m_idNext, false))
            return true;
        if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
            return decide(Json(value) == Json(m_id) ? Verdict::ours : Verdict::other);
        else
            return decide(Verdict::other);
    }
    bool open() {
        if (std::exchange(m_idNext, false))
            return decide(Verdict::other);
        ++m_depth;
        return true;
    }
    bool decide(Verdict verdict) {
        m_verdict = verdict;
        return false;
    }

    qint64 m_id;
    int m_depth = 0;
    bool m_idNext = false;
    Verdict m_verdict = Verdict::open;
};

// False only for a message that certainly answers another request (or none).
bool mayAnswer(QByteArrayView data, qint64 id) {
    IdLook look(id);
    Json::sax_parse(data.begin(), data.end(), &look);
    return look.verdict() != IdLook::Verdict::other;
}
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

void McpSseCall::onFrame(QByteArrayView frame) {
    if (SseFrameReader::isEndpointFrame(frame)) {
        // One request per call: later endpoint frames would post it again.
        if (std::exchange(m_endpointTaken, true))
            return;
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
    if (!SseFrameReader::isMessageFrame(frame) || !mayAnswer(SseFrameReader::rawFrameData(frame), m_id))
        return;
    const QString data = SseFrameReader::frameData(frame);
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
