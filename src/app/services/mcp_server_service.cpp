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

void McpServerService::setReverseConnected(bool connected) { m_reverseConnected = connected; }
