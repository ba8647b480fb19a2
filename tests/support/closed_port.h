#pragma once

#include <QString>
#include <QtGlobal>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace ks::inline testing {

// An http:// origin on loopback where nothing listens: connections to it are refused. Its port
// stays bound, without listening, for as long as the test program runs: a port found free and
// let go again could be taken meanwhile by any program on the machine, a test server of another
// test among them, which would then answer.
inline QString closedLoopbackUrl() {
    static const quint16 port = [] {
        const int kept = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (kept < 0 || ::bind(kept, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(kept, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            qFatal("no loopback port could be kept closed");
        return quint16(ntohs(address.sin_port));
    }();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

} // namespace ks::inline testing
