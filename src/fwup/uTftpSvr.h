#pragma once
// Our TFTP server: read requests only (RFC 1350), with the option extension
// (RFC 2347: blksize, tsize, timeout, windowsize) when a client asks for it.
//
// The server never opens a file. Each read request goes to the event sink,
// which grants it by handing over a readable stream, or refuses it; a refused
// request, a write request and a malformed one get an ERROR packet.
//
// Threads: one listener thread receives on every binding; each granted request
// runs on a thread of its own, so transfers never wait for each other nor for
// the caller's thread. The sink's functions are called on those threads.

#include "fwup/uTftpPacket.h"
#include "platform/udpsock.h"

#include <QIODevice>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The TFTP peer of a request or a transfer.
struct TTftpPeer {
    QString sIp;
    quint16 wPort = 0;
};

// A datagram's way in: the local address and port it reached, the sender's
// address and port, and the index of the binding in the server's list.
struct TTftpBinding {
    QString sIp;
    quint16 wPort = 0;
    QString sPeerIp;
    quint16 wPeerPort = 0;
    int iIndex = -1;
};

struct TTftpSvrParams {
    int iTimeoutMs = 1000;     // first retransmission time-out; a client's "timeout" option replaces it
    int iMaxTimeoutMs = 8000;  // the time-out doubles after each retransmission, up to this
    int iMaxRetries = 6;       // retransmissions of one packet (or window) before the transfer fails
    int iMaxBlkSize = cTftpMaxBlkSize;
    int iMaxWindowSize = 64;
    int iProgressIntervalMs = 200;  // at most one progress event per interval (and one at the end)
    int iMaxTransfers = 64;    // transfers at once; a request beyond gets a "busy" error
};

// Called on the server's threads, never on the caller's: keep them short and
// do not destroy or stop the server from inside them.
class ITftpSvrEvents {
public:
    virtual ~ITftpSvrEvents() = default;
    // Every datagram that reaches a listening binding (not the transfers' own ports).
    virtual void TftpUdpRead(const QByteArray &data, const TTftpBinding &binding) { Q_UNUSED(data); Q_UNUSED(binding); }
    // A read request. To serve it, set grantAccess and supply an open (or
    // openable) stream positioned where the transfer starts; the server owns
    // the stream from then on. fileName is the client's text, for show only.
    virtual void TftpReadFile(const TTftpPeer &peer, const QString &fileName, bool &grantAccess,
                              std::unique_ptr<QIODevice> &stream) = 0;
    // End of a granted transfer: success once the client acknowledged the last block.
    virtual void TftpTransferComplete(bool success, const TTftpPeer &peer) = 0;
    // Human-readable news: a transfer's start, retransmissions, refusals, errors.
    virtual void TftpStatus(const QString &text) = 0;
    // Payload bytes the client has acknowledged, of total (-1 when unknown).
    virtual void TftpProgress(const TTftpPeer &peer, qint64 sent, qint64 total)
    {
        Q_UNUSED(peer); Q_UNUSED(sent); Q_UNUSED(total);
    }
};

class TTftpTransfer;

class TTftpSvr {
public:
    explicit TTftpSvr(ITftpSvrEvents *events, const TTftpSvrParams &params = {});
    ~TTftpSvr();
    TTftpSvr(const TTftpSvr &) = delete;
    TTftpSvr &operator=(const TTftpSvr &) = delete;

    // Bindings may change only while inactive. Port 0 picks a free port at activation.
    void ClearBindings();
    int AddBinding(const QString &ip, quint16 port);
    int BindingCount() const;
    QString BindingIp(int index) const;
    // The bound port once active (the configured one otherwise).
    quint16 BindingPort(int index) const;

    // Activation binds every binding; when one fails nothing stays bound and
    // false is returned. Deactivation aborts the running transfers (each
    // reports a failed end) and waits for their threads.
    bool SetActive(bool active);
    bool Active() const { return FbActive; }
    int RunningTransfers();
    // The binding that failed the last activation, and why.
    TrUdpBindError LastBindError() const { return FBindError; }

private:
    struct TBindingSock {
        QString sIp;
        quint16 wPort = 0;
        int fd = -1;
    };
    struct TRunning {
        std::shared_ptr<TTftpTransfer> transfer;
        std::thread thread;
    };

    void ListenLoop();
    void HandleDatagram(int index, const QByteArray &data, quint32 peerIpNet, quint16 peerPort, quint32 localIpNet);
    void HandleReadRequest(int index, const TTftpRequest &req, quint32 peerIpNet, quint16 peerPort, quint32 localIpNet);
    void SendFrom(int fd, quint32 peerIpNet, quint16 peerPort, const QByteArray &pkt);
    bool PeerHasTransfer(quint32 peerIpNet, quint16 peerPort);
    void ReapFinished();
    void StopAll();
    void Status(const QString &text);

    ITftpSvrEvents *FEvents;
    TTftpSvrParams FParams;
    std::vector<TBindingSock> FBindings;
    bool FbActive = false;
    TrUdpBindError FBindError;
    int FWakeFd = -1;
    std::thread FListener;
    std::mutex FTransfersLock;
    std::vector<TRunning> FTransfers;
};
