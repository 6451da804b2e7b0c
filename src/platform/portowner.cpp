#include "platform/portowner.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QtEndian>

#include <optional>

namespace {

// Column of the socket inode in /proc/net/udp and udp6 (after "sl:", local,
// remote, state, queues, timer, retransmits, uid, timeout).
constexpr int cInodeColumn = 9;

// Whether a local address of a udp6 row also holds the IPv4 port: the
// any-address does (dual-stack), and so does a v4-mapped address. The text is
// four 32-bit words in the host's byte order.
bool Udp6RowHoldsIpv4(const QByteArray &addrHex)
{
    if (addrHex.size() != 32)
        return false;
    if (addrHex == QByteArray(32, '0'))
        return true;
    const QByteArray w2 = addrHex.mid(16, 8).toUpper();
    return addrHex.left(16) == QByteArray(16, '0') && (w2 == "FFFF0000" || w2 == "0000FFFF");
}

// The IPv4 addresses a binding is planned on; unset: every address counts.
using TAddrFilter = std::optional<QList<quint32>>;

// An IPv4 address as /proc prints it: the network-order word read as a host word.
quint32 ProcHexToIpv4(const QByteArray &hex8)
{
    bool ok = false;
    const quint32 v = hex8.toUInt(&ok, 16);
    return ok ? qToBigEndian(v) : 0xFFFFFFFFu;
}

// Whether a row bound to this local address takes the port away from a
// binding on one of the filter's addresses: a socket on the any-address does,
// and so does one on the very same address; one on another address does not.
bool RowCollides(const QByteArray &addrHex, bool ipv6, const TAddrFilter &filter)
{
    if (!filter)
        return true;
    if (ipv6) {
        if (addrHex == QByteArray(32, '0'))
            return true;
        return filter->contains(ProcHexToIpv4(addrHex.right(8)));
    }
    const quint32 addr = ProcHexToIpv4(addrHex);
    return addr == 0 || filter->contains(addr);
}

// Appends the inodes of the table's rows whose local port is `port`, in table
// order. False when the file cannot be read.
bool CollectInodes(const QString &fileName, bool ipv6, quint16 port, QList<quint64> &inodes,
                   const TAddrFilter &filter = std::nullopt)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // /proc files report a size of 0: read to the end rather than ask atEnd().
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // line 0: column titles
        const QByteArray &line = lines.at(i);
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() <= cInodeColumn)
            continue;
        const QByteArray &local = cols.at(1);
        const int colon = local.lastIndexOf(':');
        if (colon < 0)
            continue;
        bool ok = false;
        const uint rowPort = local.mid(colon + 1).toUInt(&ok, 16);
        if (!ok || rowPort != port)
            continue;
        if (ipv6 && !Udp6RowHoldsIpv4(local.left(colon)))
            continue;
        if (!RowCollides(local.left(colon), ipv6, filter))
            continue;
        const quint64 inode = cols.at(cInodeColumn).toULongLong(&ok);
        if (ok && inode != 0)
            inodes << inode;
    }
    return true;
}

qint64 ReadLinkSocketInode(const QString &linkPath)
{
    // A socket descriptor reads "socket:[12345]".
    const QString target = QFile::symLinkTarget(linkPath);
    const int open = target.indexOf(QLatin1String("socket:["));
    if (open < 0)
        return -1;
    bool ok = false;
    const qint64 inode = target.mid(open + 8).chopped(1).toLongLong(&ok);
    return ok ? inode : -1;
}

qint64 OwnerOfInodes(const QString &procRoot, const QList<quint64> &inodes)
{
    QHash<quint64, qint64> owner;
    const QDir proc(procRoot);
    const QStringList pids = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pidText : pids) {
        bool ok = false;
        const qint64 pid = pidText.toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        const QDir fdDir(procRoot + QLatin1Char('/') + pidText + QLatin1String("/fd"));
        const QStringList fds = fdDir.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds) {
            const qint64 inode = ReadLinkSocketInode(fdDir.filePath(fd));
            if (inode > 0 && inodes.contains(static_cast<quint64>(inode)) && !owner.contains(static_cast<quint64>(inode)))
                owner.insert(static_cast<quint64>(inode), pid);
        }
    }
    for (quint64 inode : inodes) {
        if (owner.contains(inode))
            return owner.value(inode);
    }
    return -1;
}

qint64 PortOwner(const QString &netDir, const QString &procRoot, quint16 port, const TAddrFilter &filter = std::nullopt)
{
    QList<quint64> inodes;
    if (!CollectInodes(netDir + QLatin1String("/udp"), false, port, inodes, filter))
        return -1;
    // Without IPv6 there is no udp6 table, and nothing to find there.
    CollectInodes(netDir + QLatin1String("/udp6"), true, port, inodes, filter);
    if (inodes.isEmpty())
        return 0;
    // The port is held, but when its owner is hidden from us (another user's
    // process without privilege) we cannot say who: "no owner found".
    return OwnerOfInodes(procRoot, inodes);
}

} // namespace

qint64 GetUdpPortOwnerPidIn(const QString &AsProcRoot, quint16 AiPort)
{
    return PortOwner(AsProcRoot + QLatin1String("/net"), AsProcRoot, AiPort);
}

#if defined(Q_OS_LINUX)
// The socket tables belong to a network namespace, which is a property of
// the thread: read the calling thread's view where the kernel offers it.
static QString ThreadNetDir()
{
    const QString threadNet = QStringLiteral("/proc/thread-self/net");
    return QFile::exists(threadNet + QLatin1String("/udp")) ? threadNet : QStringLiteral("/proc/net");
}
#endif

qint64 GetUdpPortOwnerPid(quint16 AiPort)
{
#if defined(Q_OS_LINUX)
    return PortOwner(ThreadNetDir(), QStringLiteral("/proc"), AiPort);
#else
    // Windows builds read GetExtendedUdpTable here.
    Q_UNUSED(AiPort);
    return -1;
#endif
}

static TAddrFilter FilterOf(const QStringList &AsLocalIps)
{
    QList<quint32> addrs;
    for (const QString &ip : AsLocalIps) {
        bool ok = false;
        const quint32 a = QHostAddress(ip).toIPv4Address(&ok);
        if (ok)
            addrs << a;
    }
    return addrs;
}

qint64 GetUdpPortOwnerPidFor(quint16 AiPort, const QStringList &AsLocalIps)
{
#if defined(Q_OS_LINUX)
    return PortOwner(ThreadNetDir(), QStringLiteral("/proc"), AiPort, FilterOf(AsLocalIps));
#else
    Q_UNUSED(AsLocalIps);
    return GetUdpPortOwnerPid(AiPort);
#endif
}

qint64 GetUdpPortOwnerPidForIn(const QString &AsProcRoot, quint16 AiPort, const QStringList &AsLocalIps)
{
    return PortOwner(AsProcRoot + QLatin1String("/net"), AsProcRoot, AiPort, FilterOf(AsLocalIps));
}
