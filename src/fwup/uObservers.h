#pragma once
// The upgrade server and its observers as they see each other.
//
// The server (TFwUpSvr) owns the UDP endpoints on ports 9, 67 and 69 and takes
// no decision about a module; each upgrade in progress (TDevFwUp) registers as
// an observer and decides whether a BOOTP or TFTP request is its module's.
// The server calls the observers on its receiving threads.

#include "fwup/bootp.h"
#include "fwup/uTftpSvr.h"

#include <QIODevice>
#include <QString>
#include <memory>

class ILogSink;
class TRichEditCtrl;

// A datagram's way in: the local address and port it reached, the sender's
// address and port, and the index of the binding (the local address) in the
// server's list.
using TFwUpBinding = TTftpBinding;
// The TFTP peer: its address as text and its UDP port.
using TPeerInfo = TTftpPeer;

class IObserver_FwUp {
public:
    virtual ~IObserver_FwUp() = default;
    // A well-formed BOOTP request (300 bytes, op 1, Ethernet, no hops, no flags).
    virtual void HandleBootpPkt(const TBootpPacket &ABootpPkt, const TFwUpBinding &ABinding) = 0;
    virtual void HandleTftpTransferComplete(bool Success, const TPeerInfo &PeerInfo) = 0;
    // A TFTP read request: set GrantAccess and supply AStream to serve it.
    virtual void HandleReadFile(const TPeerInfo &PeerInfo, bool &GrantAccess, std::unique_ptr<QIODevice> &AStream) = 0;
    // Never called by the server; kept for observers that want the raw datagrams.
    virtual void HandleTftpUdpRead(const QByteArray &AData, const TFwUpBinding &ABinding)
    {
        Q_UNUSED(AData); Q_UNUSED(ABinding);
    }
    // Payload bytes of a transfer the peer has acknowledged, of the total (-1 unknown).
    virtual void HandleTftpProgress(const TPeerInfo &PeerInfo, qint64 iSent, qint64 iTotal)
    {
        Q_UNUSED(PeerInfo); Q_UNUSED(iSent); Q_UNUSED(iTotal);
    }
    virtual QString GetDevIp() const = 0;
    virtual bool GetbEnable() const = 0;
    virtual void SetbEnable(bool Value) = 0;
};

class ISubject_FwUp {
public:
    virtual ~ISubject_FwUp() = default;
    virtual void RegisterObserver(const std::shared_ptr<IObserver_FwUp> &AIObserver) = 0;
    virtual void UnregisterObserver(const std::shared_ptr<IObserver_FwUp> &AIObserver) = 0;
    virtual bool ObserverDevIpExists(const QString &AsIp) = 0;
    virtual void NotifyBootpPkt(const TBootpPacket &ABootpPkt, const TFwUpBinding &ABinding) = 0;
    virtual void NotifyReadFile(const TPeerInfo &PeerInfo, bool &GrantAccess, std::unique_ptr<QIODevice> &AStream) = 0;
    virtual void NotifyTftpTransferComplete(bool Success, const TPeerInfo &PeerInfo) = 0;
    // Sends the upgrade-mode command; nothing for a MAC that is not 12 hex digits.
    virtual void TurnToUpMode(const QString &AsMac, const QString &AsDevIp, int AiBindingIndex) = 0;
    // Broadcasts the first AiLen bytes of APBuf to the BOOTP client port from the
    // binding, or from every binding when the index is outside the list.
    virtual void RespondBootp(const unsigned char *APBuf, int AiLen, int AiBindingIndex) = 0;
    virtual bool GetbServerActive() const = 0;
    virtual void StopServer() = 0;
    virtual bool StartServer() = 0;
    // Why the last StartServer failed: the port, the system's reason and the
    // fix, for the user; empty after a start that succeeded.
    virtual QString LastStartError() const { return {}; }
    virtual std::shared_ptr<TRichEditCtrl> CreatLogCtrl(const std::shared_ptr<ILogSink> &ARichEdit) = 0;
};
