#include "settings_state/endpoint_risk.h"

#include <QHostAddress>
#include <QStringList>
#include <QUrl>

namespace ks::inline settings {

namespace {

// IPv6 literals by prefix: fc00::/7 (unique local) and fe80::/10 (link local) stay on the
// local network; "::1" is handled as loopback before; every other address is public.
EndpointRisk ipv6Risk(const QString& host) {
    QHostAddress address;
    if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv6Protocol)
        return EndpointRisk::publicInternet;
    if (address.isLoopback())
        return EndpointRisk::loopback;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    if ((bytes[0] & 0xFE) == 0xFC)
        return EndpointRisk::privateNetwork;
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80)
        return EndpointRisk::privateNetwork;
    // An IPv4-mapped address carries an IPv4 address; judge that one.
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) {
        const int a = int(v4 >> 24), b = int((v4 >> 16) & 0xFF);
        if (a == 127)
            return EndpointRisk::loopback;
        if (a == 10 || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31) || (a == 169 && b == 254) ||
            (a == 100 && b >= 64 && b <= 127))
            return EndpointRisk::privateNetwork;
    }
    return EndpointRisk::publicInternet;
}

} // namespace

namespace EndpointRiskCheck {

std::optional<std::array<int, 4>> ipv4(const QString& host) {
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    std::array<int, 4> out{};
    for (int i = 0; i < 4; ++i) {
        QString part = parts[i].trimmed();
        bool negative = false;
        if (part.startsWith(QLatin1Char('+')) || part.startsWith(QLatin1Char('-'))) {
            negative = part.startsWith(QLatin1Char('-'));
            part.remove(0, 1);
        }
        bool ok = false;
        const bool hex = part.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
        qlonglong value = hex ? part.mid(2).toLongLong(&ok, 16) : part.toLongLong(&ok, 10);
        if (!ok || part.isEmpty() || (hex && part.size() == 2))
            return std::nullopt;
        if (negative)
            value = -value;
        if (value < 0 || value > 255)
            return std::nullopt;
        out[size_t(i)] = int(value);
    }
    return out;
}

EndpointRisk assess(const QString& url) {
    const QString text = url.trimmed();
    if (text.isEmpty())
        return EndpointRisk::secure;
    // Read as the request reads it: a strict reading refuses texts (a blank or "%zz" in the
    // path, "{}", "|") that the request still sends, to the host a tolerant reading finds.
    const QUrl uri(text, QUrl::TolerantMode);
    const bool plainHttp = text.startsWith(QLatin1String("http:"), Qt::CaseInsensitive);
    // A plain-http address whose host cannot be made out cannot be judged: ask as for the worst.
    if (!uri.isValid())
        return plainHttp ? EndpointRisk::publicInternet : EndpointRisk::secure;
    if (uri.scheme().isEmpty())
        return EndpointRisk::secure;
    if (uri.scheme().toLower() != QLatin1String("http"))
        return EndpointRisk::secure;
    const QString host = uri.host().toLower();
    if (host.isEmpty())
        return EndpointRisk::publicInternet;
    if (host == QLatin1String("localhost") || host == QLatin1String("::1") ||
        host.endsWith(QLatin1String(".localhost")))
        return EndpointRisk::loopback;
    if (const auto v4 = ipv4(host)) {
        const int a = (*v4)[0], b = (*v4)[1];
        if (a == 127)
            return EndpointRisk::loopback;
        if (a == 10 || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31) || (a == 169 && b == 254) ||
            (a == 100 && b >= 64 && b <= 127))
            return EndpointRisk::privateNetwork;
        return EndpointRisk::publicInternet;
    }
    if (host.contains(QLatin1Char(':')))
        return ipv6Risk(host);
    if (!host.contains(QLatin1Char('.')))
        return EndpointRisk::privateNetwork;
    for (const char* suffix : {".local", ".internal", ".lan", ".home.arpa"}) {
        if (host.endsWith(QLatin1String(suffix)))
            return EndpointRisk::privateNetwork;
    }
    return EndpointRisk::publicInternet;
}

} // namespace EndpointRiskCheck

} // namespace ks::inline settings
