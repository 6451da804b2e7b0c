#pragma once
// The program's UDP endpoint: one socket bound to every local IPv4 address, all
// on the search port. It broadcasts from each of them, sends through one
// binding or all, logs every datagram in and out, and hands each received
// datagram with the binding it came in on to OnUDPRead.
//
// Sockets live on the thread that owns the endpoint (the main thread) and are
// read there: a datagram reaches OnUDPRead on that thread, one at a time. The
// receive buffers are enlarged so that a burst of a thousand search replies
// waits in the kernel instead of being dropped while the handler works; under
// a flood the kernel drops what does not fit, so our memory stays bounded.

#include "comm/uDevice.h"
#include "support/uRichEditCtrl.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QUdpSocket;

// Text <-> wire: 7-bit ASCII; a character the encoding cannot carry becomes "?".
QByteArray UdpAsciiEncode(const QString &AsText);
QString UdpAsciiDecode(const QByteArray &ABytes);

class TUdpSvr : public QObject {
    Q_OBJECT
public:
    // The receive buffer asked for per socket.
    static constexpr int kRecvBufferBytes = 4 * 1024 * 1024;
    static inline const QString kLimitedBroadcast = QStringLiteral("255.255.255.255");

    explicit TUdpSvr(QObject *AOwner = nullptr);
    ~TUdpSvr() override;

    // Replaces the log writer with a new one over ARichEdit.
    TRichEditCtrl *CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit);
    TRichEditCtrl *LogCtrl() const { return FLogCtrl.get(); }

    // Makes the bindings match the host's IPv4 addresses on port AiPort and
    // activates them. False when another process holds the port (logged with
    // its id and path) or a bind fails; the endpoint is inactive then.
    bool F5Bindings(quint16 AiPort);
    // F5Bindings, then AsKey to the broadcast address from every binding.
    void SearchDev(const QString &AsKey, quint16 AiPort);
    void SendStrTo(const QString &AIP, quint16 APort, const QString &AsStr, int AiBindingIndex);
    // Through binding AiBindingIndex when it exists, else through every binding.
    void SendBufTo(const QString &AIP, quint16 APort, const QByteArray &ABuffer, int AiBindingIndex);
    // One search datagram to one address of a block (host byte order), not
    // logged line by line: through the binding whose subnet holds it; else
    // along the route the system has for it; else onto every adapter's link
    // (a factory address). False when no binding could send it.
    bool SendSearchTo(quint32 AuAddr, quint16 APort, const QByteArray &ABuffer);
    // Logs a line of the transceiver's own (a search summary).
    void LogNote(const QString &AsMsg, bool AbWarn);

    bool Active() const { return FbActive; }
    // Opens (binds) or closes the sockets of the current bindings. Activating
    // with no bindings is refused. True when the endpoint is in the asked state.
    bool SetActive(bool AbActive);

    int BindingCount() const { return static_cast<int>(FBindings.size()); }
    QString BindingIp(int i) const { return FBindings.at(static_cast<size_t>(i)).sIp; }
    // The adapter binding i sits on (its name and index; empty and 0 when the
    // address is on no interface this host lists).
    QString BindingIfName(int i) const { return FBindings.at(static_cast<size_t>(i)).sIfName; }
    int BindingIfIndex(int i) const { return FBindings.at(static_cast<size_t>(i)).iIfIndex; }
    // "10.70.1.0/24": the subnet of binding i's address (empty when unknown).
    QString BindingSubnet(int i) const { return FBindings.at(static_cast<size_t>(i)).sSubnet; }
    // Empty when AsPeerIp lies in the subnet of some local adapter; otherwise
    // "outside 10.70.1.0/24 of eth0, reached on the link", naming binding
    // AiIndex's subnet and adapter (the one that heard the module).
    QString OutsideNote(int AiIndex, const QString &AsPeerIp) const;
    quint16 BindingPort(int i) const;
    // The receive buffer the kernel granted binding i (0 when not open).
    int ReceiveBufferBytes(int i) const;

    // Received datagram: its bytes as text and where it came in.
    std::function<void(const QString &AsText, const TrBinding &ABinding)> OnUDPRead;
    // Asked first with the datagram's raw bytes: true when it was taken (and
    // logged with LogRxLine) as something other than text; it then goes
    // neither to the log as text nor to OnUDPRead.
    std::function<bool(const QByteArray &AData, const TrBinding &ABinding)> OnUDPData;
    // A received datagram's log line under its usual label, with the bytes as
    // hex after it when the debug switch is on.
    void LogRxLine(const QString &AsMsg, const QByteArray &AData, const TrBinding &ABinding);
    // A warning of the transceiver's own about a binding's peer, under that
    // binding's label.
    void LogPeerWarning(const QString &AsMsg, const TrBinding &ABinding);

    // Why the last F5Bindings or SetActive failed; empty after success.
    const QString &sLastError() const { return FsLastError; }

    // What the host offers; tests and the command-line front end narrow these.
    std::function<int(QStringList &list)> LocalIpList;      // GetLocalIpList
    std::function<qint64(quint16 port, const QStringList &ips)> UdpPortOwnerPid; // GetUdpPortOwnerPidFor
    QString sBroadcastAddr = kLimitedBroadcast;
    int iRecvBufferBytes = kRecvBufferBytes;

private:
    struct TBindingItem {
        QString sIp;
        quint16 wPort = 0;
        QUdpSocket *Sock = nullptr;
        int iIfIndex = 0;
        QString sIfName;
        QString sSubnet;
        quint32 uNet = 0, uMask = 0; // the subnet in host byte order; mask 0: unknown
        // The last refused send's destination and reason: a module that
        // cannot be reached is explained once, not at every resend.
        QString sLastRefusal;
    };

    bool Activate();
    void Deactivate();
    void ReportBufferSize(QUdpSocket *sock);
    void ReadBinding(int index);
    void SendBufByBinding(int index, const QString &AIP, const QByteArray &ABuffer, quint16 APort);
    void LogLine(const QString &AsMsg, TeLineType AKind, THexAscType AForm, const QString &AsLabel);
    void LogData(const QByteArray &AData, TeLineType AKind, const QString &AsLabel);

    std::vector<TBindingItem> FBindings;
    // Peers whose datagrams came straight off a link (no router between):
    // sends to them go onto that link even without a route.
    QSet<quint32> FHeardDirect;
    bool FbActive = false;
    bool FbSmallBufferReported = false;
    std::unique_ptr<TRichEditCtrl> FLogCtrl;
    QString FsLastError;
};
