#include "fwup/uPingHost.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstring>

#if defined(Q_OS_LINUX)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// The echo request's payload, as modules and firewalls have always seen it from this tool.
constexpr char cEchoData[] = "Hello,World";
constexpr int cEchoDataLen = sizeof(cEchoData) - 1;
constexpr int cIcmpHeaderLen = 8;
constexpr quint8 cIcmpEchoReply = 0;
constexpr quint8 cIcmpEchoRequest = 8;
// Extra time the ping program gets beyond the echo's own wait, for its start and exit.
constexpr int cPingCommandGraceMs = 2000;

#if defined(Q_OS_LINUX)

bool ParseIpv4(const QString &text, in_addr &addr)
{
    const QByteArray ascii = text.trimmed().toLatin1();
    return !ascii.isEmpty() && inet_pton(AF_INET, ascii.constData(), &addr) == 1;
}

quint16 IcmpChecksum(const unsigned char *p, int len)
{
    quint32 sum = 0;
    for (int i = 0; i + 1 < len; i += 2)
        sum += static_cast<quint32>(p[i] << 8 | p[i + 1]);
    if (len & 1)
        sum += static_cast<quint32>(p[len - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<quint16>(~sum);
}

QByteArray EchoRequest(quint16 id, quint16 seq)
{
    QByteArray pkt(cIcmpHeaderLen + cEchoDataLen, '\0');
    auto *p = reinterpret_cast<unsigned char *>(pkt.data());
    p[0] = cIcmpEchoRequest;
    p[4] = static_cast<unsigned char>(id >> 8);
    p[5] = static_cast<unsigned char>(id);
    p[6] = static_cast<unsigned char>(seq >> 8);
    p[7] = static_cast<unsigned char>(seq);
    std::memcpy(p + cIcmpHeaderLen, cEchoData, cEchoDataLen);
    const quint16 sum = IcmpChecksum(p, static_cast<int>(pkt.size()));
    p[2] = static_cast<unsigned char>(sum >> 8);
    p[3] = static_cast<unsigned char>(sum);
    return pkt;
}

// Closes the descriptor whatever way the call leaves.
struct TFd {
    int fd;
    ~TFd() { if (fd >= 0) ::close(fd); }
};

// Sends one echo on an ICMP socket and waits for the matching reply. Raw
// sockets deliver the IP header and every ICMP packet of the host; datagram
// sockets deliver only the ICMP part, with the identifier the kernel chose
// and already filtered by it, so only raw sockets compare the identifier.
TPingResult EchoOnSocket(int type, const in_addr &dst, int timeoutMs)
{
    TFd s{::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP)};
    if (s.fd < 0)
        return prUnavailable; // EPERM / EACCES: not allowed here
    const bool raw = type == SOCK_RAW;

    static std::atomic<quint32> counter{0};
    const quint16 id = static_cast<quint16>(::getpid() * 31u + counter.fetch_add(1));
    const quint16 seq = static_cast<quint16>(QRandomGenerator::global()->generate());
    const QByteArray pkt = EchoRequest(id, seq);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = dst;
    if (::sendto(s.fd, pkt.constData(), static_cast<size_t>(pkt.size()), 0,
                 reinterpret_cast<const sockaddr *>(&to), sizeof to) < 0) {
        // A socket we may not use (EPERM from a filter) says nothing about the host.
        return (errno == EPERM || errno == EACCES) ? prUnavailable : prNoReply;
    }

    QElapsedTimer clock;
    clock.start();
    unsigned char buf[1500];
    for (;;) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return prNoReply;
        pollfd pfd{s.fd, POLLIN, 0};
        const int pr = ::poll(&pfd, 1, static_cast<int>(left));
        if (pr < 0 && errno == EINTR)
            continue;
        if (pr <= 0)
            return prNoReply;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(s.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n < 0)
            continue;
        if (from.sin_addr.s_addr != dst.s_addr)
            continue; // another host's traffic on a raw socket
        int off = 0;
        if (raw) {
            if (n < 20)
                continue;
            off = (buf[0] & 0x0f) * 4;
        }
        if (n < off + cIcmpHeaderLen)
            continue;
        const unsigned char *icmp = buf + off;
        if (icmp[0] != cIcmpEchoReply)
            continue; // our own request seen on loopback, or an error message
        const quint16 rid = static_cast<quint16>(icmp[4] << 8 | icmp[5]);
        const quint16 rseq = static_cast<quint16>(icmp[6] << 8 | icmp[7]);
        if (rseq != seq || (raw && rid != id))
            continue;
        return prReply;
    }
}

TPingResult EchoByCommand(const QString &ip, int timeoutMs)
{
    QString ping = QStandardPaths::findExecutable(QStringLiteral("ping"));
    if (ping.isEmpty())
        ping = QStandardPaths::findExecutable(QStringLiteral("ping"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    if (ping.isEmpty())
        return prUnavailable;
    // -W takes seconds; a fraction is accepted by current iputils.
    const QString waitSecs = QString::number(timeoutMs / 1000.0, 'f', 3);
    QProcess proc;
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.setStandardOutputFile(QProcess::nullDevice());
    proc.setStandardErrorFile(QProcess::nullDevice());
    proc.start(ping, {QStringLiteral("-n"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("1"),
                      QStringLiteral("-W"), waitSecs, ip});
    if (!proc.waitForStarted(cPingCommandGraceMs))
        return prUnavailable;
    if (!proc.waitForFinished(timeoutMs + cPingCommandGraceMs)) {
        proc.kill();
        proc.waitForFinished(cPingCommandGraceMs);
        return prNoReply;
    }
    // 0: a reply; 1: none; 2: some other failure, such as a refused socket.
    if (proc.exitStatus() != QProcess::NormalExit)
        return prNoReply;
    return proc.exitCode() == 0 ? prReply : (proc.exitCode() == 1 ? prNoReply : prUnavailable);
}

#endif

} // namespace

TPingResult PingHostBy(TPingMethod AMethod, const QString &AsIp, int AiTimeoutMs)
{
#if defined(Q_OS_LINUX)
    in_addr dst{};
    if (!ParseIpv4(AsIp, dst))
        return prNoReply;
    const int timeoutMs = AiTimeoutMs > 0 ? AiTimeoutMs : 1;
    switch (AMethod) {
    case pmRawSocket:
        return EchoOnSocket(SOCK_RAW, dst, timeoutMs);
    case pmDgramSocket:
        return EchoOnSocket(SOCK_DGRAM, dst, timeoutMs);
    case pmPingCommand:
        return EchoByCommand(AsIp.trimmed(), timeoutMs);
    }
    return prUnavailable;
#else
    // Windows builds send the echo with IcmpSendEcho here.
    Q_UNUSED(AMethod);
    Q_UNUSED(AsIp);
    Q_UNUSED(AiTimeoutMs);
    return prUnavailable;
#endif
}

TPingResult PingHostResult(const QString &AsIp, int AiTimeoutMs)
{
    for (TPingMethod m : {pmRawSocket, pmDgramSocket, pmPingCommand}) {
        const TPingResult r = PingHostBy(m, AsIp, AiTimeoutMs);
        if (r != prUnavailable)
            return r;
    }
    return prUnavailable;
}

bool PingHost(const QString &AsIp, int AiTimeoutMs)
{
    return PingHostResult(AsIp, AiTimeoutMs) == prReply;
}
