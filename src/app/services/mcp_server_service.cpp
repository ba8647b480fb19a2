#include "services/mcp_server_service.h"

#include "shared/debug_log.h"
#include "shared/errors.h"

QCoro::Task<void> McpServerService::start() {
    if (m_running)
        co_return;
    // No bridge program ships with this build yet.
    throw PlainException(QStringLiteral("desktop bridge program not available"));
}

QCoro::Task<void> McpServerService::dispose() {
    m_running = false;
    m_reverseConnected = false;
    DebugLog::line("[McpServerService]", QStringLiteral("Stopped"));
    co_return;
}

void McpServerService::setReverseConnected(bool connected) {
    const bool changed = connected != m_reverseConnected;
    m_reverseConnected = connected;
    if (changed)
        Q_EMIT onRestarted();
}

std::optional<QString> McpServerService::advertisedUrl() const {
    if (!m_bridgeReachable)
        return std::nullopt;
    if (m_reverseMode)
        return QStringLiteral("ws-reverse://") + m_userId;
    return m_sseUrl;
}

void McpServerService::setBridgeForTests(bool reachable, bool reverseMode, const QString& sseUrl) {
    m_bridgeReachable = reachable;
    m_reverseMode = reverseMode;
    m_sseUrl = sseUrl;
}

QCoro::Task<void> McpServerService::setDesktopCapabilities(bool read, bool write, bool exec) {
    desktopRead = read;
    desktopWrite = write;
    desktopExec = exec;
    co_return;
}

QCoro::Task<void> McpServerService::setSandboxMode(QString mode) {
    m_sandboxMode = mode == QLatin1String("local") ? mode : QStringLiteral("cloud");
    co_return;
}
