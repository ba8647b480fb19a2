/*
 * Checks that a tool server answers over HTTP and runs single tool calls on it. The two operations
 * share only the stored URL, so neither needs the other to have run first.
 */
#include "services/sandbox_test_client.h"

#include "services/mcp_sse_call.h"
#include "shared/clock.h"
#include "shared/errors.h"
#include "shared/http/http_stream_client.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace ks::inline services {

QCoro::Task<void> SandboxTestClient::connect() const {
    QString health = m_url;
    // "/api/sse" becomes "/api/health"; a URL without "/sse" is requested unchanged.
    health.replace(QLatin1String("/sse"), QLatin1String("/health"));
    auto* client = new HttpStreamClient();
    KsTimer* limit = Clock::instance().createTimer(client);
    limit->setSingleShot(true);
    bool timedOut = false;
    QObject::connect(limit, &KsTimer::timeout, client, [client, &timedOut] {
        timedOut = true;
        client->abort();
        // Wakes the co_await below.
        Q_EMIT client->finished();
    });
    QObject::connect(client, &HttpStreamClient::headReceived, limit, &KsTimer::stop);
    limit->start(kConnectLimitMs);
    client->get(QUrl(health));
    // Awaiting a signal that has already fired would never resume.
    if (!client->isFinished() && !timedOut)
        co_await qCoro(client, &HttpStreamClient::finished);
    // The handler writes to timedOut in this coroutine's frame, so the timer must not fire once
    // the frame is gone.
    limit->stop();
    const int status = client->status();
    const QString error = client->errorString();
    client->deleteLater();
    if (timedOut)
        throw TimeoutException(QStringLiteral("Connection timed out"), kConnectLimitMs);
    // Status 0 means no HTTP answer came; a 404 or 500 passes.
    if (status == 0)
        throw SocketException(error.isEmpty() ? QStringLiteral("Connection failed") : error);
}

QCoro::Task<Json> SandboxTestClient::callTool(QString tool, Json arguments) const {
    Json params = Json::object();
    params["name"] = json::toStd(tool);
    params["arguments"] = std::move(arguments);
    McpSseCall::Limits limits;
    limits.replyMs = kReplyLimitMs;
    limits.timeoutMessage = QStringLiteral("RPC \"tools/call\" timed out");
    auto call =
        McpSseCall::run(QUrl(m_url), QStringLiteral("tools/call"), std::move(params), std::move(limits));
    co_return co_await std::move(call);
}

} // namespace ks::inline services
