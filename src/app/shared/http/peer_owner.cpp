#include "shared/http/peer_owner.h"

#include <QAbstractSocket>
#include <QFile>
#include <QList>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace ks::inline shared {

namespace {

// The kernel prints an address as the words of its network-order bytes, each word read in the
// machine's own order and printed as 8 hex digits; the port is printed as a plain number.
QByteArray tableForm(const QByteArray& networkBytes, quint16 port) {
    QByteArray out;
    for (qsizetype i = 0; i + 4 <= networkBytes.size(); i += 4) {
        quint32 word = 0;
        std::memcpy(&word, networkBytes.constData() + i, 4);
        out += QByteArray::number(word, 16).rightJustified(8, '0').toUpper();
    }
    return out + ':' + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
}

QByteArray ipv4Bytes(quint32 address) {
    const char bytes[4] = {char(address >> 24), char(address >> 16), char(address >> 8), char(address)};
    return QByteArray(bytes, 4);
}

QByteArray ipv6Bytes(const QHostAddress& address) {
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    return QByteArray(reinterpret_cast<const char*>(v6.c), 16);
}

// The forms an address may take in the tables: an IPv4 peer of a dual-stack socket shows in
// tcp6 as a mapped address.
struct Forms {
    QByteArray v4;
    QByteArray v6;
};

Forms formsOf(const QHostAddress& address, quint16 port) {
    Forms forms;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
        forms.v4 = tableForm(ipv4Bytes(v4), port);
        forms.v6 = tableForm(QByteArray(10, '\0') + QByteArray(2, '\xff') + ipv4Bytes(v4), port);
    } else {
        forms.v6 = tableForm(ipv6Bytes(address), port);
    }
    return forms;
}

// Rows: "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...".
std::optional<QString> findOwner(const QByteArray& table, const QByteArray& local, const QByteArray& remote) {
    if (local.isEmpty())
        return std::nullopt;
    // The tables list every connection of the machine, so a flood of connections makes them
    // long: the one row is found by its text, and only that row is split.
    const QByteArray pair = ' ' + local + ' ' + remote + ' ';
    for (qsizetype at = table.indexOf(pair); at >= 0; at = table.indexOf(pair, at + 1)) {
        const qsizetype start = table.lastIndexOf('\n', at) + 1;
        qsizetype end = table.indexOf('\n', at);
        if (end < 0)
            end = table.size();
        const QList<QByteArray> fields = table.mid(start, end - start).simplified().split(' ');
        if (fields.size() < 8 || fields[1] != local || fields[2] != remote)
            continue;
        bool ok = false;
        const qulonglong uid = fields[7].toULongLong(&ok);
        if (ok)
            return QString::number(uid);
    }
    return std::nullopt;
}

QByteArray readProc(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

bool PeerOwner::canTell() {
#ifdef Q_OS_LINUX
    return true;
#else
    return false;
#endif
}

QString PeerOwner::self() {
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return QString();
#endif
}

std::optional<QString> PeerOwner::ownerInTables(const QByteArray& tcp, const QByteArray& tcp6,
                                                const QHostAddress& peer, quint16 peerPort,
                                                const QHostAddress& local, quint16 localPort) {
    // The peer's own row has the peer's end as its local address and ours as its remote one;
    // our accepted socket's row has them the other way round and is ours whoever called.
    const Forms peerForms = formsOf(peer, peerPort);
    const Forms localForms = formsOf(local, localPort);
    if (auto owner = findOwner(tcp, peerForms.v4, localForms.v4))
        return owner;
    return findOwner(tcp6, peerForms.v6, localForms.v6);
}

std::optional<QString> PeerOwner::ownerOf(const QAbstractSocket& connection) {
#ifdef Q_OS_LINUX
    return ownerInTables(readProc("/proc/net/tcp"), readProc("/proc/net/tcp6"), connection.peerAddress(),
                         connection.peerPort(), connection.localAddress(), connection.localPort());
#else
    Q_UNUSED(connection);
    return std::nullopt;
#endif
}

} // namespace ks::inline shared
