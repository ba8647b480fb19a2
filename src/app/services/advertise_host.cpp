/*
 * Picks the IPv4 address under which this machine is most likely reachable. The system's
 * interfaces are flattened into names and address lists, and each address gets a score from its
 * range, lowered when the interface name looks virtual. The choice works on plain data, so it can
 * run on any list, not just the system's.
 */
#include "services/advertise_host.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>

namespace ks::inline services {

namespace {

// Matches words anywhere in the lower-cased name, so "vEthernet (WSL)" is caught; entries in
// kVirtual must therefore be lower case.
bool isPenalised(const QString& interfaceName) {
    static const char* const kVirtual[] = {"vethernet",  "wsl",      "docker",    "hyper-v",  "vmware",
                                           "virtualbox", "loopback", "tailscale", "zerotier", "vpn"};
    const QString lower = interfaceName.toLower();
    for (const char* word : kVirtual)
        if (lower.contains(QLatin1String(word)))
            return true;
    return false;
}

// The pattern covers 172.16 to 172.31. That range scores 10, below the 20 of an address in none of
// the listed ranges.
int scoreOf(const QString& address) {
    static const QRegularExpression privateB(QStringLiteral("^172\\.(1[6-9]|2[0-9]|3[01])\\."));
    if (address.startsWith(QLatin1String("192.168.")))
        return 40;
    if (address.startsWith(QLatin1String("10.")))
        return 30;
    if (privateB.match(address).hasMatch())
        return 10;
    return 20;
}

} // namespace

namespace AdvertiseHost {

std::optional<QString> best(const QList<NetworkInterfaceAddresses>& interfaces) {
    std::optional<QString> chosen;
    // Lies below the lowest possible score, 10 - 100 = -90, so the first usable address is
    // accepted even on a penalised adapter.
    int bestScore = -1000;
    for (const NetworkInterfaceAddresses& iface : interfaces) {
        const bool penalised = isPenalised(iface.name);
        for (const QString& address : iface.ipv4Addresses) {
            if (QHostAddress(address).isLoopback() || address.startsWith(QLatin1String("127.")) ||
                address.startsWith(QLatin1String("169.254.")))
                continue;
            // The penalty outweighs every range: 192.168.x.x on a virtual adapter gets 40 - 100 =
            // -60 and loses to a 172.16.x.x address at 10 on an ordinary one.
            const int score = scoreOf(address) - (penalised ? 100 : 0);
            // Strictly higher only: the first of equal scores stays.
            if (score > bestScore) {
                bestScore = score;
                chosen = address;
            }
        }
    }
    return chosen;
}

QList<NetworkInterfaceAddresses> systemInterfaces() {
    QList<NetworkInterfaceAddresses> out;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : all) {
        NetworkInterfaceAddresses entry;
        entry.name = iface.humanReadableName().isEmpty() ? iface.name() : iface.humanReadableName();
        for (const QNetworkAddressEntry& address : iface.addressEntries())
            if (address.ip().protocol() == QAbstractSocket::IPv4Protocol)
                entry.ipv4Addresses << address.ip().toString();
        out << entry;
    }
    return out;
}

} // namespace AdvertiseHost

} // namespace ks::inline services
