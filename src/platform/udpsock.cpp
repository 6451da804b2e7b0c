/*
 * Thin helpers over BSD sockets for IPv4 UDP: opening and binding a descriptor, reading its bound
 * port, receiving with the arrival address and adapter, and sending gathered buffers with at most
 * one control message.
 */
#include "platform/udpsock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

sockaddr_in MakeSockAddr(quint32 AIpNet, quint16 APort)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = AIpNet;
    // Only the port is converted by htons; the address is stored as given, already in network byte
    // order.
    a.sin_port = htons(APort);
    return a;
}

int OpenUdpSocket(quint32 AIpNet, quint16 APort, bool AbBroadcast)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // A failure to set SO_BROADCAST is ignored, and the socket still opens and binds.
    if (AbBroadcast) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    const sockaddr_in a = MakeSockAddr(AIpNet, APort);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        const int why = errno; // the caller reports it; close must not change it
        ::close(fd);
        errno = why;
        return -1;
    }
    return fd;
}

quint16 LocalUdpPort(int AFd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(AFd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return 0;
    // For a socket bound to port 0, this gives the port the kernel chose; 0 when getsockname
    // fails.
    return ntohs(a.sin_port);
}

qint64 RecvUdpArrival(int AFd, char *ABuf, size_t ASize, TrUdpArrival &AArrival)
{
    // The arrival is reset first, so bHasPktInfo stays false when the kernel attaches no
    // IP_PKTINFO message.
    AArrival = TrUdpArrival{};
    char control[CMSG_SPACE(sizeof(in_pktinfo))];
    iovec iov{ABuf, ASize};
    msghdr msg{};
    msg.msg_name = &AArrival.from;
    msg.msg_namelen = sizeof AArrival.from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_DONTWAIT returns -1 at once, with errno EAGAIN, when no datagram is waiting.
    const ssize_t got = ::recvmsg(AFd, &msg, MSG_DONTWAIT);
    if (got < 0)
        return -1;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            const auto *pi = reinterpret_cast<const in_pktinfo *>(CMSG_DATA(c));
            AArrival.bHasPktInfo = true;
            AArrival.localIpNet = pi->ipi_spec_dst.s_addr;
            AArrival.ifIndex = pi->ipi_ifindex;
        }
    }
    return got;
}

ssize_t SendUdpGathered(int AFd, const sockaddr_in &ATo, const iovec *AIov, size_t AIovCount,
                        int ALevel, int AType, const void *ACtl, size_t ACtlSize)
{
    constexpr size_t cMaxCtl = 32;
    Q_ASSERT(ACtlSize <= cMaxCtl);
    alignas(cmsghdr) char control[CMSG_SPACE(cMaxCtl)] = {};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr_in *>(&ATo);
    msg.msg_namelen = sizeof ATo;
    msg.msg_iov = const_cast<iovec *>(AIov);
    msg.msg_iovlen = AIovCount;
    // A control message over 32 bytes trips the assert in debug builds; otherwise the datagram is
    // sent without it.
    if (ACtlSize > 0 && ACtlSize <= cMaxCtl) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(ACtlSize);
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = ALevel;
        c->cmsg_type = AType;
        c->cmsg_len = CMSG_LEN(ACtlSize);
        std::memcpy(CMSG_DATA(c), ACtl, ACtlSize);
    }
    ssize_t n;
    do {
        n = ::sendmsg(AFd, &msg, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool SetUdpConnReset(qintptr ASocket, bool AbEnable)
{
    Q_UNUSED(AbEnable);
#if defined(Q_OS_LINUX)
    if (ASocket < 0)
        return false;
    int type = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(static_cast<int>(ASocket), SOL_SOCKET, SO_TYPE, &type, &len) != 0)
        return false;
    // On Linux this only reports whether the descriptor is a datagram socket; nothing is set.
    return type == SOCK_DGRAM;
#else
    // Windows builds issue SIO_UDP_CONNRESET with WSAIoctl here.
    return false;
#endif
}
