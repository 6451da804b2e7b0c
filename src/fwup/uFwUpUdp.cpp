/*
 * Implements the two UDP endpoints over POSIX sockets. The send endpoint keeps a list of address
 * bindings; SetActive(true) opens one socket for each, and closes them all again if any one fails.
 * The BOOTP endpoint opens a single socket on the any-address with IP_PKTINFO. Its receive thread
 * polls that socket together with an eventfd used to wake it for shutdown, and attributes each
 * datagram to a binding by local address or interface. Replies leave through a chosen binding's
 * interface with its source address.
 */
#include "fwup/uFwUpUdp.h"

#include "platform/udpsock.h"

#include <QNetworkInterface>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int cMaxDatagram = 65536;

int OpenBound(quint32 ipNet, quint16 port, quint16 &boundPort)
{
    const int fd = OpenUdpSocket(ipNet, port, true);
    // For port 0 the system picks a port, and the port actually bound is read back.
    if (fd >= 0)
        boundPort = LocalUdpPort(fd);
    return fd;
}

// Index of the interface that carries the address; 0 when none does.
int InterfaceOf(const QString &ip)
{
    const QHostAddress addr(ip);
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &e : iface.addressEntries()) {
            if (e.ip() == addr)
                return iface.index();
        }
    }
    // BindingOf never matches an index of 0, so a binding without an interface is found only by
    // its address.
    return 0;
}

} // namespace

// ---------------------------------------------------------------- port 9

TUdpSendEndpoint::~TUdpSendEndpoint()
{
    SetActive(false);
}

void TUdpSendEndpoint::ClearBindings()
{
    std::lock_guard<std::mutex> lock(FLock);
    // Bindings change only while inactive; calls made while active are ignored.
    if (!FbActive)
        FBindings.clear();
}

void TUdpSendEndpoint::AddBinding(const QString &ip, quint16 port)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (!FbActive)
        FBindings.push_back({ip, port, port, -1});
}

int TUdpSendEndpoint::BindingCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return int(FBindings.size());
}

QString TUdpSendEndpoint::BindingIp(int index) const
{
    std::lock_guard<std::mutex> lock(FLock);
    return index >= 0 && index < int(FBindings.size()) ? FBindings[size_t(index)].sIp : QString();
}

quint16 TUdpSendEndpoint::BindingPort(int index) const
{
    std::lock_guard<std::mutex> lock(FLock);
    return index >= 0 && index < int(FBindings.size()) ? FBindings[size_t(index)].wPort : 0;
}

int TUdpSendEndpoint::SocketOf(int index) const
{
    std::lock_guard<std::mutex> lock(FLock);
    return index >= 0 && index < int(FBindings.size()) ? FBindings[size_t(index)].fd : -1;
}

bool TUdpSendEndpoint::SetActive(bool active)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (active == FbActive)
        return true;
    if (!active) {
        for (TBinding &b : FBindings) {
            ::close(b.fd);
            b.fd = -1;
            // Ports return to their configured values: a binding configured as 0 that got 40123
            // goes back to 0.
            b.wPort = b.wConfiguredPort;
        }
        FbActive = false;
        return true;
    }
    for (TBinding &b : FBindings) {
        const quint32 ip = IpStrToNet(b.sIp);
        errno = EADDRNOTAVAIL;
        b.fd = ip == 0 && b.sIp != QLatin1String("0.0.0.0") ? -1 : OpenBound(ip, b.wConfiguredPort, b.wPort);
        if (b.fd < 0) {
            FBindError = {ip, b.wConfiguredPort, errno};
            // Every socket opened so far is closed, so a failed activation leaves nothing bound
            // and the endpoint inactive.
            for (TBinding &c : FBindings) {
                if (c.fd >= 0)
                    ::close(c.fd);
                c.fd = -1;
                c.wPort = c.wConfiguredPort;
            }
            return false;
        }
    }
    FbActive = true;
    return true;
}

TrUdpBindError TUdpSendEndpoint::LastBindError() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FBindError;
}

bool TUdpSendEndpoint::SendTo(int index, const QString &ip, quint16 port, const QByteArray &data)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (!FbActive || index < 0 || index >= int(FBindings.size()))
        return false;
    const sockaddr_in to = MakeSockAddr(IpStrToNet(ip), port);
    // The lock is held through sendto, so a concurrent SetActive(false) cannot close the socket
    // mid-send; success requires the whole datagram to go out.
    return ::sendto(FBindings[size_t(index)].fd, data.constData(), size_t(data.size()), 0,
                    reinterpret_cast<const sockaddr *>(&to), sizeof to) == data.size();
}

// ---------------------------------------------------------------- port 67

TUdpBootpEndpoint::~TUdpBootpEndpoint()
{
    SetActive(false);
}

void TUdpBootpEndpoint::ClearBindings()
{
    std::lock_guard<std::mutex> lock(FLock);
    FBindings.clear();
}

void TUdpBootpEndpoint::AddBinding(const QString &ip)
{
    std::lock_guard<std::mutex> lock(FLock);
    FBindings.push_back({ip, IpStrToNet(ip), InterfaceOf(ip)});
}

int TUdpBootpEndpoint::BindingCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return int(FBindings.size());
}

QString TUdpBootpEndpoint::BindingIp(int index) const
{
    std::lock_guard<std::mutex> lock(FLock);
    return index >= 0 && index < int(FBindings.size()) ? FBindings[size_t(index)].sIp : QString();
}

bool TUdpBootpEndpoint::SetActive(bool active)
{
    if (active == FbActive)
        return true;
    if (!active) {
        const uint64_t one = 1;
        // The eventfd write wakes the receive thread's poll; if the write fails, shutting the
        // socket down makes poll return instead.
        if (::write(FWakeFd, &one, sizeof one) < 0)
            ::shutdown(FFd, SHUT_RDWR);
        if (FThread.joinable()) {
            // Stopping from the receive thread itself, as an observer callback may do, would make
            // it wait on itself, so that thread is detached instead.
            if (FThread.get_id() == std::this_thread::get_id())
                FThread.detach();
            else
                FThread.join();
        }
        ::close(FFd);
        ::close(FWakeFd);
        FFd = FWakeFd = -1;
        FPort = 0;
        FbActive = false;
        return true;
    }
    FFd = OpenBound(INADDR_ANY, FConfiguredPort, FPort);
    if (FFd < 0) {
        FBindError = {INADDR_ANY, FConfiguredPort, errno};
        return false;
    }
    const int on = 1;
    ::setsockopt(FFd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    FWakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (FWakeFd < 0) {
        ::close(FFd);
        FFd = -1;
        return false;
    }
    FbActive = true;
    FThread = std::thread([this] { ReceiveLoop(); });
    return true;
}

int TUdpBootpEndpoint::BindingOf(quint32 localIpNet, int ifIndex) const
{
    std::lock_guard<std::mutex> lock(FLock);
    for (size_t i = 0; i < FBindings.size(); ++i) {
        // A datagram addressed to a binding's own address matches here. One whose local address
        // matches no binding, such as a broadcast, falls through to the interface search.
        if (FBindings[i].ipNet == localIpNet)
            return int(i);
    }
    for (size_t i = 0; i < FBindings.size(); ++i) {
        if (FBindings[i].ifIndex == ifIndex && ifIndex != 0)
            return int(i);
    }
    return -1;
}

void TUdpBootpEndpoint::ReceiveLoop()
{
    std::vector<char> buf(cMaxDatagram);
    pollfd fds[2] = {{FFd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
    for (;;) {
        // poll waits with no timeout; interrupts are retried, and any other error ends the thread.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A wake signal, or an error or hang-up on the socket, ends the loop.
        if (fds[1].revents || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)))
            return;
        TrUdpArrival arr;
        const qint64 got = RecvUdpArrival(FFd, buf.data(), buf.size(), arr);
        // A failed receive is skipped and the loop keeps waiting.
        if (got < 0)
            continue;
        const sockaddr_in &from = arr.from;
        const int index = BindingOf(arr.localIpNet, arr.ifIndex);
        if (index < 0)
            continue; // an interface we do not serve
        // The callback runs on this thread with the binding's address, the endpoint's bound port
        // and the sender.
        if (FOnRead)
            FOnRead(QByteArray(buf.data(), qsizetype(got)),
                    TFwUpBinding{BindingIp(index), FPort, NetToIpStr(from.sin_addr.s_addr), ntohs(from.sin_port), index});
    }
}

bool TUdpBootpEndpoint::SendFrom(int index, const QString &dstIp, quint16 dstPort, const QByteArray &data)
{
    TBinding b;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FbActive || index < 0 || index >= int(FBindings.size()))
            return false;
        // The binding is copied so that the send runs without the lock.
        b = FBindings[size_t(index)];
    }
    sockaddr_in to = MakeSockAddr(IpStrToNet(dstIp), dstPort);
    iovec iov{const_cast<char *>(data.constData()), size_t(data.size())};
    in_pktinfo pi{};
    pi.ipi_ifindex = b.ifIndex;
    // ipi_ifindex picks the outgoing interface and ipi_spec_dst the source address, so a broadcast
    // leaves through the binding's own network.
    pi.ipi_spec_dst.s_addr = b.ipNet;
    return SendUdpGathered(FFd, to, &iov, 1, IPPROTO_IP, IP_PKTINFO, &pi, sizeof pi) == data.size();
}
