#pragma once
// Plain UDP sockets for the upgrade server's own threads (they poll raw
// descriptors and send windows with sendmmsg, which QUdpSocket does not offer).

#include <QtGlobal>
#include <netinet/in.h>
#include <sys/types.h>
#include <sys/uio.h>

// An IPv4 socket address from an address in network byte order and a port.
sockaddr_in MakeSockAddr(quint32 AIpNet, quint16 APort);

// A UDP socket bound to ip:port (port 0: one the system picks), with
// SO_BROADCAST when asked; -1 when it cannot be made or bound (errno then
// holds the system's reason).
int OpenUdpSocket(quint32 AIpNet, quint16 APort, bool AbBroadcast);

// Why a socket could not be bound: the address and port asked for and the
// system's error number (0: no failure).
struct TrUdpBindError {
    quint32 uIpNet = 0;
    quint16 wPort = 0;
    int iErrno = 0;
};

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

// Sends one datagram, gathered from iov[0..AIovCount), to ATo; with one control
// message (ALevel, AType and ACtlSize bytes of ACtl, at most 32) when ACtlSize
// is not 0. What sendmsg returns; an interrupted call is repeated.
ssize_t SendUdpGathered(int AFd, const sockaddr_in &ATo, const iovec *AIov, size_t AIovCount,
                        int ALevel = 0, int AType = 0, const void *ACtl = nullptr, size_t ACtlSize = 0);

// Switches reporting of connection resets (ICMP port unreachable answers to
// our datagrams) on or off for a UDP socket. Linux never reports them on
// unconnected UDP sockets, so there is nothing to switch: true for an open
// socket, false for a descriptor that is not an open socket.
bool SetUdpConnReset(qintptr ASocket, bool AbEnable);
