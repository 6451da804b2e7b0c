/*
 * Runs the listening side of the TFTP server. SetActive binds one UDP socket per configured
 * binding, creates an eventfd for waking, and starts ListenLoop on a thread of its own. ListenLoop
 * polls every binding plus that eventfd and passes each datagram to HandleDatagram, which answers
 * write requests and malformed or unexpected packets with an ERROR and hands read requests to
 * HandleReadRequest. A granted read gets a new socket and a TTftpTransfer on its own thread; these
 * are kept in FTransfers under FTransfersLock. ReapFinished joins the finished transfers, and
 * StopAll wakes the listener, aborts every transfer and joins their threads before closing
 * descriptors.
 */
#include "fwup/uTftpSvr.h"

#include "fwup/bootp.h"
#include "fwup/uTftpTransfer.h"
#include "platform/udpsock.h"

#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Size of the listener's receive buffer, passed to RecvUdpArrival as its limit.
constexpr int cMaxRequestSize = 65536;

} // namespace

TTftpSvr::TTftpSvr(ITftpSvrEvents *events, const TTftpSvrParams &params) : FEvents(events), FParams(params) {}

TTftpSvr::~TTftpSvr()
{
    // An active server stops its listener and every transfer before it goes; on an inactive one
    // SetActive(false) returns at once.
    SetActive(false);
}

void TTftpSvr::ClearBindings()
{
    if (!FbActive)
        FBindings.clear();
}

int TTftpSvr::AddBinding(const QString &ip, quint16 port)
{
    if (FbActive)
        return -1;
    // fd -1 marks the binding as unbound; the returned index is the one reported later in
    // TTftpBinding.iIndex.
    FBindings.push_back({ip, port, -1});
    return int(FBindings.size()) - 1;
}

int TTftpSvr::BindingCount() const
{
    return int(FBindings.size());
}

QString TTftpSvr::BindingIp(int index) const
{
    return index >= 0 && index < BindingCount() ? FBindings[size_t(index)].sIp : QString();
}

quint16 TTftpSvr::BindingPort(int index) const
{
    return index >= 0 && index < BindingCount() ? FBindings[size_t(index)].wPort : 0;
}

bool TTftpSvr::SetActive(bool active)
{
    if (active == FbActive)
        return true;
    if (!active) {
        StopAll();
        return true;
    }
    // The configured ports, so that a failed start and a restart bind the same ones.
    std::vector<quint16> configured;
    for (const TBindingSock &b : FBindings)
        configured.push_back(b.wPort);
    // An empty binding list fails activation.
    bool ok = !FBindings.empty();
    for (TBindingSock &b : FBindings) {
        if (!ok)
            break;
        const quint32 ip = IpStrToNet(b.sIp);
        // A zero address is taken as unreadable text unless the text is literally the any-address.
        if (ip == 0 && b.sIp != QLatin1String("0.0.0.0")) {
            FBindError = {ip, b.wPort, EADDRNOTAVAIL};
            ok = false;
            break;
        }
        b.fd = OpenUdpSocket(ip, b.wPort, false);
        if (b.fd < 0) {
            FBindError = {ip, b.wPort, errno};
            ok = false;
            break;
        }
        const int on = 1;
        ::setsockopt(b.fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        // Replaces a configured port 0 with the port the kernel picked, which BindingPort then
        // reports.
        b.wPort = LocalUdpPort(b.fd);
    }
    if (ok)
        FWakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (!ok || FWakeFd < 0) {
        // Closes whatever opened and restores the configured ports; for example, with bindings on
        // 0 and 69 where 69 fails, the first binding's picked port goes back to 0.
        for (size_t i = 0; i < FBindings.size(); ++i) {
            if (FBindings[i].fd >= 0)
                ::close(FBindings[i].fd);
            FBindings[i].fd = -1;
            FBindings[i].wPort = configured[i];
        }
        return false;
    }
    FbActive = true;
    FListener = std::thread([this] { ListenLoop(); });
    return true;
}

void TTftpSvr::StopAll()
{
    const uint64_t one = 1;
    // The eventfd's readiness is what ends ListenLoop, which returns on any event on its last poll
    // entry.
    if (::write(FWakeFd, &one, sizeof one) < 0) {
        // The listener also ends when its sockets are shut down below.
    }
    for (TBindingSock &b : FBindings)
        ::shutdown(b.fd, SHUT_RDWR);
    if (FListener.joinable()) {
        // Called from the listener's own thread, for example by a sink callback, joining would
        // wait on itself.
        if (FListener.get_id() == std::this_thread::get_id())
            FListener.detach();
        else
            FListener.join();
    }
    std::vector<TRunning> running;
    {
        std::lock_guard<std::mutex> lock(FTransfersLock);
        // Swapped out under the lock so that aborting and joining happen without holding it.
        running.swap(FTransfers);
    }
    // Every transfer is aborted before any join, so they wind down together rather than one after
    // another.
    for (TRunning &r : running)
        r.transfer->Abort();
    for (TRunning &r : running) {
        // A handler that stops the server from a transfer's own thread must not wait for itself.
        if (r.thread.get_id() == std::this_thread::get_id())
            r.thread.detach();
        else
            r.thread.join();
    }
    // Closed only after all joins, so no thread still uses these descriptors.
    for (TBindingSock &b : FBindings) {
        ::close(b.fd);
        b.fd = -1;
    }
    ::close(FWakeFd);
    FWakeFd = -1;
    FbActive = false;
}

int TTftpSvr::RunningTransfers()
{
    // Reaping first keeps finished but unjoined transfers out of the count.
    ReapFinished();
    std::lock_guard<std::mutex> lock(FTransfersLock);
    return int(FTransfers.size());
}

void TTftpSvr::ReapFinished()
{
    std::vector<TRunning> done;
    {
        std::lock_guard<std::mutex> lock(FTransfersLock);
        for (auto it = FTransfers.begin(); it != FTransfers.end();) {
            if (it->transfer->Finished()) {
                // Moved out under the lock and joined after it is released, so other threads are
                // not blocked while a thread ends.
                done.push_back(std::move(*it));
                it = FTransfers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (TRunning &r : done)
        r.thread.join();
}

void TTftpSvr::Status(const QString &text)
{
    if (FEvents)
        FEvents->TftpStatus(text);
}

void TTftpSvr::ListenLoop()
{
    std::vector<pollfd> fds;
    for (const TBindingSock &b : FBindings)
        fds.push_back({b.fd, POLLIN, 0});
    fds.push_back({FWakeFd, POLLIN, 0});
    std::vector<char> buf(cMaxRequestSize);
    for (;;) {
        // A timeout of -1 waits without limit; only a datagram or the wake-up ends the wait.
        const int n = ::poll(fds.data(), nfds_t(fds.size()), -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds.back().revents)
            return;
        // The last poll entry is the eventfd; the entries before it match FBindings index for
        // index.
        for (size_t i = 0; i + 1 < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            TrUdpArrival arr;
            const qint64 got = RecvUdpArrival(fds[i].fd, buf.data(), buf.size(), arr);
            // A failed receive is dropped, and the loop goes on.
            if (got < 0)
                continue;
            // The address the request reached: the transfer answers from it.
            const quint32 localIp = arr.bHasPktInfo ? arr.localIpNet : IpStrToNet(FBindings[i].sIp);
            const sockaddr_in &from = arr.from;
            HandleDatagram(int(i), QByteArray(buf.data(), qsizetype(got)), from.sin_addr.s_addr,
                           ntohs(from.sin_port), localIp);
        }
    }
}

void TTftpSvr::SendFrom(int fd, quint32 peerIpNet, quint16 peerPort, const QByteArray &pkt)
{
    const sockaddr_in to = MakeSockAddr(peerIpNet, peerPort);
    ::sendto(fd, pkt.constData(), size_t(pkt.size()), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

void TTftpSvr::HandleDatagram(int index, const QByteArray &data, quint32 peerIpNet, quint16 peerPort,
                              quint32 localIpNet)
{
    const TBindingSock &b = FBindings[size_t(index)];
    // The sink sees every datagram, including malformed ones, before it is handled.
    if (FEvents)
        FEvents->TftpUdpRead(data, TTftpBinding{NetToIpStr(localIpNet), b.wPort, NetToIpStr(peerIpNet), peerPort, index});
    const QString peerText = QStringLiteral("%1:%2").arg(NetToIpStr(peerIpNet)).arg(peerPort);
    TTftpRequest req;
    switch (TftpOpcodeOf(data)) {
    case tftpRrq:
        if (!TftpParseRequest(data, req)) {
            SendFrom(b.fd, peerIpNet, peerPort, TftpBuildError(tftpErrIllegalOperation, QStringLiteral("Malformed request")));
            Status(peerText + QStringLiteral(" malformed read request refused"));
            return;
        }
        HandleReadRequest(index, req, peerIpNet, peerPort, localIpNet);
        return;
    case tftpWrq:
        SendFrom(b.fd, peerIpNet, peerPort, TftpBuildError(tftpErrAccessViolation, QStringLiteral("Write requests are not accepted")));
        Status(peerText + QStringLiteral(" write request refused"));
        return;
    case tftpError:
        return; // never answer an error with an error
    default:
        // Covers DATA, ACK, OACK and any unknown opcode arriving on a listening port.
        SendFrom(b.fd, peerIpNet, peerPort, TftpBuildError(tftpErrIllegalOperation, QStringLiteral("Illegal TFTP operation")));
        return;
    }
}

bool TTftpSvr::PeerHasTransfer(quint32 peerIpNet, quint16 peerPort)
{
    std::lock_guard<std::mutex> lock(FTransfersLock);
    for (const TRunning &r : FTransfers) {
        // Only unfinished transfers count, so a client that reuses its port after a finished
        // transfer gets a new one.
        if (!r.transfer->Finished() && r.transfer->PeerIpNet() == peerIpNet && r.transfer->PeerPort() == peerPort)
            return true;
    }
    return false;
}

void TTftpSvr::HandleReadRequest(int index, const TTftpRequest &req, quint32 peerIpNet, quint16 peerPort,
                                 quint32 localIpNet)
{
    const int listenFd = FBindings[size_t(index)].fd;
    const TTftpPeer peer{NetToIpStr(peerIpNet), peerPort};
    const QString peerText = QStringLiteral("%1:%2").arg(peer.sIp).arg(peer.wPort);
    // Finished transfers are reaped before the checks, so PeerHasTransfer and the busy limit see
    // current state.
    ReapFinished();
    // An exact comparison; the request's mode is held in lower case.
    if (req.sMode != QLatin1String("octet") && req.sMode != QLatin1String("netascii")) {
        SendFrom(listenFd, peerIpNet, peerPort,
                 TftpBuildError(tftpErrIllegalOperation, QStringLiteral("Transfer mode not supported")));
        Status(peerText + QStringLiteral(" read request in mode \"%1\" refused").arg(req.sMode));
        return;
    }
    // The client repeating its request because our first answer was lost: the
    // running transfer retransmits that answer itself.
    if (PeerHasTransfer(peerIpNet, peerPort)) {
        Status(peerText + QStringLiteral(" repeated read request ignored, its transfer is running"));
        return;
    }

    // RunningTransfers reaps once more before counting.
    if (RunningTransfers() >= FParams.iMaxTransfers) {
        SendFrom(listenFd, peerIpNet, peerPort, TftpBuildError(tftpErrNotDefined, QStringLiteral("Server busy, try again")));
        Status(peerText + QStringLiteral(" read request refused: %1 transfers running").arg(FParams.iMaxTransfers));
        return;
    }

    bool grant = false;
    std::unique_ptr<QIODevice> stream;
    // Without a sink, grant stays false and the request is refused.
    if (FEvents)
        FEvents->TftpReadFile(peer, req.sFileName, grant, stream);
    // If opening fails, the stream is not readable and the request is refused below.
    if (grant && stream && !stream->isOpen())
        stream->open(QIODevice::ReadOnly);
    // The stream is read and deleted on the transfer's thread.
    if (stream && stream->thread() == QThread::currentThread())
        stream->moveToThread(nullptr);
    if (!grant || !stream || !stream->isReadable()) {
        SendFrom(listenFd, peerIpNet, peerPort, TftpBuildError(tftpErrAccessViolation, QStringLiteral("Access violation")));
        Status(peerText + QStringLiteral(" read request refused"));
        return;
    }

    TTftpTransferSetup setup;
    // Port 0 gives the transfer its own ephemeral port (its transfer ID), bound to the address the
    // client reached.
    setup.fd = OpenUdpSocket(localIpNet, 0, false);
    if (setup.fd < 0) {
        SendFrom(listenFd, peerIpNet, peerPort, TftpBuildError(tftpErrNotDefined, QStringLiteral("Server out of sockets")));
        Status(peerText + QStringLiteral(" no socket for the transfer"));
        return;
    }
    setup.peer = MakeSockAddr(peerIpNet, peerPort);
    setup.peerInfo = peer;
    setup.bNetascii = req.sMode == QLatin1String("netascii");
    // The bytes left from the current position; for example, size 1000 at position 200 gives 800.
    setup.total = stream->isSequential() ? -1 : stream->size() - stream->pos();
    // For netascii, -1 is passed so that tsize is not offered, because conversion changes the byte
    // count.
    setup.opts = TftpNegotiate(req, FParams.iMaxBlkSize, FParams.iMaxWindowSize, setup.bNetascii ? -1 : setup.total);
    if (setup.bNetascii)
        setup.total = -1;
    setup.stream = std::move(stream);
    setup.params = FParams;
    setup.events = FEvents;

    auto transfer = std::make_shared<TTftpTransfer>(std::move(setup));
    std::lock_guard<std::mutex> lock(FTransfersLock);
    // The lambda holds its own shared_ptr, so the transfer outlives a thread that StopAll
    // detaches.
    FTransfers.push_back({transfer, std::thread([transfer] { transfer->Run(); })});
}
