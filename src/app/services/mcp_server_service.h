#pragma once

#include "shared/singleton.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <optional>

// The manager of the desktop bridge child process. This is the part the application shell
// relies on (start, stop, the callback port, the bridge's connection reports); spawning
// and supervising the bridge program come with the local machine services.
class McpServerService : public QObject {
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

private:
    friend class Singleton<McpServerService>;
    McpServerService() = default;

    std::optional<int> m_uiPort;
    bool m_running = false;
    bool m_reverseConnected = false;
};
