#pragma once
// One read transfer of our TFTP server, on its own socket (its own TID) and
// its own thread: OACK when options were granted, then DATA blocks in lockstep
// (RFC 1350) or in windows (RFC 7440), until the client acknowledges the last
// block — a short one, or an empty one when the data is an exact multiple of
// the block size. Block numbers roll over from 65535 to 0.
//
// Retransmission: the unacknowledged packet (or window) is sent again when no
// acknowledgement arrives within the time-out, which doubles each time up to a
// limit; a duplicate ACK never causes a resend (RFC 1123, the Sorcerer's
// Apprentice fault).

#include "fwup/uTftpSvr.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

struct TTftpTransferSetup {
    int fd = -1;               // bound UDP socket; the transfer owns it
    sockaddr_in peer{};
    TTftpPeer peerInfo;
    TTftpOptions opts;         // granted options; an OACK is sent when any
    bool bNetascii = false;
    std::unique_ptr<QIODevice> stream;
    qint64 total = -1;         // payload bytes, -1 when unknown
    TTftpSvrParams params;
    ITftpSvrEvents *events = nullptr;
};

class TTftpTransfer {
public:
    explicit TTftpTransfer(TTftpTransferSetup setup);
    ~TTftpTransfer();
    TTftpTransfer(const TTftpTransfer &) = delete;
    TTftpTransfer &operator=(const TTftpTransfer &) = delete;

    // Runs the transfer to its end and reports it; on the transfer's thread.
    void Run();
    // Ends a running transfer early (it reports a failure); any thread.
    void Abort();
    bool Finished() const { return FbFinished.load(); }
    const TTftpPeer &Peer() const { return FSetup.peerInfo; }
    quint32 PeerIpNet() const { return FSetup.peer.sin_addr.s_addr; }
    quint16 PeerPort() const { return ntohs(FSetup.peer.sin_port); }

private:
    enum TWait { waitPacket, waitTimeout, waitAborted };

    bool Serve();
    bool ReadBlock(qint64 idx);
    qint64 FillPayload(char *dst, qint64 max);
    void SendBlocks(qint64 from, qint64 to);
    size_t SendBlocksGso(qint64 from, qint64 to);
    void SendBlock(qint64 idx);
    void FillIov(qint64 idx, iovec *iov);
    void SendTo(const sockaddr_in &to, const QByteArray &pkt);
    TWait WaitPacket(int timeoutMs, QByteArray &pkt, sockaddr_in &from);
    void SetRecvTimeout(int ms);
    void Progress(bool force);
    void Status(const QString &text);
    QString PeerText() const;

    TTftpTransferSetup FSetup;
    std::atomic<bool> FbAbort{false};
    std::atomic<bool> FbFinished{false};

    // One block of the current window: its header and where its payload lies,
    // in the ring (read from a stream) or straight in the granted image.
    struct TBlockRef {
        char hdr[cTftpHeaderSize] = {};
        const char *data = nullptr;
        int len = 0;
    };

    int FBlkSize = cTftpDefBlkSize;
    int FWindow = 1;
    std::vector<TBlockRef> FBlocks;   // one per window slot; never resized (iovecs point into it)
    std::vector<char> FRing;          // payloads read from a stream, one slot per block
    // The bytes of a granted in-memory stream (a QBuffer) in octet mode: blocks
    // are sent straight from them, without a copy. Null for other streams.
    QByteArray FImage;
    qint64 FImagePos = 0;
    qint64 FLastRead = 0;          // highest block read from the stream
    qint64 FFinalIdx = -1;         // index of the last block, once known
    QByteArray FNetasciiPending;   // converted bytes not yet in a block
    bool FbSourceEnd = false;
    QByteArray FOack;
    int FRecvTimeoutMs = -1;
    qint64 FAckedBytes = 0;
    qint64 FLastProgressMs = 0;
    std::vector<char> FRecvBuf;
    std::vector<iovec> FIov;
    std::vector<mmsghdr> FMsgs;
    bool FbGso = true;
};
