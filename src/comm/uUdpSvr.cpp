#include "comm/uUdpSvr.h"

#include "i18n/uLanguageRes.h"
#include "platform/localaddrs.h"
#include "platform/portowner.h"
#include "platform/procpath.h"
#include "platform/udproute.h"
#include "platform/udpsock.h"
#include "support/uGlobals.h"
#include "support/uPublic.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QNetworkDatagram>
#include <QPointer>
#include <QUdpSocket>
#include <QVariant>

#if defined(Q_OS_LINUX)
#include <sys/socket.h>
#endif
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>

namespace {
const QString kComponentName = QStringLiteral("UdpSvr");
// Datagrams handled per wake-up of a socket: under a flood the rest waits in
// the kernel buffer while timers and windows get their turn.
constexpr int kMaxDatagramsPerRead = 256;

QString PeerText(const QHostAddress &a)
{
    // Sockets are IPv4; a mapped form would not match the registry's texts.
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : a.toString();
}

// The adapter that carries a local address: its index, name and subnet.
void FindAdapter(const QString &ip, int &ifIndex, QString &ifName, QString &subnet, quint32 &net, quint32 &maskOut)
{
    ifIndex = 0;
    ifName.clear();
    subnet.clear();
    net = maskOut = 0;
    const QHostAddress want(ip);
    const auto ifaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : ifaces) {
        for (const QNetworkAddressEntry &e : iface.addressEntries()) {
            if (e.ip() == want) {
                ifIndex = iface.index();
                ifName = iface.name();
                const int len = e.prefixLength();
                if (len >= 0 && len <= 32) {
                    const quint32 mask = len == 0 ? 0 : ~quint32(0) << (32 - len);
                    subnet = QStringLiteral("%1/%2").arg(QHostAddress(want.toIPv4Address() & mask).toString()).arg(len);
                    net = want.toIPv4Address() & mask;
                    maskOut = mask;
                }
                return;
            }
        }
    }
}

// What a refused send means for the user, after the system's own words.
QString RefusalHint(int err)
{
    switch (err) {
    case EPERM:
    case EACCES:
        return QStringLiteral(" (a firewall rule or a missing right refuses it)");
    case ENETUNREACH:
    case EHOSTUNREACH:
        return QStringLiteral(" (the adapter has no way to that address)");
    case ENETDOWN:
        return QStringLiteral(" (the adapter is down)");
    case EADDRNOTAVAIL:
        return QStringLiteral(" (the local address is gone)");
    default:
        return QString();
    }
}

QString RxLabel(const TrBinding &b)
{
    return QStringLiteral("%1:%2 <- %3:%4")
        .arg(b.sLocalIp, QString::number(b.wLocalPort), b.sPeerIp, QString::number(b.wPeerPort));
}
}

QByteArray UdpAsciiEncode(const QString &AsText)
{
    QByteArray out(AsText.size(), '\0');
    for (qsizetype i = 0; i < AsText.size(); ++i) {
        const char16_t c = AsText.at(i).unicode();
        out[i] = c < 0x80 ? char(c) : '?';
    }
    return out;
}

QString UdpAsciiDecode(const QByteArray &ABytes)
{
    QString out(ABytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < ABytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(ABytes.at(i));
        out[i] = QChar(c < 0x80 ? char16_t(c) : u'?');
    }
    return out;
}

TUdpSvr::TUdpSvr(QObject *AOwner)
    : QObject(AOwner)
    , LocalIpList([](QStringList &list) { return GetLocalIpList(list); })
    , UdpPortOwnerPid([](quint16 port, const QStringList &ips) { return GetUdpPortOwnerPidFor(port, ips); })
{
    setObjectName(kComponentName);
}

TUdpSvr::~TUdpSvr()
{
    Deactivate();
}

TRichEditCtrl *TUdpSvr::CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit)
{
    FLogCtrl = std::make_unique<TRichEditCtrl>(std::move(ARichEdit), kComponentName);
    FLogCtrl->HeadFilter = gDefHeadFilter;
    return FLogCtrl.get();
}

quint16 TUdpSvr::BindingPort(int i) const
{
    const TBindingItem &b = FBindings.at(static_cast<size_t>(i));
    return b.Sock ? b.Sock->localPort() : b.wPort;
}

int TUdpSvr::ReceiveBufferBytes(int i) const
{
    const TBindingItem &b = FBindings.at(static_cast<size_t>(i));
    return b.Sock ? b.Sock->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt() : 0;
}

bool TUdpSvr::F5Bindings(quint16 AiPort)
{
    QStringList ips;
    LocalIpList(ips);

    bool upToDate = static_cast<int>(FBindings.size()) == ips.size();
    for (size_t i = 0; upToDate && i < FBindings.size(); ++i)
        upToDate = FBindings[i].sIp == ips.at(static_cast<qsizetype>(i)) && FBindings[i].wPort == AiPort;
    if (upToDate && FbActive)
        return true;
    if (ips.isEmpty())
        return true;

    Deactivate();
    FBindings.clear();
    FsLastError.clear();

    LogLine(QStringLiteral("Local IP:\r\n%1\r\n").arg(ips.join(QStringLiteral("\r\n"))), ltHint, haUnknow, QString());
    // Whether or not anyone reads the log: a port held elsewhere is a refusal.
    // Only a holder that collides with these bindings counts (the any-address
    // or one of our addresses); a program on another local address does not.
    const qint64 pid = UdpPortOwnerPid(AiPort, ips);
    if (pid > 0) {
        // One arg() call: a path may contain "%1" and must come out as it is.
        FsLastError = QStringLiteral("%1\r\nPort: %2\r\nProcess ID: %3\r\nPath: %4")
                          .arg(GetResStr(u"resPortBeOccupied"), QString::number(AiPort), QString::number(pid),
                               GetProcessPathByPid(pid));
        LogLine(FsLastError, ltWarn, haUnknow, QString());
        return false;
    }

    for (const QString &ip : ips) {
        TBindingItem b;
        b.sIp = ip;
        b.wPort = AiPort;
        FindAdapter(ip, b.iIfIndex, b.sIfName, b.sSubnet, b.uNet, b.uMask);
        FBindings.push_back(b);
    }
    return Activate();
}

bool TUdpSvr::SetActive(bool AbActive)
{
    if (!AbActive) {
        Deactivate();
        return true;
    }
    if (FbActive)
        return true;
    if (FBindings.empty()) {
        FsLastError = QStringLiteral("no local address to bind");
        return false;
    }
    return Activate();
}

bool TUdpSvr::Activate()
{
    FsLastError.clear();
    for (size_t i = 0; i < FBindings.size(); ++i) {
        TBindingItem &b = FBindings[i];
        auto *sock = new QUdpSocket(this);
        // Exclusive: a second program on the same address and port would
        // split the replies with us.
        if (!sock->bind(QHostAddress(b.sIp), b.wPort, QAbstractSocket::DontShareAddress)) {
            FsLastError = QStringLiteral("Cannot bind %1:%2: %3").arg(b.sIp, QString::number(b.wPort), sock->errorString());
            delete sock;
            Deactivate();
            // A bind the system refuses is worth a line: without it the search
            // would just find nothing.
            LogLine(FsLastError, ltWarn, haUnknow, kComponentName);
            return false;
        }
        sock->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(iRecvBufferBytes));
        ReportBufferSize(sock);
        b.Sock = sock;
        const int index = static_cast<int>(i);
        connect(sock, &QUdpSocket::readyRead, this, [this, index] { ReadBinding(index); });
        connect(sock, &QAbstractSocket::errorOccurred, this, [this, sock](QAbstractSocket::SocketError) {
            // Sends bypass the socket object (their failures are logged by
            // the sender, with where they were going): this is a read error.
            LogLine(sock->errorString(), ltWarn, haUnknow, kComponentName);
        });
    }
    FbActive = true;
    return true;
}

void TUdpSvr::ReportBufferSize(QUdpSocket *sock)
{
    // Linux reports twice what it grants, and grants at most net.core.rmem_max
    // unless we may force it.
    int got = sock->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
#if defined(Q_OS_LINUX) && defined(SO_RCVBUFFORCE)
    if (got < iRecvBufferBytes) {
        const int want = iRecvBufferBytes;
        if (::setsockopt(static_cast<int>(sock->socketDescriptor()), SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof want) == 0)
            got = sock->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    }
#endif
    if (got < iRecvBufferBytes && !FbSmallBufferReported) {
        FbSmallBufferReported = true;
        LogLine(QStringLiteral("Receive buffer is %1 KiB of %2 KiB asked (net.core.rmem_max): "
                               "a burst of many replies may lose some")
                    .arg(got / 1024).arg(iRecvBufferBytes / 1024),
                ltHint, haUnknow, kComponentName);
    }
}

void TUdpSvr::Deactivate()
{
    for (TBindingItem &b : FBindings) {
        if (b.Sock) {
            b.Sock->disconnect(this);
            b.Sock->close();
            // Later: we may be inside one of its own signals.
            b.Sock->deleteLater();
            b.Sock = nullptr;
        }
    }
    FbActive = false;
}

void TUdpSvr::ReadBinding(int index)
{
    if (index < 0 || index >= BindingCount())
        return;
    QPointer<QUdpSocket> sock = FBindings[static_cast<size_t>(index)].Sock;
    // The handler may rebuild or close the bindings; stop as soon as this
    // socket is no longer the binding's.
    for (int n = 0; n < kMaxDatagramsPerRead && sock && index < BindingCount()
                    && FBindings[static_cast<size_t>(index)].Sock == sock && sock->hasPendingDatagrams();
         ++n) {
        const QNetworkDatagram dg = sock->receiveDatagram();
        if (!dg.isValid())
            break;
        TrBinding binding;
        binding.sLocalIp = FBindings[static_cast<size_t>(index)].sIp;
        binding.wLocalPort = sock->localPort();
        binding.sPeerIp = PeerText(dg.senderAddress());
        binding.wPeerPort = static_cast<uint16_t>(dg.senderPort());
        binding.iIndex = index;
        if (IsFirstHopTtl(dg.hopLimit()))
            FHeardDirect.insert(dg.senderAddress().toIPv4Address());

        const QByteArray data = dg.data();
        if (OnUDPData && OnUDPData(data, binding))
            continue;
        const QString text = UdpAsciiDecode(data);
        LogData(data, text.startsWith(QLatin1String("ERR")) ? ltRxErr : ltRxOk, RxLabel(binding));
        if (OnUDPRead)
            OnUDPRead(text, binding);
    }
}

void TUdpSvr::SearchDev(const QString &AsKey, quint16 AiPort)
{
    F5Bindings(AiPort);
    SendStrTo(sBroadcastAddr, AiPort, AsKey, -1);
}

void TUdpSvr::SendStrTo(const QString &AIP, quint16 APort, const QString &AsStr, int AiBindingIndex)
{
    SendBufTo(AIP, APort, UdpAsciiEncode(AsStr), AiBindingIndex);
}

void TUdpSvr::SendBufTo(const QString &AIP, quint16 APort, const QByteArray &ABuffer, int AiBindingIndex)
{
    if (AiBindingIndex >= 0 && AiBindingIndex < BindingCount()) {
        SendBufByBinding(AiBindingIndex, AIP, ABuffer, APort);
        return;
    }
    for (int i = 0; i < BindingCount(); ++i)
        SendBufByBinding(i, AIP, ABuffer, APort);
}

void TUdpSvr::SendBufByBinding(int index, const QString &AIP, const QByteArray &ABuffer, quint16 APort)
{
    const TBindingItem &b = FBindings[static_cast<size_t>(index)];
    const QString label = QStringLiteral("%1:%2 -> %3:%4")
                              .arg(b.sIp, QString::number(BindingPort(index)), AIP, QString::number(APort));
    if (!b.Sock) {
        LogLine(QStringLiteral("Not sent: the endpoint is not active"), ltWarn, haUnknow, label);
        return;
    }
    if (!SetUdpConnReset(b.Sock->socketDescriptor(), false))
        return;
    const QHostAddress to(AIP);
    if (to.protocol() != QAbstractSocket::IPv4Protocol) {
        LogLine(QStringLiteral("Not sent: \"%1\" is not an IPv4 address").arg(AIP), ltWarn, haUnknow, label);
        return;
    }
    // A module heard straight off the adapter's link (and any broadcast)
    // goes out onto that link, named by the adapter's index: the kernel then
    // takes it as a neighbour even when its address is outside the adapter's
    // subnet (a factory address) and no route leads there. Anything else
    // follows the routing table.
    TBindingItem &item = FBindings[static_cast<size_t>(index)];
    const quint32 dst = to.toIPv4Address();
    const sockaddr_in dest = MakeSockAddr(htonl(dst), APort);
    const int fd = static_cast<int>(item.Sock->socketDescriptor());
    const bool onLink = item.iIfIndex > 0 && (FHeardDirect.contains(dst) || AIP == sBroadcastAddr || dst == 0xFFFFFFFFu);
    ssize_t sent;
    if (onLink) {
        sent = SendUdpOnLink(fd, dest, ABuffer.constData(), static_cast<size_t>(ABuffer.size()), item.iIfIndex,
                             htonl(QHostAddress(item.sIp).toIPv4Address()));
    } else {
        const iovec iov{const_cast<char *>(ABuffer.constData()), static_cast<size_t>(ABuffer.size())};
        sent = SendUdpGathered(fd, dest, &iov, 1);
    }
    if (sent != ABuffer.size()) {
        const int err = sent < 0 ? errno : EMSGSIZE;
        const QString why = QString::fromLocal8Bit(std::strerror(err)) + RefusalHint(err);
        const QString key = AIP + QLatin1Char(':') + QString::number(APort) + QLatin1Char('|') + why;
        if (item.sLastRefusal != key) {
            item.sLastRefusal = key;
            LogLine(QStringLiteral("Not sent: %5, to %1:%2 through %3 (%4); told once until a send there succeeds")
                        .arg(AIP, QString::number(APort), item.sIfName.isEmpty() ? QStringLiteral("no known adapter") : item.sIfName,
                             item.sIp, why),
                    ltWarn, haUnknow, label);
        }
        return;
    }
    item.sLastRefusal.clear();
    LogData(ABuffer, ltTx, label);
}

void TUdpSvr::LogRxLine(const QString &AsMsg, const QByteArray &AData, const TrBinding &ABinding)
{
    const QString label = RxLabel(ABinding);
    LogLine(AsMsg, ltRxOk, haAsc, label);
    if (gbDebug)
        LogLine(BytesToHexStr(AData, QStringLiteral(" ")), ltRxOk, haHex, label);
}

bool TUdpSvr::SendSearchTo(quint32 AuAddr, quint16 APort, const QByteArray &ABuffer)
{
    const sockaddr_in dest = MakeSockAddr(htonl(AuAddr), APort);
    const auto data = ABuffer.constData();
    const auto len = static_cast<size_t>(ABuffer.size());
    bool sent = false;
    for (const TBindingItem &b : FBindings)
        if (b.Sock && b.uMask != 0 && (AuAddr & b.uMask) == b.uNet && b.iIfIndex > 0)
            sent = SendUdpOnLink(static_cast<int>(b.Sock->socketDescriptor()), dest, data, len, b.iIfIndex,
                                 htonl(QHostAddress(b.sIp).toIPv4Address())) >= 0 || sent;
    if (sent)
        return true;
    if (const quint32 src = ntohl(RouteSourceFor(htonl(AuAddr)))) {
        const iovec iov{const_cast<char *>(data), len};
        for (const TBindingItem &b : FBindings)
            if (b.Sock && QHostAddress(b.sIp).toIPv4Address() == src)
                return SendUdpGathered(static_cast<int>(b.Sock->socketDescriptor()), dest, &iov, 1) >= 0;
        // A route whose source is none of ours (addresses of 127.0.0.0/8 not
        // listed on lo, a route with its own source): let it carry each copy.
        for (const TBindingItem &b : FBindings)
            if (b.Sock)
                sent = SendUdpGathered(static_cast<int>(b.Sock->socketDescriptor()), dest, &iov, 1) >= 0 || sent;
        return sent;
    }
    // No route: a factory address on one of our links.
    for (const TBindingItem &b : FBindings)
        if (b.Sock && b.iIfIndex > 0 && !QHostAddress(b.sIp).isLoopback())
            sent = SendUdpOnLink(static_cast<int>(b.Sock->socketDescriptor()), dest, data, len, b.iIfIndex,
                                 htonl(QHostAddress(b.sIp).toIPv4Address())) >= 0 || sent;
    return sent;
}

void TUdpSvr::LogNote(const QString &AsMsg, bool AbWarn)
{
    LogLine(AsMsg, AbWarn ? ltWarn : ltHint, haUnknow, kComponentName);
}

QString TUdpSvr::OutsideNote(int AiIndex, const QString &AsPeerIp) const
{
    const QHostAddress peer(AsPeerIp);
    if (peer.protocol() != QAbstractSocket::IPv4Protocol || peer.isLoopback())
        return QString();
    // Every adapter counts, not only the bound ones: a module in the subnet
    // of another adapter is routed there and needs no note.
    const auto ifaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : ifaces)
        for (const QNetworkAddressEntry &e : iface.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && e.prefixLength() > 0
                && peer.isInSubnet(e.ip(), e.prefixLength()))
                return QString();
    if (AiIndex < 0 || AiIndex >= BindingCount() || BindingSubnet(AiIndex).isEmpty())
        return QStringLiteral("outside every local subnet, reached on the link");
    const TBindingItem &b = FBindings[static_cast<size_t>(AiIndex)];
    return QStringLiteral("outside %1 of %2, reached on the link").arg(b.sSubnet, b.sIfName);
}

void TUdpSvr::LogPeerWarning(const QString &AsMsg, const TrBinding &ABinding)
{
    LogLine(AsMsg, ltWarn, haUnknow, RxLabel(ABinding));
}

void TUdpSvr::LogData(const QByteArray &AData, TeLineType AKind, const QString &AsLabel)
{
    if (!FLogCtrl)
        return;
    LogLine(UdpAsciiDecode(AData), AKind, haAsc, AsLabel);
    if (gbDebug)
        LogLine(BytesToHexStr(AData, QStringLiteral(" ")), AKind, haHex, AsLabel);
}

void TUdpSvr::LogLine(const QString &AsMsg, TeLineType AKind, THexAscType AForm, const QString &AsLabel)
{
    if (!FLogCtrl)
        return;
    FLogCtrl->AddLine(AsMsg, AKind, AsLabel, AKind >= ltHint ? haUnknow : AForm, QString());
}
