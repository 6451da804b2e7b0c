#include "platform/localaddrs.h"

#include <QNetworkInterface>

#include <functional>

namespace {
// Every IPv4 address of the interfaces that are up and running, in interface
// order. Loopback is included on purpose: the module simulator can run on
// this machine on 127.0.0.x, and a binding on loopback is how the tool reaches
// it. Real modules answer on the other adapters; a loopback binding costs nothing.
void ForEachLocalIpv4(const std::function<void(const QNetworkInterface &, const QNetworkAddressEntry &)> &AVisit)
{
    const auto ifaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : ifaces) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning))
            continue;
        for (const QNetworkAddressEntry &e : iface.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                AVisit(iface, e);
    }
}
} // namespace

int GetLocalIpList(QStringList &list)
{
    list.clear();
    ForEachLocalIpv4([&](const QNetworkInterface &, const QNetworkAddressEntry &e) { list << e.ip().toString(); });
    return static_cast<int>(list.size());
}

QStringList GetLocalIpMaskList()
{
    QStringList out;
    ForEachLocalIpv4([&](const QNetworkInterface &iface, const QNetworkAddressEntry &e) {
        out << QStringLiteral("%1 %2/%3").arg(iface.name(), e.ip().toString(), e.netmask().toString());
    });
    return out;
}
