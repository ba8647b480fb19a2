#pragma once

#include <QHostAddress>
#include <QString>
#include <optional>

class QAbstractSocket;

namespace ks::inline shared {

// Who owns the other end of a loopback TCP connection. A loopback server is reachable by every
// local user; where it hands out secrets it must know that the caller is this app's own user.
class PeerOwner {
public:
    // Whether `ownerOf` can tell on this platform at all.
    static bool canTell();
    // The owner of this process, in the form `ownerOf` gives.
    static QString self();

    // The owner of the socket at the far end of `connection` (accepted by us), or none when it
    // cannot be told (the peer has gone, the platform says nothing).
    static std::optional<QString> ownerOf(const QAbstractSocket& connection);

    // The owner of the socket bound to `peer`:`peerPort` and connected to `local`:`localPort`,
    // from the kernel's connection tables given as text (Linux's /proc/net/tcp and tcp6).
    static std::optional<QString> ownerInTables(const QByteArray& tcp, const QByteArray& tcp6,
                                                const QHostAddress& peer, quint16 peerPort,
                                                const QHostAddress& local, quint16 localPort);
};

} // namespace ks::inline shared
