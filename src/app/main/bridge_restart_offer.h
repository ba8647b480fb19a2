#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace ks::inline services {
class McpServerService;
}

namespace ks::inline main {

// When the bridge keeps crashing its manager stops restarting it; the window then offers the
// user a way to bring it back, since nothing else restarts it until a setting changes.
class BridgeRestartOffer : public QObject {
    Q_OBJECT
public:
    static QString message();
    static QString actionLabel();

    BridgeRestartOffer(QWidget* window, McpServerService& bridge);

private:
    void offer();

    QPointer<QWidget> m_window;
    QPointer<McpServerService> m_bridge;
};

} // namespace ks::inline main
