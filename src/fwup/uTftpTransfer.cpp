#include "fwup/uTftpTransfer.h"

#include "fwup/bootp.h"
#include "platform/udpsock.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <sys/socket.h>
#include <netinet/udp.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

qint64 NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr int cNetasciiChunk = 4096;
// Limits of one segmented send (the kernel's segment count; an IPv4 datagram).
constexpr qint64 cGsoMaxSegments = 64;
constexpr qint64 cGsoMaxBytes = 65000;

} // namespace

TTftpTransfer::TTftpTransfer(TTftpTransferSetup setup) : FSetup(std::move(setup))
{
    FBlkSize = FSetup.opts.blksize.value_or(cTftpDefBlkSize);
    FWindow = FSetup.opts.windowsize.value_or(1);
    FBlocks.resize(size_t(FWindow));
    // A granted buffer is served from its own bytes; QBuffer's data is shared,
    // not copied, and nobody else writes to the stream once it is ours.
    if (auto *buf = qobject_cast<QBuffer *>(FSetup.stream.get()); buf && !FSetup.bNetascii) {
        FImage = buf->data();
        FImagePos = buf->pos();
    } else {
        FRing.resize(size_t(FBlkSize) * size_t(FWindow));
    }
    FRecvBuf.resize(size_t(cTftpMaxBlkSize + cTftpHeaderSize));
    if (FSetup.opts.Any())
        FOack = TftpBuildOack(FSetup.opts);
}

TTftpTransfer::~TTftpTransfer()
{
    if (FSetup.fd >= 0)
        ::close(FSetup.fd);
}

void TTftpTransfer::Abort()
{
    FbAbort = true;
    // Wakes a receive blocked on the socket; the descriptor stays valid until
    // the transfer object goes.
    ::shutdown(FSetup.fd, SHUT_RDWR);
}

void TTftpTransfer::Run()
{
    const bool ok = Serve();
    FSetup.stream.reset();
    if (ok)
        Progress(true);
    if (FSetup.events)
        FSetup.events->TftpTransferComplete(ok, FSetup.peerInfo);
    FbFinished = true;
}

QString TTftpTransfer::PeerText() const
{
    return QStringLiteral("%1:%2").arg(FSetup.peerInfo.sIp).arg(FSetup.peerInfo.wPort);
}

void TTftpTransfer::Status(const QString &text)
{
    if (FSetup.events)
        FSetup.events->TftpStatus(PeerText() + QLatin1Char(' ') + text);
}

void TTftpTransfer::Progress(bool force)
{
    if (!FSetup.events)
        return;
    const qint64 now = NowMs();
    if (!force && now - FLastProgressMs < FSetup.params.iProgressIntervalMs)
        return;
    FLastProgressMs = now;
    FSetup.events->TftpProgress(FSetup.peerInfo, FAckedBytes, FSetup.total);
}

// Up to max payload bytes from the stream, converted to netascii when asked
// (LF -> CR LF, CR -> CR NUL). -1 on a read error.
qint64 TTftpTransfer::FillPayload(char *dst, qint64 max)
{
    QIODevice *in = FSetup.stream.get();
    if (!FSetup.bNetascii) {
        qint64 got = 0;
        while (got < max && !FbSourceEnd) {
            const qint64 n = in->read(dst + got, max - got);
            if (n < 0)
                return -1;
            if (n == 0)
                FbSourceEnd = true;
            got += n;
        }
        return got;
    }
    while (FNetasciiPending.size() < max && !FbSourceEnd) {
        char raw[cNetasciiChunk];
        const qint64 n = in->read(raw, sizeof raw);
        if (n < 0)
            return -1;
        if (n == 0)
            FbSourceEnd = true;
        for (qint64 i = 0; i < n; ++i) {
            if (raw[i] == '\n')
                FNetasciiPending.append("\r\n", 2);
            else if (raw[i] == '\r')
                FNetasciiPending.append("\r\0", 2);
            else
                FNetasciiPending.append(raw[i]);
        }
    }
    const qint64 take = qMin<qint64>(max, FNetasciiPending.size());
    memcpy(dst, FNetasciiPending.constData(), size_t(take));
    FNetasciiPending.remove(0, take);
    return take;
}

// Reads blocks up to idx into the window. False when idx lies beyond the last
// block or the stream failed (FFinalIdx tells which).
bool TTftpTransfer::ReadBlock(qint64 idx)
{
    while (FLastRead < idx) {
        if (FFinalIdx >= 0)
            return false;
        const qint64 next = FLastRead + 1;
        const size_t slot = size_t(next % FWindow);
        TBlockRef &b = FBlocks[slot];
        qint64 n;
        if (!FImage.isNull()) {
            const qint64 off = FImagePos + (next - 1) * FBlkSize;
            n = qBound(qint64(0), qint64(FImage.size()) - off, qint64(FBlkSize));
            b.data = FImage.constData() + (n > 0 ? off : 0);
        } else {
            char *p = FRing.data() + slot * size_t(FBlkSize);
            n = FillPayload(p, FBlkSize);
            if (n < 0)
                return false;
            b.data = p;
        }
        b.hdr[0] = 0;
        b.hdr[1] = char(tftpData);
        b.hdr[2] = char((next >> 8) & 0xFF);
        b.hdr[3] = char(next & 0xFF);
        b.len = int(n);
        FLastRead = next;
        if (n < FBlkSize)
            FFinalIdx = next;
    }
    return true;
}

// The two pieces of block idx on the wire: header, then payload.
void TTftpTransfer::FillIov(qint64 idx, iovec *iov)
{
    TBlockRef &b = FBlocks[size_t(idx % FWindow)];
    iov[0] = {b.hdr, size_t(cTftpHeaderSize)};
    iov[1] = {const_cast<char *>(b.data), size_t(b.len)};
}

void TTftpTransfer::SendBlock(qint64 idx)
{
    // A failed send (peer gone, buffer full) is left to retransmission.
    iovec iov[2];
    FillIov(idx, iov);
    SendUdpGathered(FSetup.fd, FSetup.peer, iov, 2);
}

void TTftpTransfer::SendTo(const sockaddr_in &to, const QByteArray &pkt)
{
    ::sendto(FSetup.fd, pkt.constData(), size_t(pkt.size()), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

// Sends blocks [from, to): a window goes out in one system call.
void TTftpTransfer::SendBlocks(qint64 from, qint64 to)
{
    if (from >= to)
        return;
    if (from == 0) {
        SendTo(FSetup.peer, FOack);
        return;
    }
    const size_t count = size_t(to - from);
    if (count == 1) {
        SendBlock(from);
        return;
    }
    size_t done = 0;
    if (FbGso)
        done = SendBlocksGso(from, to);
    if (done == count)
        return;
    from += qint64(done);
    const size_t rest = count - done;
    FIov.resize(2 * rest);
    FMsgs.resize(rest);
    for (size_t i = 0; i < rest; ++i) {
        FillIov(from + qint64(i), &FIov[2 * i]);
        FMsgs[i] = mmsghdr{};
        FMsgs[i].msg_hdr.msg_name = &FSetup.peer;
        FMsgs[i].msg_hdr.msg_namelen = sizeof FSetup.peer;
        FMsgs[i].msg_hdr.msg_iov = &FIov[2 * i];
        FMsgs[i].msg_hdr.msg_iovlen = 2;
    }
    size_t sent = 0;
    while (sent < rest) {
        const int n = ::sendmmsg(FSetup.fd, FMsgs.data() + sent, unsigned(rest - sent), 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break; // what is not sent is left to retransmission
        }
        sent += size_t(n);
    }
}

// A run of full blocks (the last may be short) is exactly what UDP
// segmentation offload cuts into datagrams of one block each: one trip through
// the stack for the run, its header and payload pieces gathered by the kernel.
// Returns how many blocks went out; on the first refusal (old kernel, block
// larger than the path allows) offload is switched off for this transfer and
// the caller sends the rest.
size_t TTftpTransfer::SendBlocksGso(qint64 from, qint64 to)
{
    const int seg = cTftpHeaderSize + FBlkSize;
    const qint64 maxRun = qMin<qint64>(cGsoMaxSegments, cGsoMaxBytes / seg);
    if (maxRun < 2) {
        FbGso = false;
        return 0;
    }
    FIov.resize(size_t(2 * maxRun));
    size_t done = 0;
    qint64 idx = from;
    while (idx < to) {
        const qint64 run = qMin(to - idx, maxRun);
        if (run < 2)
            return done; // a single block goes the ordinary way
        for (qint64 i = 0; i < run; ++i)
            FillIov(idx + i, &FIov[size_t(2 * i)]);
        const quint16 segSize = quint16(seg);
        const ssize_t n = SendUdpGathered(FSetup.fd, FSetup.peer, FIov.data(), size_t(2 * run), SOL_UDP, UDP_SEGMENT,
                                          &segSize, sizeof segSize);
        if (n < 0) {
            if (errno != EAGAIN && errno != ENOBUFS)
                FbGso = false;
            return done;
        }
        done += size_t(run);
        idx += run;
    }
    return done;
}

void TTftpTransfer::SetRecvTimeout(int ms)
{
    if (ms == FRecvTimeoutMs)
        return;
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    if (tv.tv_sec == 0 && tv.tv_usec == 0)
        tv.tv_usec = 1000; // zero would mean "wait for ever"
    ::setsockopt(FSetup.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    FRecvTimeoutMs = ms;
}

TTftpTransfer::TWait TTftpTransfer::WaitPacket(int timeoutMs, QByteArray &pkt, sockaddr_in &from)
{
    if (timeoutMs <= 0)
        return waitTimeout;
    SetRecvTimeout(timeoutMs);
    for (;;) {
        if (FbAbort)
            return waitAborted;
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(FSetup.fd, FRecvBuf.data(), FRecvBuf.size(), 0,
                                     reinterpret_cast<sockaddr *>(&from), &len);
        if (FbAbort)
            return waitAborted;
        if (n >= 0) {
            pkt = QByteArray::fromRawData(FRecvBuf.data(), qsizetype(n));
            return waitPacket;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return waitTimeout;
        // Errors reported for an earlier send (ICMP unreachable) do not end
        // the wait; retransmission deals with a peer that went away.
        if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH)
            continue;
        return waitAborted;
    }
}

bool TTftpTransfer::Serve()
{
    QString opts;
    if (FSetup.opts.blksize) opts += QStringLiteral(" blksize %1").arg(*FSetup.opts.blksize);
    if (FSetup.opts.tsize) opts += QStringLiteral(" tsize %1").arg(*FSetup.opts.tsize);
    if (FSetup.opts.timeoutS) opts += QStringLiteral(" timeout %1").arg(*FSetup.opts.timeoutS);
    if (FSetup.opts.windowsize) opts += QStringLiteral(" windowsize %1").arg(*FSetup.opts.windowsize);
    Status(QStringLiteral("transfer started (%1%2)")
               .arg(FSetup.bNetascii ? QStringLiteral("netascii") : QStringLiteral("octet"), opts));

    const int baseTimeoutMs = FSetup.opts.timeoutS ? *FSetup.opts.timeoutS * 1000 : FSetup.params.iTimeoutMs;
    const int maxTimeoutMs = qMax(baseTimeoutMs, FSetup.params.iMaxTimeoutMs);
    int timeoutMs = baseTimeoutMs;
    int retries = 0;

    // Index 0 is the OACK, acknowledged by ACK 0; data blocks count from 1.
    qint64 lastAcked = FOack.isEmpty() ? 0 : -1;
    qint64 nextToSend = lastAcked + 1;

    for (;;) {
        // Send what the window allows; the OACK goes alone.
        const qint64 windowEnd = lastAcked < 0 ? 0 : lastAcked + FWindow;
        const qint64 firstToSend = nextToSend;
        while (nextToSend <= windowEnd) {
            if (nextToSend > 0 && !ReadBlock(nextToSend)) {
                if (FFinalIdx < 0) {
                    SendTo(FSetup.peer, TftpBuildError(tftpErrNotDefined, QStringLiteral("Read error")));
                    Status(QStringLiteral("stream read error"));
                    return false;
                }
                break; // past the last block
            }
            ++nextToSend;
        }
        SendBlocks(firstToSend, nextToSend);

        const qint64 deadline = NowMs() + timeoutMs;
        int waitMs = timeoutMs;
        bool advanced = false;
        while (!advanced) {
            QByteArray pkt;
            sockaddr_in from{};
            const TWait w = WaitPacket(waitMs, pkt, from);
            if (w == waitAborted) {
                Status(QStringLiteral("transfer aborted"));
                return false;
            }
            if (w == waitTimeout) {
                if (++retries > FSetup.params.iMaxRetries) {
                    Status(QStringLiteral("no acknowledgement after %1 retransmissions, giving up").arg(retries - 1));
                    SendTo(FSetup.peer, TftpBuildError(tftpErrNotDefined, QStringLiteral("Timed out")));
                    return false;
                }
                timeoutMs = qMin(timeoutMs * 2, maxTimeoutMs);
                Status(QStringLiteral("time-out, resending block %1").arg((lastAcked + 1) & 0xFFFF));
                nextToSend = lastAcked + 1;
                break;
            }
            waitMs = int(deadline - NowMs());
            if (from.sin_addr.s_addr != FSetup.peer.sin_addr.s_addr || from.sin_port != FSetup.peer.sin_port) {
                // Someone else's packet (RFC 1350: unknown transfer ID); the transfer goes on.
                SendTo(from, TftpBuildError(tftpErrUnknownTid, QStringLiteral("Unknown transfer ID")));
                continue;
            }
            quint16 block = 0;
            if (TftpParseAck(pkt, block)) {
                // The ACK names one of the blocks in flight, by its 16-bit number.
                qint64 idx = -1;
                for (qint64 i = lastAcked + 1; i < nextToSend; ++i) {
                    if ((i & 0xFFFF) == block) {
                        idx = i;
                        break;
                    }
                }
                if (idx < 0)
                    continue; // duplicate or stale ACK: never answered with a resend
                for (qint64 i = qMax<qint64>(lastAcked + 1, 1); i <= idx; ++i)
                    FAckedBytes += FBlocks[size_t(i % FWindow)].len;
                lastAcked = idx;
                retries = 0;
                timeoutMs = baseTimeoutMs;
                if (FFinalIdx >= 0 && lastAcked == FFinalIdx)
                    return true;
                // An ACK inside the window means the client lost what follows it:
                // the next window starts right after it (RFC 7440).
                nextToSend = lastAcked + 1;
                Progress(false);
                advanced = true;
                continue;
            }
            quint16 code = 0;
            QString msg;
            if (TftpParseError(pkt, code, msg)) {
                Status(QStringLiteral("client ended the transfer: error %1 %2").arg(code).arg(msg));
                return false;
            }
            SendTo(FSetup.peer, TftpBuildError(tftpErrIllegalOperation, QStringLiteral("Illegal TFTP operation")));
            Status(QStringLiteral("unexpected packet (opcode %1), transfer ended").arg(TftpOpcodeOf(pkt)));
            return false;
        }
    }
}
