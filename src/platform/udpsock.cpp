#include "platform/udpsock.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

sockaddr_in MakeSockAddr(quint32 AIpNet, quint16 APort)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = AIpNet;
    a.sin_port = htons(APort);
    return a;
}

int OpenUdpSocket(quint32 AIpNet, quint16 APort, bool AbBroadcast)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (AbBroadcast) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    const sockaddr_in a = MakeSockAddr(AIpNet, APort);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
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
    return ntohs(a.sin_port);
}

qint64 RecvUdpArrival(int AFd, char *ABuf, size_t ASize, TrUdpArrival &AArrival)
{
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
