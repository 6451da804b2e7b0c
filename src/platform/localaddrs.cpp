#include "platform/localaddrs.h"

#include <QNetworkInterface>

int GetLocalIpList(QStringList &list)
{
    list.clear();
    // Loopback is included on purpose: the module simulator can run on this
    // machine on 127.0.0.x, and a binding on loopback is how the tool reaches it.
    // Real modules answer on the other adapters; a loopback binding costs nothing.
    const auto ifaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : ifaces) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning))
            continue;
        for (const QNetworkAddressEntry &e : iface.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                list << e.ip().toString();
        }
    }
    return static_cast<int>(list.size());
}

QStringList GetLocalIpMaskList()
{
    QStringList out;
    const auto ifaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : ifaces) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning))
            continue;
        for (const QNetworkAddressEntry &e : iface.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                out << QStringLiteral("%1 %2/%3").arg(iface.name(), e.ip().toString(), e.netmask().toString());
        }
    }
    return out;
}
