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
