#pragma once
// The upgrade server: the network side of a firmware upgrade, shared by every
// upgrade in progress. It owns three endpoints on every local IPv4 address:
//   port 9   sends the upgrade-mode command to a module,
//   port 67  receives the module's BOOTP request and broadcasts our reply,
//   port 69  our TFTP server, which hands the image to the module.
// It forwards every well-formed BOOTP request and every TFTP event to the
// enabled observers, performs the sends they ask for, and logs every datagram
// and event. Observers are called on the endpoints' threads.

#include "fwup/uFwUpUdp.h"
#include "fwup/uObservers.h"
#include "fwup/uTftpSvr.h"
#include "support/uRichEditCtrl.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct TFwUpSvrParams {
    quint16 wCmdPort = 9;          // our port for the upgrade-mode command
    quint16 wModuleCmdPort = 9;    // the module's port for it
    quint16 wBootpPort = 67;
    quint16 wBootpClientPort = 68; // where replies go
    quint16 wTftpPort = 69;
    QString sBroadcastIp = QStringLiteral("255.255.255.255");
    TTftpSvrParams tftp;
    // The host's IPv4 addresses (GetLocalIpList unless replaced).
    std::function<QStringList()> fnLocalIps;
    // Process id of a socket that keeps us from binding the port on these local
    // addresses (on any address when the list is empty); 0 or -1 when none.
    // The port-owner helpers unless replaced.
    std::function<qint64(quint16, const QStringList &)> fnPortOwner;
};

class TFwUpSvr : public ISubject_FwUp, private ITftpSvrEvents {
public:
    explicit TFwUpSvr(const TFwUpSvrParams &params = {});
    ~TFwUpSvr() override;

    void RegisterObserver(const std::shared_ptr<IObserver_FwUp> &AIObserver) override;
    void UnregisterObserver(const std::shared_ptr<IObserver_FwUp> &AIObserver) override;
    bool ObserverDevIpExists(const QString &AsIp) override;
    void NotifyBootpPkt(const TBootpPacket &ABootpPkt, const TFwUpBinding &ABinding) override;
    void NotifyReadFile(const TPeerInfo &PeerInfo, bool &GrantAccess, std::unique_ptr<QIODevice> &AStream) override;
    void NotifyTftpTransferComplete(bool Success, const TPeerInfo &PeerInfo) override;
    void TurnToUpMode(const QString &AsMac, const QString &AsDevIp, int AiBindingIndex) override;
    void RespondBootp(const unsigned char *APBuf, int AiLen, int AiBindingIndex) override;
    bool GetbServerActive() const override;
    void StopServer() override;
    bool StartServer() override;
    QString LastStartError() const override;
    std::shared_ptr<TRichEditCtrl> CreatLogCtrl(const std::shared_ptr<ILogSink> &ARichEdit) override;

    // Rebuilds the bindings when the host's addresses changed; true when they did.
    bool IsIpChanged();
    bool IsPortFree(int AiPort);
    void DoLog(const QString &AsMsg, TeLineType ALineType, const QString &AsWhois, THexAscType AHat);

    QStringList IpList() const;
    int ObserverCount() const;
    // The bound ports (tests bind port 0 and ask).
    quint16 BootpPort() const { return IdUDPServer67.Port(); }
    quint16 TftpPort(int index) const { return IdTrivialFTPServer69.BindingPort(index); }
    quint16 CmdPort(int index) const { return IdUDPServer9.BindingPort(index); }

private:
    void IdUDPServer67UDPRead(const QByteArray &AData, const TFwUpBinding &ABinding);
    // TFTP events.
    void TftpUdpRead(const QByteArray &data, const TTftpBinding &binding) override;
    void TftpReadFile(const TTftpPeer &peer, const QString &fileName, bool &grant,
                      std::unique_ptr<QIODevice> &stream) override;
    void TftpTransferComplete(bool success, const TTftpPeer &peer) override;
    void TftpStatus(const QString &text) override;
    void TftpProgress(const TTftpPeer &peer, qint64 sent, qint64 total) override;

    QString PortRole(quint16 AiPort) const;
    void SetStartError(quint16 AiPort, const TrUdpBindError &AError, qint64 AiOwnerPid, const QString &AsOwnerPath);

    bool BindingSendBufTo(int AiBindingIndex, const QString &AIP, quint16 APort, const QByteArray &ABuffer);
    bool BindingBroadcast(int AiBindingIndex, quint16 APort, const QByteArray &ABuffer);
    void LogDatagram(const QByteArray &AData, const TFwUpBinding &ABinding);
    std::vector<std::shared_ptr<IObserver_FwUp>> EnabledObservers();

    TFwUpSvrParams FParams;
    TUdpSendEndpoint IdUDPServer9;
    TUdpBootpEndpoint IdUDPServer67;
    TTftpSvr IdTrivialFTPServer69;
    mutable std::mutex FLogLock;
    std::shared_ptr<TRichEditCtrl> FLogCtrl;
    QStringList FIpLst;
    QString FsLastStartError;
    mutable std::mutex FObserversLock;
    std::vector<std::shared_ptr<IObserver_FwUp>> FObservers;
};
