#pragma once

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

namespace ks::inline testing {

// An http:// origin on loopback where nothing listens: connections to it are refused.
inline QString closedLoopbackUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

} // namespace ks::inline testing
