#pragma once
// Who holds a local UDP port. No state between calls; safe from any thread.

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Process id of the first process holding local UDP port AiPort on an IPv4
// address (a socket on the IPv6 any-address holds the IPv4 port too);
// 0 when nobody holds it, -1 when the table of UDP sockets cannot be read.
// Callers treat 0 and -1 alike: no owner found. Our own sockets count.
qint64 GetUdpPortOwnerPid(quint16 AiPort);

// The same, over another /proc tree (tests build a small one).
qint64 GetUdpPortOwnerPidIn(const QString &AsProcRoot, quint16 AiPort);

// The same, counting only sockets that keep us from binding the port on one
// of these local addresses: a socket on the any-address, or on one of them.
// A program on another address of this host shares the port number harmlessly.
qint64 GetUdpPortOwnerPidFor(quint16 AiPort, const QStringList &AsLocalIps);
qint64 GetUdpPortOwnerPidForIn(const QString &AsProcRoot, quint16 AiPort, const QStringList &AsLocalIps);
