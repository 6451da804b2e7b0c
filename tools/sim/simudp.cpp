/*
 * Runs the UDP side of the simulator: Start binds, for each module added so far, a socket at its
 * own address (plus an optional reply socket), and the broadcast ear. Every readyRead funnels into
 * Deliver, which applies the mute and drop rules, asks the module's Handle for answer pieces and
 * passes them to SendPieces, at once or after iDelayMs. Each endpoint keeps its last peer and
 * interface index, which SendFromModule reuses. After an AT+Z, TakeWann can move an endpoint to
 * the static address its WANN values name.
 */
#include "simudp.h"

#include "simlog.h"

#include "platform/udproute.h"
#include "platform/udpsock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>

#include <QNetworkInterface>
#include <QProcess>
#include <QTimer>
#include <QVariant>
#include <QUdpSocket>

namespace {
// Lets each module socket and the ear share the search port, and lets another process bind that
// port on another address of the host.
constexpr QAbstractSocket::BindMode cBindMode = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
// Every module answers one broadcast at once; a larger send buffer keeps a
// slow reader from making us drop our own answers.
constexpr int cSendBufferBytes = 256 * 1024;

QString Peer(const QHostAddress &a, quint16 port)
{
    return QStringLiteral("%1:%2").arg(a.toString()).arg(port);
}
}

// FRandom is seeded from uSeed, so the same seed repeats the same drop decisions.
TSimUdpFront::TSimUdpFront(const TSimUdpOptions &options, QObject *parent)
    : QObject(parent), FOptions(options), FRandom(options.uSeed)
{
}

TSimUdpFront::~TSimUdpFront() = default;

void TSimUdpFront::AddModule(std::unique_ptr<TSimModule> module)
{
    TEndpoint ep;
    ep.addr = QHostAddress(module->Identity().sIp);
    ep.module = std::move(module);
    FEndpoints.push_back(std::move(ep));
}

// Deleting a null pointer does nothing, so Stop also undoes a partly finished Start, which is how
// Start leaves nothing bound after a failed bind.
void TSimUdpFront::Stop()
{
    for (TEndpoint &ep : FEndpoints) {
        delete ep.sock;
        delete ep.replySock;
        ep.sock = ep.replySock = nullptr;
    }
    delete FEar;
    FEar = nullptr;
}

bool TSimUdpFront::Start(QString *error)
{
    for (size_t i = 0; i < FEndpoints.size(); ++i) {
        TEndpoint &ep = FEndpoints[i];
        ep.sock = new QUdpSocket(this);
        if (!ep.sock->bind(ep.addr, FOptions.wPort, cBindMode)) {
            *error = QStringLiteral("cannot bind %1: %2").arg(Peer(ep.addr, FOptions.wPort), ep.sock->errorString());
            Stop();
            return false;
        }
        ep.sock->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, QVariant(cSendBufferBytes));
        // The lambda captures the index and reads FEndpoints[i].sock when the signal fires, so it
        // still finds the right endpoint if the vector's storage moves, and it finds the socket
        // TakeWann puts in place of this one.
        connect(ep.sock, &QUdpSocket::readyRead, this, [this, i] { ReadModuleSocket(i, FEndpoints[i].sock); });
        // iReplyPort 0 binds an ephemeral port, so answers come from a port other than the search
        // port.
        if (FOptions.iReplyPort >= 0) {
            ep.replySock = new QUdpSocket(this);
            if (!ep.replySock->bind(ep.addr, quint16(FOptions.iReplyPort), cBindMode)) {
                *error = QStringLiteral("cannot bind %1: %2").arg(Peer(ep.addr, quint16(FOptions.iReplyPort)),
                                                                   ep.replySock->errorString());
                Stop();
                return false;
            }
            // A tool answers to where the reply came from: listen there too.
            connect(ep.replySock, &QUdpSocket::readyRead, this, [this, i] { ReadModuleSocket(i, FEndpoints[i].replySock); });
        }
    }
    if (FOptions.bBroadcastEar) {
        // The ear sits on the limited broadcast address rather than the
        // any-address: it hears the tool's broadcasts without holding the port
        // on every address, so a configurator on another address of this host
        // (127.0.0.1 beside modules on 127.0.0.2...) can bind the same port.
        FEar = new QUdpSocket(this);
        if (!FEar->bind(QHostAddress(QHostAddress::Broadcast), FOptions.wPort, cBindMode)) {
            *error = QStringLiteral("cannot bind %1 for broadcasts: %2")
                         .arg(Peer(QHostAddress(QHostAddress::Broadcast), FOptions.wPort), FEar->errorString());
            Stop();
            return false;
        }
        connect(FEar, &QUdpSocket::readyRead, this, &TSimUdpFront::ReadEar);
        FBroadcastAddrs = {QHostAddress(QHostAddress::Broadcast).toIPv4Address()};
        const auto ifaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface &iface : ifaces) {
            for (const QNetworkAddressEntry &e : iface.addressEntries()) {
                if (!e.broadcast().isNull())
                    FBroadcastAddrs.insert(e.broadcast().toIPv4Address());
            }
        }
    }
    return true;
}

void TSimUdpFront::ReadModuleSocket(size_t index, QUdpSocket *sock)
{
    // Tolerates a null socket, which the lambdas can pass once Stop has cleared it.
    while (sock && sock->hasPendingDatagrams()) {
        const QNetworkDatagram dg = sock->receiveDatagram();
        if (!dg.isValid())
            break;
        // Passes the port this socket is bound to, so the log shows whether the search port or the
        // reply port heard the datagram.
        Deliver(index, dg, sock->localPort());
    }
}

void TSimUdpFront::ReadEar()
{
    while (FEar->hasPendingDatagrams()) {
        const QNetworkDatagram dg = FEar->receiveDatagram();
        if (!dg.isValid())
            break;
        const QHostAddress dst = dg.destinationAddress();
        // Without the destination we cannot tell; take it for a broadcast.
        const bool broadcast = dst.isNull() || FBroadcastAddrs.contains(dst.toIPv4Address());
        if (!broadcast) {
            SimLog(QStringLiteral("ear: %1 -> %2: not a broadcast and not for a module, ignored")
                       .arg(Peer(dg.senderAddress(), quint16(dg.senderPort())), dst.toString()));
            continue;
        }
        // Every module gets the same broadcast, logged as arriving on the search port.
        for (size_t i = 0; i < FEndpoints.size(); ++i)
            Deliver(i, dg, FOptions.wPort);
    }
}

void TSimUdpFront::Deliver(size_t index, const QNetworkDatagram &dg, quint16 localPort)
{
    TEndpoint &ep = FEndpoints[index];
    // Rebuilding from toIPv4Address gives a plain IPv4 address even when the sender arrives
    // IPv4-mapped, so later comparisons with lastPeer match.
    const QHostAddress from(dg.senderAddress().toIPv4Address());
    const quint16 fromPort = quint16(dg.senderPort());
    const QString label = QStringLiteral("%1 <- %2").arg(Peer(ep.addr, localPort), Peer(from, fromPort));
    const QByteArray data = dg.data();
    ep.lastPeer = from;
    ep.lastPeerPort = fromPort;
    // The interface index is only kept with bOnLink; 0 selects the normal routed send in
    // SendPieces.
    const int ifIndex = FOptions.bOnLink ? int(dg.interfaceIndex()) : 0;
    ep.lastIfIndex = ifIndex;
    // Case-insensitive match on the first two bytes, so "at+ver" and a bare "AT" both count as AT
    // commands.
    const bool isAt = data.size() >= 2 && (data[0] == 'A' || data[0] == 'a') && (data[1] == 'T' || data[1] == 't');
    // The counter only advances when muting is enabled; with iMuteAfter 2 the third AT command and
    // all later ones get no answer, while searches are still answered.
    if (isAt && FOptions.iMuteAfter >= 0 && ++ep.atCount > FOptions.iMuteAfter) {
        SimLog(QStringLiteral("%1 muted: %2").arg(label, SimEscape(data)));
        return;
    }
    // With dDropShare 0.1 and dDropAtShare 0.5, AT commands are dropped half the time and searches
    // a tenth of the time.
    const double dropShare = isAt ? qMax(FOptions.dDropShare, FOptions.dDropAtShare) : FOptions.dDropShare;
    if (dropShare > 0 && FRandom.generateDouble() < dropShare) {
        SimLog(QStringLiteral("%1 dropped: %2").arg(label, SimEscape(data)));
        return;
    }
    SimLog(QStringLiteral("%1 %2").arg(label, data.isEmpty() ? QStringLiteral("(empty datagram)") : SimEscape(data)));
    const QList<QByteArray> pieces = ep.module->Handle(data);
    // Handle runs first, so a WANN value sent earlier is already stored. The move is scheduled 50
    // ms after the answer delay so the answer still leaves from the old address. It uses the
    // datagram's interface even without bOnLink.
    const bool restart = FOptions.bTakeWann && data.trimmed().toUpper() == "AT+Z";
    if (restart)
        QTimer::singleShot(FOptions.iDelayMs + 50, this, [this, index, ifIndex = int(dg.interfaceIndex())] { TakeWann(index, ifIndex); });
    if (pieces.isEmpty())
        return;
    if (FOptions.iDelayMs > 0) {
        QTimer::singleShot(FOptions.iDelayMs, this, [this, index, pieces, from, fromPort, ifIndex] {
            SendPieces(index, pieces, from, fromPort, ifIndex);
        });
    } else {
        SendPieces(index, pieces, from, fromPort, ifIndex);
    }
}

void TSimUdpFront::SendPieces(size_t index, const QList<QByteArray> &pieces, const QHostAddress &to, quint16 toPort, int ifIndex)
{
    TEndpoint &ep = FEndpoints[index];
    // Answers leave from the reply socket when there is one, otherwise from the search socket.
    QUdpSocket *out = ep.replySock ? ep.replySock : ep.sock;
    if (!out)
        return;
    for (const QByteArray &piece : pieces) {
        const QString label = QStringLiteral("%1 -> %2").arg(Peer(ep.addr, out->localPort()), Peer(to, toPort));
        // Embedded stacks answer on the wire they heard, route or no route:
        // naming the interface makes the kernel take the sender as on-link.
        bool sentOk;
        QString why;
        if (ifIndex > 0) {
            const sockaddr_in dest = MakeSockAddr(htonl(to.toIPv4Address()), toPort);
            // Passes the raw descriptor, the destination and the module's own address in network
            // byte order; success means the whole piece was written.
            sentOk = SendUdpOnLink(int(out->socketDescriptor()), dest, piece.constData(), size_t(piece.size()), ifIndex,
                                   htonl(ep.addr.toIPv4Address())) == piece.size();
            if (!sentOk)
                why = QString::fromLocal8Bit(std::strerror(errno));
        } else {
            sentOk = out->writeDatagram(piece, to, toPort) == piece.size();
            if (!sentOk)
                why = out->errorString();
        }
        if (!sentOk)
            SimLog(QStringLiteral("%1 send failed (%2): %3").arg(label, why, SimEscape(piece)));
        else
            SimLog(QStringLiteral("%1 %2").arg(label, SimEscape(piece)));
    }
}

void TSimUdpFront::TakeWann(size_t index, int ifIndex)
{
    TEndpoint &ep = FEndpoints[index];
    const QStringList f = ep.module->Value(QStringLiteral("WANN")).split(QLatin1Char(','));
    if (f.size() < 3 || f[0].trimmed().toUpper() != QLatin1String("STATIC"))
        return;
    const QHostAddress ip(f[1].trimmed());
    const QHostAddress mask(f[2].trimmed());
    const QString ifName = QNetworkInterface::interfaceNameFromIndex(ifIndex);
    if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip == ep.addr || ifName.isEmpty())
        return;
    const int prefix = QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/") + mask.toString()).second;
    const QString cidr = QStringLiteral("%1/%2").arg(ip.toString()).arg(prefix < 0 ? 24 : prefix);
    // Taken like a restart: the old address stays (another module may hold
    // it); the module answers only at the new one.
    const int rc = QProcess::execute(QStringLiteral("ip"), {"addr", "add", cidr, "dev", ifName});
    auto *sock = new QUdpSocket(this);
    if (!sock->bind(ip, FOptions.wPort, cBindMode)) {
        SimLog(QStringLiteral("%1: cannot take %2 on %3 (ip addr add: %4): %5").arg(ep.addr.toString(), cidr, ifName).arg(rc).arg(sock->errorString()));
        delete sock;
        return;
    }
    SimLog(QStringLiteral("%1 restarted at %2 on %3").arg(ep.addr.toString(), cidr, ifName));
    delete ep.sock;
    ep.sock = sock;
    ep.addr = ip;
    ep.module->SetIp(ip.toString());
    // The old connection went away with the deleted socket, so the new one needs its own.
    connect(sock, &QUdpSocket::readyRead, this, [this, index] { ReadModuleSocket(index, FEndpoints[index].sock); });
}

bool TSimUdpFront::LastPeer(int i, QHostAddress *addr, quint16 *port) const
{
    // at() throws for an index outside the modules.
    const TEndpoint &ep = FEndpoints.at(static_cast<size_t>(i));
    if (ep.lastPeer.isNull())
        return false;
    *addr = ep.lastPeer;
    *port = ep.lastPeerPort;
    return true;
}

void TSimUdpFront::SendFromModule(int i, const QByteArray &data, const QHostAddress &to, quint16 toPort)
{
    const TEndpoint &ep = FEndpoints.at(static_cast<size_t>(i));
    // The interface index is reused only when sending to the last peer, since that is the only
    // address known to be reachable through that interface.
    SendPieces(static_cast<size_t>(i), {data}, to, toPort, to == ep.lastPeer ? ep.lastIfIndex : 0);
}
