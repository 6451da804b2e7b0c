/*
 * Raw socket helpers: sending a datagram on a chosen adapter, asking the routing table which
 * source address it would use, and judging a datagram's hop count from its TTL.
 */
#include "platform/udproute.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

ssize_t SendUdpOnLink(int AFd, const sockaddr_in &ATo, const char *AData, size_t ALen, int AIfIndex, quint32 ASrcNet)
{
    iovec iov{const_cast<char *>(AData), ALen};
    // alignas aligns the buffer for the cmsghdr that CMSG_FIRSTHDR places at its start.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr_in *>(&ATo);
    msg.msg_namelen = sizeof ATo;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo pi{};
    pi.ipi_ifindex = AIfIndex;
    pi.ipi_spec_dst.s_addr = ASrcNet;
    std::memcpy(CMSG_DATA(c), &pi, sizeof pi);
    ssize_t n;
    do {
        n = ::sendmsg(AFd, &msg, MSG_DONTROUTE);
    } while (n < 0 && errno == EINTR);
    return n;
}

quint32 RouteSourceFor(quint32 ADstNet)
{
    // Connecting a datagram socket sends nothing: it only asks the routing
    // table, which fills in the source address it would use.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ADstNet;
    to.sin_port = htons(9);
    quint32 src = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) {
        sockaddr_in me{};
        socklen_t len = sizeof me;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&me), &len) == 0)
            src = me.sin_addr.s_addr;
    }
    ::close(fd);
    // The result is also 0 when the probe socket cannot be opened or connect fails.
    return src;
}

bool IsFirstHopTtl(int ATtl)
{
    // A TTL of 63 (one router after a start of 64) fails; 64 passes.
    return ATtl < 0 || ATtl == 255 || ATtl == 128 || ATtl == 64 || ATtl == 32;
}
