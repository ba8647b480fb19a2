#include "main/startup_sequence.h"

#include "main/startup_services.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

namespace ks::inline main {

namespace {

// Runs a step that start-up does not wait for; its failure only reaches the log.
QCoro::Task<void> logFailure(QCoro::Task<void> step, QString message) {
    try {
        co_await std::move(step);
    } catch (const std::exception& e) {
        DebugLog::line("[main]", message + errorText(e));
    }
}

} // namespace

namespace StartupSequence {

QCoro::Task<void> run(StartupServices& s) {
    s.bindToolkit();
    co_await s.initWindowManager();
    co_await s.waitUntilWindowReady();
    s.showAndFocusWindow();

    co_await s.installLifecycle();
    // The roots are read while the first screen shows: HTTPS requests wait for them, the
    // screen does not.
    logFailure(s.installTlsTrust(), QStringLiteral("TLS trust failed: "));
    // The location lookup may take its whole time limit: the first screen does not wait for
    // it; the first chat request does.
    logFailure(s.buildClientContext(), QStringLiteral("Client context failed: "));

    bool callbackServerUp = true;
    try {
        co_await s.startCallbackServer();
    } catch (const std::exception& e) {
        callbackServerUp = false;
        DebugLog::line("[main]", QStringLiteral("ProjectUiCallbackServer failed to start: ") + errorText(e));
    }
    // A server that failed to start listens nowhere: the bridge gets no port rather than
    // one it would call in vain.
    s.setBridgeUiPort(callbackServerUp ? s.callbackServerPort() : 0);

    logFailure(s.startBridge(), QStringLiteral("MCP server failed to start: "));
    logFailure(s.initSandbox(), QStringLiteral("Sandbox init failed: "));
    s.startAutoUpdates();
    s.runRootView();
}

} // namespace StartupSequence

} // namespace ks::inline main
