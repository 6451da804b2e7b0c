#pragma once
// Plain UDP sockets for the upgrade server's own threads (they poll raw
// descriptors and send windows with sendmmsg, which QUdpSocket does not offer).

#include <QtGlobal>
#include <netinet/in.h>

// An IPv4 socket address from an address in network byte order and a port.
sockaddr_in MakeSockAddr(quint32 AIpNet, quint16 APort);

// A UDP socket bound to ip:port (port 0: one the system picks), with
// SO_BROADCAST when asked; -1 when it cannot be made or bound.
int OpenUdpSocket(quint32 AIpNet, quint16 APort, bool AbBroadcast);

// The local port a socket is bound to; 0 when it cannot be read.
quint16 LocalUdpPort(int AFd);

// Where a received datagram came from and, when the socket has IP_PKTINFO on,
// the local address and interface it arrived on.
struct TrUdpArrival {
    sockaddr_in from{};
    bool bHasPktInfo = false;
    quint32 localIpNet = 0;
    int ifIndex = 0;
};

// Reads one datagram without waiting; its size, or -1 when none could be read.
qint64 RecvUdpArrival(int AFd, char *ABuf, size_t ASize, TrUdpArrival &AArrival);
