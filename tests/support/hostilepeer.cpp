/*
 * Provides a loopback UDP peer that answers searches and AT commands as a test directs and can
 * flood a searcher with replies from many addresses, plus readers of process facts for resource
 * checks. Addresses derive from the process id, so test processes side by side use different
 * 127.x.y blocks. Flood sends only the first batch itself; later batches run from the event loop,
 * which the test must keep turning until FloodDone.
 */
#include "hostilepeer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {
int BlockB()
{
    return 100 + int(QCoreApplication::applicationPid() % 100);
}
int BlockC()
{
    return int(QCoreApplication::applicationPid() / 100 % 150); // room for 20,000 more above
}
} // namespace

QString THostilePeer::Ip(int host)
{
    return QStringLiteral("127.%1.%2.%3").arg(BlockB()).arg(BlockC()).arg(host);
}

bool THostilePeer::Start()
{
    if (!FSock.bind(QHostAddress(Ip()), FPort))
        return false;
    connect(&FSock, &QUdpSocket::readyRead, this, [this] {
        while (FSock.hasPendingDatagrams()) {
            const QNetworkDatagram d = FSock.receiveDatagram();
            // Both spellings of the prefix count as a command; anything else is handled as a
            // search.
            if (d.data().startsWith("AT+") || d.data().startsWith("at+")) {
                ++commands;
                if (onCommand)
                    onCommand(FSock, d);
            } else if (onSearch) {
                onSearch(FSock, d);
            } else {
                // With no handler, one fixed reply naming this peer's address goes back to the
                // sender.
                FSock.writeDatagram(QStringLiteral("%1,0A1B2C3D4E5F,HOSTILE,1.0").arg(Ip()).toLatin1(),
                                    d.senderAddress(), quint16(d.senderPort()));
            }
        }
    });
    return true;
}

void THostilePeer::Flood(const QNetworkDatagram &ASearch, int count, int perBatch)
{
    FFloodTo = ASearch.senderAddress();
    FFloodToPort = quint16(ASearch.senderPort());
    FFloodCount = count;
    FFloodNext = 0;
    FFloodBatch = perBatch;
    FFloodSent = 0;
    FloodBatch();
}

void THostilePeer::FloodBatch()
{
    const int end = std::min(FFloodCount, FFloodNext + FFloodBatch);
    for (; FFloodNext < end; ++FFloodNext) {
        const int i = FFloodNext;
        // 127.B.(C+1+i/250).(1+i%250): the peer's own block, above its address
        const QString ip = QStringLiteral("127.%1.%2.%3").arg(BlockB()).arg(BlockC() + 1 + i / 250).arg(1 + i % 250);
        const QByteArray text = QStringLiteral("%1,%2,FAKE,1.0")
                                    .arg(ip)
                                    .arg(0xACCF00000000LL + i, 12, 16, QLatin1Char('0'))
                                    .toUpper()
                                    .toLatin1();
        // Plain sockets: tens of thousands of senders are made here, and a
        // Qt socket per sender costs more than the receiver's work.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_port = htons(FPort);
        from.sin_addr.s_addr = htonl(QHostAddress(ip).toIPv4Address());
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(FFloodToPort);
        to.sin_addr.s_addr = htonl(FFloodTo.toIPv4Address());
        // Each sender binds the peer's port on its own flood address before sending; a failure is
        // recorded and the loop goes on.
        if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0
            && ::sendto(fd, text.constData(), size_t(text.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) > 0)
            ++FFloodSent;
        else
            FFloodError = QString::fromLocal8Bit(strerror(errno)) + QStringLiteral(" (") + ip + QLatin1Char(')');
        ::close(fd);
    }
    if (!FloodDone())
        QTimer::singleShot(0, this, [this] { FloodBatch(); });
}

long ChildrenMaxRssKb()
{
    rusage ru{};
    // RUSAGE_CHILDREN covers only children that have ended and been waited for; ru_maxrss is in
    // KiB on Linux.
    getrusage(RUSAGE_CHILDREN, &ru);
    return ru.ru_maxrss;
}

QList<quint16> OwnUdpPorts()
{
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        static const QRegularExpression re(QStringLiteral("socket:\\[(\\d+)\\]"));
        const auto m = re.match(QFile::symLinkTarget(fds.filePath(fd)));
        if (m.hasMatch())
            inodes.insert(m.captured(1));
    }
    QList<quint16> ports;
    // The thread's own view: a test that entered a namespace sees that one's sockets.
    QFile table(QStringLiteral("/proc/thread-self/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return ports;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // Field 9 is the socket inode and field 1 is hex address:port, so a local field ending
        // ":0035" gives port 53; the header row never matches, and IPv6 sockets are not listed.
        if (f.size() > 9 && inodes.contains(QString::fromLatin1(f[9]))) {
            const QList<QByteArray> local = f[1].split(':');
            if (local.size() == 2)
                ports.append(quint16(local[1].toUInt(nullptr, 16)));
        }
    }
    return ports;
}

} // namespace testsupport
