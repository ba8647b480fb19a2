/*
 * Turns the bridge's gaveUp signal into a notice whose button restarts the bridge. The constructor
 * connects the signal to offer, and the button starts the restartBridge coroutine, which handles
 * its own failure.
 */
#include "main/bridge_restart_offer.h"

#include "services/mcp_server_service.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "ui/snack.h"

#include <QCoro/QCoroTask>
#include <QWidget>

namespace ks::inline main {

namespace {
QCoro::Task<void> restartBridge(QPointer<McpServerService> bridge, QPointer<QWidget> window) {
    if (!bridge)
        co_return;
    try {
        co_await bridge->restart();
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[McpServerService] Restart by the user failed: ") + errorText(e));
        // The window may have been destroyed while the restart was awaited; the QPointer in the
        // coroutine's frame is null then, and the failure is only logged.
        if (window)
            Snack::show(window, QStringLiteral("The desktop bridge could not be restarted."), 6000, true);
    }
}
} // namespace

QString BridgeRestartOffer::message() {
    return QStringLiteral("The desktop bridge stopped after crashing repeatedly. Local files and tools "
                          "are unavailable until it runs again.");
}

QString BridgeRestartOffer::actionLabel() {
    return QStringLiteral("Restart");
}

BridgeRestartOffer::BridgeRestartOffer(QWidget* window, McpServerService& bridge)
    : QObject(window), m_window(window), m_bridge(&bridge) {
    connect(&bridge, &McpServerService::gaveUp, this, &BridgeRestartOffer::offer);
}

void BridgeRestartOffer::offer() {
    if (!m_window)
        return;
    // The lambda copies the two pointers instead of capturing this, so a later press does not
    // depend on this object.
    Snack::showAction(m_window, message(), actionLabel(),
                      [bridge = m_bridge, window = m_window] { restartBridge(bridge, window); });
}

} // namespace ks::inline main

#include "moc_bridge_restart_offer.cpp"
