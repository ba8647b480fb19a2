#pragma once

#include "shared/desktop_bridge_settings.h"
#include "shared/singleton.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The manager of the desktop bridge child process. This is the part the application shell
// relies on (start, stop, the callback port, the bridge's connection reports); spawning
// and supervising the bridge program come with the local machine services.
class McpServerService : public QObject, public DesktopBridgeSettings {
    Q_OBJECT
public:
    static McpServerService& instance() { return Singleton<McpServerService>::instance(); }

    // The callback server's port, handed to the bridge as KS_UI_PORT; none until set.
    std::optional<int> uiPort() const { return m_uiPort; }
    void setUiPort(std::optional<int> port) { m_uiPort = port; }

    // Starts the bridge unless it runs; fails when it cannot be started.
    QCoro::Task<void> start();
    // Stops the bridge process and clears its state.
    QCoro::Task<void> dispose();

    bool isRunning() const { return m_running; }
    bool isReverseConnected() const { return m_reverseConnected; }
    // The bridge reports whether its own connection to the backend is up.
    void setReverseConnected(bool connected);

    // The signed-in user the chat registers tools for; part of the reverse address.
    QString userId() const { return m_userId; }
    void setUserId(const QString& userId) { m_userId = userId; }

    // Host access the desktop bridge grants, set from the desktop entry's capabilities.
    bool desktopRead = false;
    bool desktopWrite = false;
    bool desktopExec = false;
    // Where the sandbox runs: "local" or "cloud".
    QString sandboxMode() const { return m_sandboxMode; }

    // Record what the settings store grants; restarting a running bridge comes with its
    // supervision.
    QCoro::Task<void> setDesktopCapabilities(bool read, bool write, bool exec) override;
    QCoro::Task<void> setSandboxMode(QString mode) override;

    // Whether the backend can reach the bridge, and whether it does so over the bridge's
    // own outbound connection.
    bool isBridgeReachable() const { return m_bridgeReachable; }
    bool isReverseMode() const { return m_reverseMode; }
    // "http://<advertised host>:<port>/sse".
    QString sseUrl() const { return m_sseUrl; }
    // None unless the bridge is reachable; "ws-reverse://<user id>" in reverse mode,
    // otherwise the SSE URL.
    std::optional<QString> advertisedUrl() const;

    // Test seam until the bridge supervision exists: what a started bridge would report.
    void setBridgeForTests(bool reachable, bool reverseMode, const QString& sseUrl);

Q_SIGNALS:
    // After each respawn of the bridge and each change of its reverse connection.
    void onRestarted();

private:
    friend class Singleton<McpServerService>;
    McpServerService() = default;

    std::optional<int> m_uiPort;
    bool m_running = false;
    bool m_reverseConnected = false;
    QString m_userId;
    bool m_bridgeReachable = false;
    bool m_reverseMode = false;
    QString m_sseUrl;
    QString m_sandboxMode = QStringLiteral("local");
};
