/*
 * Simulates each module's boot loader as a small state machine driven by UDP sockets and one
 * single-shot timer. A matching upgrade command read on the command socket starts BOOTP. A
 * matching BOOTP reply moves the module to the leased address and starts a TFTP download. The last
 * DATA block leads to a dally period whose end reports success. FState (idle, BOOTP, TFTP, dally)
 * decides what each incoming datagram and each timer expiry means, and Finish always returns the
 * module to its own address and to idle. SimBootAddOptions registers the options, and SimBootStart
 * turns them into one loader per module.
 */
#include "bootloader.h"

#include "simlog.h"
#include "simudp.h"

#include <QCommandLineParser>

#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QUdpSocket>
#include <QtEndian>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The fixed BOOTP message length, both for the request built here and for a reply to be accepted.
constexpr int cBootpSize = 300;
// TFTP opcodes from the TFTP standard and its option extension: read request, DATA, ACK, ERROR and
// option acknowledgement.
constexpr quint16 cOpRrq = 1, cOpData = 3, cOpAck = 4, cOpError = 5, cOpOack = 6;

// Big-endian (network order) 16-bit field, as TFTP headers need: 0x0104 becomes the bytes 01 04.
QByteArray U16(quint16 v)
{
    QByteArray b(2, '\0');
    b[0] = char(v >> 8);
    b[1] = char(v & 0xFF);
    return b;
}

// Reads a big-endian 16-bit field at byte offset at; callers make sure at + 1 lies inside d.
quint16 GetU16(const QByteArray &d, int at)
{
    return quint16((quint8(d[at]) << 8) | quint8(d[at + 1]));
}

// A TFTP ACK datagram is four bytes: opcode 4, then the acknowledged block number.
QByteArray Ack(quint16 block)
{
    return U16(cOpAck) + U16(block);
}

// "1.0.0" -> "1.0.1": the last number counts up.
QString NextVersion(const QString &ver)
{
    // "1.0.0" gives the parts 1, 0, 0 and the last becomes 1. A last part that is not a number, as
    // in "1.0.beta", fails toInt, so ".1" is appended instead, giving "1.0.beta.1".
    QStringList parts = ver.split(QLatin1Char('.'));
    bool ok = false;
    const int last = parts.isEmpty() ? 0 : parts.last().toInt(&ok);
    if (!ok)
        return ver + QStringLiteral(".1");
    parts.last() = QString::number(last + 1);
    return parts.join(QLatin1Char('.'));
}

} // namespace

// Each loader gets its own random generator from the seed, so its loss decisions and transaction
// IDs repeat from run to run. The timer is single-shot because every state restarts it with its
// own interval.
TSimBootLoader::TSimBootLoader(TSimModule &module, const TSimBootOptions &options, QObject *parent)
    : QObject(parent), FModule(module), FOpt(options), FRandom(options.uSeed)
{
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &TSimBootLoader::OnTimer);
}

TSimBootLoader::~TSimBootLoader() = default;

QByteArray TSimBootLoader::UpModeCommand(const QString &mac)
{
    // The MAC's 12 hex digits become 6 bytes, so the command is 6 + 4 * 6 = 30 bytes. ReadCommand
    // accepts only a datagram equal to this.
    const QByteArray m = QByteArray::fromHex(mac.toLatin1());
    return QByteArray(6, char(0xAA)) + m + m + m + m;
}

QString TSimBootLoader::Who() const
{
    return QStringLiteral("boot %1:").arg(FModule.Identity().sMac);
}

bool TSimBootLoader::Start(QString *error)
{
    FCmdSock = new QUdpSocket(this);
    // ShareAddress lets the command socket bind the module's address and port alongside other
    // sockets that also ask to share it.
    if (!FCmdSock->bind(QHostAddress(FModule.Identity().sIp), FOpt.wCmdPort, QAbstractSocket::ShareAddress)) {
        *error = QStringLiteral("cannot bind %1:%2 for the upgrade command: %3")
                     .arg(FModule.Identity().sIp).arg(FOpt.wCmdPort).arg(FCmdSock->errorString());
        return false;
    }
    connect(FCmdSock, &QUdpSocket::readyRead, this, &TSimBootLoader::ReadCommand);
    return true;
}

bool TSimBootLoader::Lost()
{
    // With a loss of 0, no random number is drawn and nothing is dropped. With 0.25, about one
    // received datagram in four is ignored.
    return FOpt.dLoss > 0 && FRandom.generateDouble() < FOpt.dLoss;
}

bool TSimBootLoader::SetAddress(bool add, const QString &ip)
{
    const int rc = QProcess::execute(QStringLiteral("ip"),
        {QStringLiteral("addr"), add ? QStringLiteral("add") : QStringLiteral("del"),
         QStringLiteral("%1/%2").arg(ip).arg(FPrefix), QStringLiteral("dev"), FIfName});
    if (rc != 0)
        SimLog(QStringLiteral("%1 could not %2 address %3 on %4").arg(Who(), add ? QStringLiteral("take") : QStringLiteral("leave"), ip, FIfName));
    return rc == 0;
}

void TSimBootLoader::ReadCommand()
{
    while (FCmdSock->hasPendingDatagrams()) {
        // Every pending datagram is read, so none stays queued; any that differ from this module's
        // command are dropped.
        QByteArray d(int(FCmdSock->pendingDatagramSize()), '\0');
        QHostAddress from;
        quint16 port = 0;
        FCmdSock->readDatagram(d.data(), d.size(), &from, &port);
        if (d != UpModeCommand(FModule.Identity().sMac))
            continue;
        SimLog(QStringLiteral("%1 upgrade command from %2:%3").arg(Who(), from.toString()).arg(port));
        // A command that arrives while an upgrade is running is logged but starts nothing.
        if (FState == stIdle)
            EnterBoot();
    }
}

void TSimBootLoader::EnterBoot()
{
    // With this fault the loader never leaves idle, so later commands are logged and ignored in
    // the same way.
    if (FOpt.fault == sbfNoBootp) {
        SimLog(QStringLiteral("%1 boot loader stays silent (fault: no BOOTP)").arg(Who()));
        return;
    }
    FOrigIp = FModule.Identity().sIp;
    FIfName.clear();
    const QHostAddress own(FOrigIp);
    // The interface and prefix are taken from the address entry equal to the module's address; if
    // several match, the last one wins.
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &e : iface.addressEntries()) {
            if (e.ip() == own) {
                FIfName = iface.name();
                FPrefix = e.prefixLength();
            }
        }
    }
    // Without an interface the address is left untouched and the state stays idle, so a later
    // command can try again.
    if (FIfName.isEmpty()) {
        SimLog(QStringLiteral("%1 no interface holds %2").arg(Who(), FOrigIp));
        return;
    }
    // A boot loader has no address: the request leaves from 0.0.0.0.
    if (!SetAddress(false, FOrigIp))
        return;
    // A plain socket is used because it must be bound to the interface by name while the interface
    // holds no address. SO_BINDTODEVICE needs the length including the terminating NUL, hence size
    // + 1.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    const QByteArray dev = FIfName.toLatin1();
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, dev.constData(), socklen_t(dev.size() + 1));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(FOpt.wBootpClientPort);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // From here on any failure goes through Finish, which puts the module's own address back
    // because FLeaseIp is still empty.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (fd >= 0)
            ::close(fd);
        Finish(false, QStringLiteral("cannot bind 0.0.0.0:%1").arg(FOpt.wBootpClientPort));
        return;
    }
    FBootpSock = new QUdpSocket(this);
    // The bound descriptor is handed to a QUdpSocket so that replies arrive through the Qt event
    // loop.
    FBootpSock->setSocketDescriptor(fd, QAbstractSocket::BoundState, QIODevice::ReadWrite);
    connect(FBootpSock, &QUdpSocket::readyRead, this, &TSimBootLoader::ReadBootp);
    // A fresh transaction ID per upgrade; ReadBootp accepts only replies that carry it back.
    FXid = FRandom.generate();
    FState = stBootp;
    FTries = 0;
    FImage.clear();
    SendBootpRequest();
}

void TSimBootLoader::SendBootpRequest()
{
    // Offsets follow the BOOTP layout: op at 0, hardware type at 1, address length at 2,
    // transaction ID at 4, client hardware address at 28, server name at 44 and the vendor area at
    // 236. The zero fill leaves every other field empty.
    QByteArray d(cBootpSize, '\0');
    d[0] = 1; // request
    d[1] = 1; // Ethernet
    d[2] = 6;
    qToBigEndian(FXid, d.data() + 4);
    d.replace(28, 6, QByteArray::fromHex((FOpt.sBootMac.isEmpty() ? FModule.Identity().sMac : FOpt.sBootMac).toLatin1()));
    // The tag occupies the first 4 bytes of the server-name field. The wrong-tag fault puts a
    // different 4 bytes there so that a server can be tested on rejecting it.
    d.replace(44, 4, FOpt.fault == sbfWrongTag ? QByteArray("BAD!") : FOpt.fwTag.left(4).leftJustified(4, '\0'));
    d[236] = char(99); d[237] = char(130); d[238] = char(83); d[239] = char(99); // magic cookie
    // End marker of the vendor area, placed directly after the cookie.
    d[240] = char(255);
    // Each call resends the same request and restarts the retry timer; OnTimer counts the
    // attempts.
    FBootpSock->writeDatagram(d, QHostAddress::Broadcast, FOpt.wBootpServerPort);
    SimLog(QStringLiteral("%1 BOOTP request from 0.0.0.0:%2 on %3").arg(Who()).arg(FOpt.wBootpClientPort).arg(FIfName));
    FTimer.start(FOpt.iRetryMs);
}

void TSimBootLoader::ReadBootp()
{
    // The null check stops the loop once a reply has been accepted and the socket has been
    // released.
    while (FBootpSock && FBootpSock->hasPendingDatagrams()) {
        QByteArray d(int(FBootpSock->pendingDatagramSize()), '\0');
        QHostAddress from;
        FBootpSock->readDatagram(d.data(), d.size(), &from);
        // Datagrams are read even when they are ignored, so the queue drains; in any state other
        // than BOOTP they are discarded.
        if (FState != stBootp || Lost())
            continue;
        // A reply must be exactly 300 bytes, have op 2, and echo this request's transaction ID and
        // the hardware address that was sent.
        if (d.size() != cBootpSize || d[0] != 2 || qFromBigEndian<quint32>(d.constData() + 4) != FXid
            || d.mid(28, 6) != QByteArray::fromHex((FOpt.sBootMac.isEmpty() ? FModule.Identity().sMac : FOpt.sBootMac).toLatin1()))
            continue;
        // The client address (yiaddr) at offset 16 becomes the lease, and the server address
        // (siaddr) at 20 is where TFTP is asked.
        FLeaseIp = QHostAddress(qFromBigEndian<quint32>(d.constData() + 16)).toString();
        const QHostAddress server(qFromBigEndian<quint32>(d.constData() + 20));
        SimLog(QStringLiteral("%1 BOOTP reply from %2: address %3, server %4")
                   .arg(Who(), from.toString(), FLeaseIp, server.toString()));
        FTimer.stop();
        // deleteLater, not delete, because this slot is running inside the socket's own readyRead
        // signal.
        FBootpSock->deleteLater();
        FBootpSock = nullptr;
        if (!SetAddress(true, FLeaseIp)) {
            Finish(false, QStringLiteral("cannot take %1").arg(FLeaseIp));
            return;
        }
        if (FOpt.fault == sbfNoTftp) {
            Finish(false, QStringLiteral("not asking for the image (fault: no TFTP)"));
            return;
        }
        StartTftp(server);
        return;
    }
}

void TSimBootLoader::StartTftp(const QHostAddress &server)
{
    FServer = server;
    FServerTid = 0;
    // Transfer state is reset for each download. The block size stays 512, the TFTP default,
    // unless an OACK grants another.
    FExpected = 1;
    FBlkSize = 512;
    FbOackSeen = false;
    FLastAck.clear();
    FTftpSock = new QUdpSocket(this);
    // Port 0 lets the system pick the local port, which serves as this side's transfer ID.
    if (!FTftpSock->bind(QHostAddress(FLeaseIp), 0)) {
        Finish(false, QStringLiteral("cannot bind %1 for TFTP").arg(FLeaseIp));
        return;
    }
    connect(FTftpSock, &QUdpSocket::readyRead, this, &TSimBootLoader::ReadTftp);
    FState = stTftp;
    FTries = 0;
    SendRrq();
}

void TSimBootLoader::SendRrq()
{
    QByteArray rrq = U16(cOpRrq);
    // The explicit length of 27 keeps the embedded NULs: filename, mode and option name are each
    // NUL-terminated. The requested size follows as text with its own NUL.
    rrq += QByteArray("firmware.bin\0octet\0blksize\0", 27) + QByteArray::number(FOpt.iBlkSize) + '\0';
    FTftpSock->writeDatagram(rrq, FServer, FOpt.wTftpPort);
    SimLog(QStringLiteral("%1 TFTP read request to %2:%3").arg(Who(), FServer.toString()).arg(FOpt.wTftpPort));
    FTimer.start(FOpt.iRetryMs);
}

void TSimBootLoader::ReadTftp()
{
    while (FTftpSock && FTftpSock->hasPendingDatagrams()) {
        QByteArray d(int(FTftpSock->pendingDatagramSize()), '\0');
        QHostAddress from;
        quint16 port = 0;
        FTftpSock->readDatagram(d.data(), d.size(), &from, &port);
        // Only datagrams from the BOOTP server's address count, and only while downloading or
        // dallying; anything shorter than 4 bytes has no opcode and block number.
        if ((FState != stTftp && FState != stDally) || Lost() || d.size() < 4 || from != FServer)
            continue;
        // The server's first datagram fixes its port as the transfer ID. Datagrams from any other
        // port get TFTP error 5 and are otherwise ignored.
        if (FServerTid == 0)
            FServerTid = port;
        if (port != FServerTid) {
            FTftpSock->writeDatagram(U16(cOpError) + U16(5) + QByteArray("Unknown transfer ID\0", 20), from, port);
            continue;
        }
        const quint16 op = GetU16(d, 0);
        if (op == cOpError) {
            // An error datagram ends the upgrade, with its code and message text in the log.
            Finish(false, QStringLiteral("TFTP error %1 %2").arg(GetU16(d, 2)).arg(QString::fromLatin1(d.mid(4)).trimmed()));
            return;
        }
        if (op == cOpOack && FExpected == 1) {
            // The OACK body is alternating option name and value, each NUL-terminated. An OACK
            // counts only before block 1, and it is answered with ACK 0.
            const QList<QByteArray> parts = d.mid(2).split('\0');
            for (int i = 0; i + 1 < parts.size(); i += 2) {
                if (parts[i].toLower() == "blksize")
                    FBlkSize = parts[i + 1].toInt();
            }
            FbOackSeen = true;
            FLastAck = Ack(0);
        } else if (op == cOpData) {
            const quint16 block = GetU16(d, 2);
            // A new block is appended only while downloading. A repeat of the previous block falls
            // through and gets the stored ACK sent again; that also covers repeats during the
            // dally period.
            if (block == FExpected && FState == stTftp) {
                FImage += d.mid(4);
                FLastAck = Ack(block);
                ++FExpected;
                // A payload shorter than the block size ends the transfer. With 1468-byte blocks,
                // a 3000-byte image arrives as 1468, 1468 and 64 bytes. An image that is an exact
                // multiple ends with an empty block, which is a 4-byte datagram.
                if (d.size() - 4 < FBlkSize) {
                    // The last block: repeat the ACK for a while if the server asks again.
                    FTftpSock->writeDatagram(FLastAck, FServer, FServerTid);
                    FState = stDally;
                    FTimer.start(FOpt.iDallyMs);
                    continue;
                }
            } else if (block != quint16(FExpected - 1)) {
                continue; // not the next one nor a repeat of the last: ignore
            }
        } else {
            continue;
        }
        // Every accepted datagram resets the retry count, so the time-out measures consecutive
        // silence rather than the whole transfer.
        FTries = 0;
        FTftpSock->writeDatagram(FLastAck, FServer, FServerTid);
        // During the dally period the timer is not restarted, so it ends on schedule even while
        // repeats keep arriving.
        if (FState == stTftp)
            FTimer.start(FOpt.iRetryMs);
    }
}

void TSimBootLoader::OnTimer()
{
    switch (FState) {
    case stBootp:
        // With iRetries 10 and iRetryMs 1000, the eleventh expiry without an answer fails the
        // upgrade, about 11 seconds after the last activity.
        if (++FTries > FOpt.iRetries) {
            Finish(false, QStringLiteral("no BOOTP reply"));
            return;
        }
        SendBootpRequest();
        return;
    case stTftp:
        if (++FTries > FOpt.iRetries) {
            Finish(false, QStringLiteral("TFTP timed out at block %1").arg(FExpected));
            return;
        }
        // An empty stored ACK means neither an OACK nor block 1 has arrived, so the read request
        // itself is repeated.
        if (FLastAck.isEmpty())
            SendRrq();
        else {
            FTftpSock->writeDatagram(FLastAck, FServer, FServerTid);
            FTimer.start(FOpt.iRetryMs);
        }
        return;
    case stDally:
        // A dally period that runs out is the successful end of the download.
        Finish(true, QString());
        return;
    case stIdle:
        return;
    }
}

void TSimBootLoader::Finish(bool ok, const QString &why)
{
    FTimer.stop();
    // Both sockets are released with deleteLater because Finish can be reached from inside their
    // readyRead handlers.
    if (FBootpSock) {
        FBootpSock->deleteLater();
        FBootpSock = nullptr;
    }
    if (FTftpSock) {
        FTftpSock->deleteLater();
        FTftpSock = nullptr;
    }
    // Back to the module's own address.
    if (!FLeaseIp.isEmpty() && FLeaseIp != FOrigIp)
        SetAddress(false, FLeaseIp);
    if (FLeaseIp != FOrigIp)
        SetAddress(true, FOrigIp);
    FLeaseIp.clear();
    FState = stIdle;
    if (!ok) {
        SimLog(QStringLiteral("%1 upgrade failed: %2").arg(Who(), why));
        return;
    }
    if (!FOpt.sImageOut.isEmpty()) {
        // "%1" in the file name becomes the MAC, so each module writes its own file; failing to
        // open the file is silent.
        QFile out(FOpt.sImageOut.arg(FModule.Identity().sMac));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(FImage);
    }
    // An explicit new version wins; otherwise the old version's last number counts up, for example
    // 1.0.0 to 1.0.1.
    const QString ver = FOpt.sNewVer.isEmpty() ? NextVersion(FModule.Identity().sVer) : FOpt.sNewVer;
    FModule.SetVersion(ver);
    SimLog(QStringLiteral("%1 upgraded: %2 bytes, version %3").arg(Who()).arg(FImage.size()).arg(ver));
}

// ---------------------------------------------------------------- options

void SimBootAddOptions(QCommandLineParser &p)
{
    p.addOptions({
        {QStringLiteral("boot"), QStringLiteral("Run each module's boot loader: the upgrade command on port 9, BOOTP, TFTP (needs a network namespace).")},
        {QStringLiteral("fw-tag"), QStringLiteral("The modules' 4-byte firmware tag (default SIM1)."), QStringLiteral("TAG"), QStringLiteral("SIM1")},
        {QStringLiteral("fw-out"), QStringLiteral("Write each received image to FILE (%1 becomes the MAC)."), QStringLiteral("FILE")},
        {QStringLiteral("new-ver"), QStringLiteral("Version after an upgrade (default: the last number counts up)."), QStringLiteral("VER")},
        {QStringLiteral("boot-fault"), QStringLiteral("none, tag (a wrong tag), no-bootp, no-tftp."), QStringLiteral("FAULT"), QStringLiteral("none")},
        {QStringLiteral("boot-mac"), QStringLiteral("MAC the boot loader reports in its BOOTP request (default: the module's)."), QStringLiteral("MAC")},
        {QStringLiteral("boot-loss"), QStringLiteral("Share (0..1) of received BOOTP and TFTP datagrams ignored."), QStringLiteral("SHARE"), QStringLiteral("0")},
    });
}

bool SimBootStart(const QCommandLineParser &p, TSimUdpFront &front, QObject *parent, QString *error)
{
    // Without --boot, no loader is created and the other options are not checked.
    if (!p.isSet(QStringLiteral("boot")))
        return true;
    TSimBootOptions o;
    o.fwTag = p.value(QStringLiteral("fw-tag")).toLatin1();
    // The tag is checked after conversion to Latin-1, so it must be 4 bytes as sent in the
    // request.
    if (o.fwTag.size() != 4) {
        *error = QStringLiteral("--fw-tag must be 4 characters");
        return false;
    }
    o.sImageOut = p.value(QStringLiteral("fw-out"));
    o.sNewVer = p.value(QStringLiteral("new-ver"));
    const QString fault = p.value(QStringLiteral("boot-fault"));
    if (fault == QLatin1String("none"))
        o.fault = sbfNone;
    else if (fault == QLatin1String("tag"))
        o.fault = sbfWrongTag;
    else if (fault == QLatin1String("no-bootp"))
        o.fault = sbfNoBootp;
    else if (fault == QLatin1String("no-tftp"))
        o.fault = sbfNoTftp;
    else {
        *error = QStringLiteral("--boot-fault must be none, tag, no-bootp or no-tftp");
        return false;
    }
    // Upper case makes the MAC compare equal to the module's own MAC text.
    o.sBootMac = p.value(QStringLiteral("boot-mac")).toUpper();
    if (!o.sBootMac.isEmpty() && QByteArray::fromHex(o.sBootMac.toLatin1()).size() != 6) {
        *error = QStringLiteral("--boot-mac must be 12 hexadecimal digits");
        return false;
    }
    bool ok = false;
    o.dLoss = p.value(QStringLiteral("boot-loss")).toDouble(&ok);
    // A share of 1 is refused, so at least some datagrams always get through.
    if (!ok || o.dLoss < 0 || o.dLoss >= 1) {
        *error = QStringLiteral("--boot-loss must be a share from 0 to below 1");
        return false;
    }
    for (int i = 0; i < front.iModuleCount(); ++i) {
        // Seeds 1, 2, 3 and so on give each module its own, repeatable sequence of random draws.
        o.uSeed = quint32(i + 1);
        auto *boot = new TSimBootLoader(front.Module(i), o, parent);
        // Each loader is parented to parent, which keeps it alive. The first bind that fails ends
        // the whole start with its reason.
        if (!boot->Start(error))
            return false;
    }
    return true;
}
