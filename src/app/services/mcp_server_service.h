#pragma once

#include "services/advertise_host.h"
#include "services/bridge_launcher.h"
#include "shared/app_services.h"
#include "shared/desktop_bridge_settings.h"
#include "shared/machine_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace ks::inline services {

// Runs the desktop bridge: finds its program, picks its port and the address the backend
// is told, starts it with the granted capabilities and sandbox mode, waits until it answers,
// restarts it when it dies (and gives up after a burst of crashes), and respawns it when the
// capabilities, the sandbox mode or the signed-in user change.
class McpServerService : public QObject, public DesktopBridgeSettings, public MachineService {
    Q_OBJECT
public:
    using InterfaceLister = std::function<QList<NetworkInterfaceAddresses>()>;
    // Asked on each bridge start, which waits for the answer.
    using PathProvider = std::function<QCoro::Task<std::optional<QString>>()>;

    // The process-wide face of the one `AppServices` owns.
    static McpServerService& instance() { return AppServices::current().get<McpServerService>(); }
    McpServerService();
    ~McpServerService() override;

    // Starts the bridge unless one runs; concurrent calls share one start. Fails with the
    // start's error (no program, a program that would not start, no answer in time).
    QCoro::Task<void> start() override;
    // Kills the bridge and keeps it down.
    QCoro::Task<void> stop() override;
    QString serviceName() const override { return QStringLiteral("McpServerService"); }
    State serviceState() const override;
    // Stops the bridge and closes the restart events; used when quitting.
    QCoro::Task<void> dispose();
    // The user's way to bring a bridge back, also after the manager gave up on it.
    QCoro::Task<void> restart();

    // The Desktop File Access capabilities; a running bridge is respawned when they change.
    QCoro::Task<void> setDesktopCapabilities(bool read);
    QCoro::Task<void> setDesktopCapabilities(bool read, bool write, bool exec) override;
    // "local" or "cloud" (anything but exactly "local" is cloud); respawns on a change.
    QCoro::Task<void> setSandboxMode(QString mode) override;
    // The bridge reports its own connection to the backend.
    void setReverseConnected(bool connected);

    // The callback server's port, handed to the bridge as KS_UI_PORT; none until set.
    std::optional<int> uiPort() const { return m_uiPort; }
    void setUiPort(std::optional<int> port) { m_uiPort = port; }
    // The signed-in user, part of the reverse-connect address. A running bridge in reverse
    // mode is respawned when it changes, so it never stays connected as someone else.
    QString userId() const { return m_userId; }
    void setUserId(const QString& userId);

    bool isRunning() const { return m_process != nullptr; }
    bool isReverseMode() const;
    bool isReverseConnected() const { return m_reverseConnected; }
    bool isBridgeReachable() const;
    bool hasGivenUp() const { return m_gaveUp; }
    QString reverseConnectUrl() const;
    // "http://<advertised host>:<port>/sse".
    QString sseUrl() const;
    // None unless the bridge is reachable; "ws-reverse://<user id>" in reverse mode,
    // otherwise the SSE address.
    std::optional<QString> advertisedUrl() const;
    int port() const { return m_port; }
    QString advertiseHost() const { return m_advertiseHost; }
    QString sandboxMode() const { return m_sandboxMode; }
    bool read() const { return m_read; }
    bool write() const { return m_write; }
    bool exec() const { return m_exec; }

    // Seams: how processes start, how interfaces are listed, where the shipped bridge is
    // looked for (the application's folder), and the installed code-intelligence client.
    void setLauncher(std::shared_ptr<BridgeLauncher> launcher);
    void setInterfaceLister(InterfaceLister lister) { m_listInterfaces = std::move(lister); }
    void setApplicationDir(const QString& dir) { m_applicationDir = dir; }
    void setLspClientPathProvider(PathProvider provider) { m_lspClientPath = std::move(provider); }

    // Tests of the bridge's users: what a started bridge would report, without a process.
    void setBridgeForTests(bool reachable, bool reverseMode, const QString& sseUrl);

Q_SIGNALS:
    // After each respawn whose bridge became healthy and each change of the reverse
    // connection; never after the first start.
    void onRestarted();
    // Crashes came too fast and the bridge stays down until the user brings it back
    // (`restart`).
    void gaveUp();
    void startSettled();
    void respawnSettled();

private:
    QCoro::Task<void> startProper();
    QCoro::Task<void> respawn(QString reason, QString doneLine);
    QCoro::Task<void> respawnSerialised(QString reason, QString doneLine);
    QCoro::Task<void> spawnAndWait();
    QCoro::Task<void> spawn();
    QCoro::Task<void> waitUntilHealthy();
    QCoro::Task<int> healthStatus(int port);
    QCoro::Task<void> restartAfterCrash();
    QCoro::Task<void> respawnForUser();
    void stopNow();
    void onProcessExited(BridgeProcess* process, int exitCode);
    QString resolveAdvertiseHost();
    int findFreePort() const;
    void fireRestarted();
    QString flagsText() const;

    std::shared_ptr<BridgeLauncher> m_launcher;
    InterfaceLister m_listInterfaces;
    QString m_applicationDir;
    PathProvider m_lspClientPath;
    QNetworkAccessManager* m_nam = nullptr;

    QPointer<BridgeProcess> m_process;
    int m_port = 8811;
    QString m_advertiseHost = QStringLiteral("localhost");
    std::optional<int> m_uiPort;
    bool m_stopped = false;
    bool m_started = false;
    bool m_starting = false;
    std::exception_ptr m_startError;
    bool m_respawning = false;
    bool m_gaveUp = false;
    bool m_closed = false;
    bool m_read = false;
    bool m_write = false;
    bool m_exec = false;
    QList<qint64> m_restartStamps;
    bool m_reverseConnected = false;
    QString m_userId = QStringLiteral("default");
    QString m_sandboxMode = QStringLiteral("local");

    struct TestBridge {
        bool reachable = false;
        bool reverseMode = false;
        QString sseUrl;
    };
    std::optional<TestBridge> m_testBridge;
};

} // namespace ks::inline services
