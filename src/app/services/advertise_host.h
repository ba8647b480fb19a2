#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace ks::inline services {

// One network interface as the system lists it: its name and its IPv4 addresses in order.
struct NetworkInterfaceAddresses {
    QString name;
    QStringList ipv4Addresses;
};

// Which of this machine's addresses the backend should use to reach the desktop bridge.
namespace AdvertiseHost {
// Private LAN addresses win over others; virtual, container and VPN adapters lose but are
// still taken when nothing else is there. None when only loopback and link-local remain.
std::optional<QString> best(const QList<NetworkInterfaceAddresses>& interfaces);
// The machine's interfaces, in the system's order.
QList<NetworkInterfaceAddresses> systemInterfaces();
} // namespace AdvertiseHost

} // namespace ks::inline services
