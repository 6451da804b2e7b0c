// Ping, UDP port owner, process path and the connection-reset switch, against
// the real kernel: sockets this test opens, a child process holding a port,
// and addresses inside network namespaces made for the test.
#include "fwup/uPingHost.h"
#include "platform/portowner.h"
#include "platform/procpath.h"
#include "platform/udpsock.h"
#include "netlab.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <csignal>
#include <thread>
#include <vector>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::TNetLab;

// Tests the ping, UDP port-owner, process-path and connection-reset helpers. The namespace tests
// skip when TNetLab::SkipReason returns text.
class TestNetHelpers : public QObject {
    Q_OBJECT
private slots:
    void pingLoopback();
    void pingMethods_data();
    void pingMethods();
    void pingNotAnAddress_data();
    void pingNotAnAddress();
    void pingInNamespace();
    void pingFromManyThreads();

    void portOwnerOwnSocket_data();
    void portOwnerOwnSocket();
    void portOwnerFreePort();
    void portOwnerOtherProcess();
    void portOwnerTables_data();
    void portOwnerTables();

    void processPath();
    void connReset();
};

void TestNetHelpers::pingLoopback()
{
    // With the default timeout, the bool from PingHost and the result from PingHostResult must
    // agree for loopback.
    QVERIFY(PingHost(QStringLiteral("127.0.0.1")));
    QCOMPARE(PingHostResult(QStringLiteral("127.0.0.1")), prReply);
}

void TestNetHelpers::pingMethods_data()
{
    QTest::addColumn<int>("method");
    QTest::newRow("raw socket") << int(pmRawSocket);
    QTest::newRow("datagram socket") << int(pmDgramSocket);
    QTest::newRow("ping command") << int(pmPingCommand);
}

// Each ping method is tried on its own against loopback. prUnavailable means this host does not
// allow that method, so the row is skipped; any result other than prReply fails.
void TestNetHelpers::pingMethods()
{
    QFETCH(int, method);
    const TPingResult r = PingHostBy(TPingMethod(method), QStringLiteral("127.0.0.1"), 1000);
    if (r == prUnavailable)
        QSKIP("this way of pinging is not allowed on this host (privilege or ping_group_range)");
    QCOMPARE(r, prReply);
}

// Texts that are not four-part dotted IPv4 addresses, including a name that would resolve and a
// text a ping command could take as a flag.
void TestNetHelpers::pingNotAnAddress_data()
{
    QTest::addColumn<QString>("ip");
    QTest::newRow("empty") << QString();
    QTest::newRow("three parts") << QStringLiteral("127.0.1");
    QTest::newRow("part above 255") << QStringLiteral("127.0.0.256");
    QTest::newRow("host name") << QStringLiteral("localhost");
    QTest::newRow("option-like") << QStringLiteral("-f");
}

void TestNetHelpers::pingNotAnAddress()
{
    QFETCH(QString, ip);
    QElapsedTimer t;
    // There are five calls in all, each with up to a 1000 ms timeout, and together they must end
    // within one second. So the address check has to reject these texts before anything is sent or
    // awaited.
    t.start();
    QVERIFY(!PingHost(ip));
    // "No such host" is an answer about the host, not a host that cannot ping.
    QCOMPARE(PingHostResult(ip, 1000), prNoReply);
    for (TPingMethod m : {pmRawSocket, pmDgramSocket, pmPingCommand})
        QCOMPARE(PingHostBy(m, ip, 1000), prNoReply);
    QVERIFY2(t.elapsed() < 1000, "a text that is not an address must not wait for a reply");
}

// A module namespace next to a tool namespace: its address answers, an address
// of the same subnet that nobody holds does not; every way of pinging agrees.
void TestNetHelpers::pingInNamespace()
{
    if (const QString why = TNetLab::SkipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    TNetLab lab;
    // AddNs returns an empty name on failure, and LastError says why.
    const QString tool = lab.AddNs(QStringLiteral("tool"));
    const QString mod = lab.AddNs(QStringLiteral("mod"));
    QVERIFY2(!tool.isEmpty() && !mod.isEmpty(), qPrintable(lab.LastError()));
    // Gives eth0 in each namespace its own address on one shared /24, so the tool side can reach
    // 10.61.0.2.
    QVERIFY2(lab.Link(tool, QStringLiteral("eth0"), QStringLiteral("10.61.0.1/24"),
                      mod, QStringLiteral("eth0"), QStringLiteral("10.61.0.2/24")), qPrintable(lab.LastError()));
    // Datagram ICMP sockets are allowed per namespace: open them for everyone here.
    QVERIFY2(lab.Run(tool, {QStringLiteral("sysctl"), QStringLiteral("-q"), QStringLiteral("-w"),
                            QStringLiteral("net.ipv4.ping_group_range=0 2147483647")}), qPrintable(lab.LastError()));
    // From here pings start inside the tool namespace; Leave at the end returns to the test's own
    // namespace.
    QVERIFY2(lab.Enter(tool), qPrintable(lab.LastError()));

    QVERIFY(PingHost(QStringLiteral("10.61.0.2")));
    for (TPingMethod m : {pmRawSocket, pmDgramSocket, pmPingCommand})
        QCOMPARE(PingHostBy(m, QStringLiteral("10.61.0.2"), 1000), prReply);

    // The default call for a silent address must take between 900 and 5000 ms: it waits about a
    // second for a reply, then gives up, neither failing at once nor hanging.
    QElapsedTimer t;
    t.start();
    QVERIFY(!PingHost(QStringLiteral("10.61.0.77")));
    const qint64 ms = t.elapsed();
    QVERIFY2(ms >= 900 && ms < 5000, qPrintable(QStringLiteral("no answer took %1 ms").arg(ms)));
    QCOMPARE(PingHostResult(QStringLiteral("10.61.0.2"), 1000), prReply);
    // An explicit 300 ms timeout must still give prNoReply for the silent address, by every
    // method.
    QCOMPARE(PingHostResult(QStringLiteral("10.61.0.77"), 300), prNoReply);
    for (TPingMethod m : {pmRawSocket, pmDgramSocket, pmPingCommand})
        QCOMPARE(PingHostBy(m, QStringLiteral("10.61.0.77"), 300), prNoReply);
    lab.Leave();
}

// The device list pings every new module on a worker thread of its own,
// several at once. Raw sockets see every echo reply of the host: a silent
// address must stay false while replies for the others arrive around it.
void TestNetHelpers::pingFromManyThreads()
{
    if (const QString why = TNetLab::SkipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    TNetLab lab;
    const QString tool = lab.AddNs(QStringLiteral("tool"));
    const QString mod = lab.AddNs(QStringLiteral("mod"));
    QVERIFY2(!tool.isEmpty() && !mod.isEmpty(), qPrintable(lab.LastError()));
    QVERIFY2(lab.Link(tool, QStringLiteral("eth0"), QStringLiteral("10.63.0.1/24"),
                      mod, QStringLiteral("eth0"), QStringLiteral("10.63.0.2/24")), qPrintable(lab.LastError()));
    // Addresses .10 to .15 are added to the module's eth0, giving the six even-numbered threads a
    // live target each.
    for (int i = 10; i < 16; ++i)
        QVERIFY(lab.AddAddr(mod, QStringLiteral("eth0"), QStringLiteral("10.63.0.%1/24").arg(i)));
    QVERIFY2(lab.Enter(tool), qPrintable(lab.LastError()));
    // Threads started now live in the tool namespace too.
    constexpr int kThreads = 12;
    std::vector<std::thread> threads;
    std::vector<int> results(kThreads, -1);
    for (int i = 0; i < kThreads; ++i) {
        // Thread i pings 10 + i/2 when i is even (0 gives .10, 10 gives .15) and 100 + i when i is
        // odd (1 gives .101, 11 gives .111). Each thread writes only its own slot, so results
        // needs no lock, and -1 stays if a thread never wrote.
        threads.emplace_back([i, &results] {
            // Even: a module's address; odd: an address nobody holds.
            const QString ip = QStringLiteral("10.63.0.%1").arg(i % 2 == 0 ? 10 + i / 2 : 100 + i);
            results[static_cast<size_t>(i)] = PingHost(ip, 800) ? 1 : 0;
        });
    }
    // Every thread is joined before Leave and before any QCOMPARE, because a failing QCOMPARE
    // returns at once and would destroy joinable threads.
    for (std::thread &t : threads)
        t.join();
    lab.Leave();
    for (int i = 0; i < kThreads; ++i)
        QCOMPARE(results[static_cast<size_t>(i)], i % 2 == 0 ? 1 : 0);
}

// holdsIpv4Port says whether GetUdpPortOwnerPid should find this process for the bound port. An
// IPv6 wildcard socket also takes the IPv4 port; an IPv6 loopback socket does not.
void TestNetHelpers::portOwnerOwnSocket_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("holdsIpv4Port");
    QTest::newRow("IPv4 loopback") << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("IPv4 any") << QStringLiteral("0.0.0.0") << true;
    QTest::newRow("IPv6 any, dual stack") << QStringLiteral("::") << true;
    QTest::newRow("IPv6 loopback only") << QStringLiteral("::1") << false;
}

void TestNetHelpers::portOwnerOwnSocket()
{
    QFETCH(QString, address);
    QFETCH(bool, holdsIpv4Port);
    QUdpSocket s;
    // The row is skipped when this host cannot bind that address, for example when it has no IPv6.
    if (!s.bind(QHostAddress(address), 0))
        QSKIP(qPrintable(QStringLiteral("cannot bind %1 here: %2").arg(address, s.errorString())));
    const quint16 port = s.localPort();
    QCOMPARE(GetUdpPortOwnerPid(port), holdsIpv4Port ? QCoreApplication::applicationPid() : qint64(0));
}

// The socket closes at the end of the inner block, so the port it held is free, and the lookup
// must give 0.
void TestNetHelpers::portOwnerFreePort()
{
    quint16 port = 0;
    {
        QUdpSocket s;
        QVERIFY(s.bind(QHostAddress::LocalHost, 0));
        port = s.localPort();
    }
    QCOMPARE(GetUdpPortOwnerPid(port), qint64(0));
}

// Another process holds the port: its id, and the path of its executable (a
// forked child runs our own).
void TestNetHelpers::portOwnerOtherProcess()
{
    int pipeFds[2];
    QVERIFY(::pipe(pipeFds) == 0);
    // The child binds loopback port 0 so the kernel picks a port, sends the port number up the
    // pipe (0 if binding failed) and pauses until it is killed.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        quint16 port = 0;
        if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
            && ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        // _exit ends the forked copy without running the exit handlers inherited from the test
        // process.
        if (::write(pipeFds[1], &port, sizeof port) != sizeof port)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    quint16 port = 0;
    const bool got = ::read(pipeFds[0], &port, sizeof port) == sizeof port;
    ::close(pipeFds[0]);
    // Lookups run while the child is alive, and the child is killed and reaped before any check,
    // so a failing check cannot leave it running; -2 marks a lookup that was never made.
    const qint64 owner = got && port ? GetUdpPortOwnerPid(port) : -2;
    const QString path = GetProcessPathByPid(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    QVERIFY2(got && port != 0, "the child could not bind a port");
    QCOMPARE(owner, qint64(child));
    // A forked child runs the same executable, so its path equals this test's canonical path.
    QCOMPARE(path, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    // Once waitpid has reaped the child, a path lookup for its id gives an empty string.
    QCOMPARE(GetProcessPathByPid(child), QString()); // gone now
}

// A small /proc tree: the tables' rules without depending on the host.
void TestNetHelpers::portOwnerTables_data()
{
    // The expected pid is -1 when there is no table, or when a matching row's inode is held by no
    // listed pid. It is 0 when a table exists but no row has the port.
    QTest::addColumn<QString>("udp");  // rows after the title line; "-" for no file
    QTest::addColumn<QString>("udp6");
    QTest::addColumn<QString>("fds");  // "pid:inode ..." socket descriptors
    QTest::addColumn<int>("port");
    QTest::addColumn<qint64>("pid");

    // Rows give the address, port and inode in hex and decimal, as the kernel does: port 67 is
    // 0043, 69 is 0045 and 48531 is BD93.
    const QString row4 = QStringLiteral("  1: %1:%2 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 %3 2 0000000000000000 0\n");
    const QString row6 = QStringLiteral("  2: %1:%2 00000000000000000000000000000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 %3 2 0000000000000000 0\n");
    const QString any6 = QString(32, QLatin1Char('0'));
    const QString lo6 = QStringLiteral("00000000000000000000000001000000");
    const QString mapped6 = QStringLiteral("0000000000000000FFFF00000100007F");

    QTest::newRow("no table") << "-" << "-" << "" << 67 << qint64(-1);
    QTest::newRow("empty table") << "" << "-" << "" << 67 << qint64(0);
    QTest::newRow("IPv4 row") << row4.arg("00000000", "0043", "500") << "-" << "42:500" << 67 << qint64(42);
    QTest::newRow("other port") << row4.arg("00000000", "0044", "500") << "" << "42:500" << 67 << qint64(0);
    // Both rows hold port 48531. The first row's inode 600 belongs to pid 43, so 43 wins even
    // though pid 42 is listed first.
    QTest::newRow("first row wins")
        << row4.arg("0100007F", "BD93", "600") + row4.arg("00000000", "BD93", "500") << ""
        << "42:500 43:600" << 48531 << qint64(43);
    QTest::newRow("IPv6 any holds the IPv4 port") << "" << row6.arg(any6, "0045", "700") << "9:700" << 69 << qint64(9);
    QTest::newRow("IPv4-mapped holds it") << "" << row6.arg(mapped6, "0045", "700") << "9:700" << 69 << qint64(9);
    QTest::newRow("IPv6 loopback does not") << "" << row6.arg(lo6, "0045", "700") << "9:700" << 69 << qint64(0);
    // The row matches, but pid 42 holds only socket 501, not 500, so no owner is found: -1.
    QTest::newRow("owner hidden") << row4.arg("00000000", "0043", "500") << "" << "42:501" << 67 << qint64(-1);
    // Lines that do not parse are skipped, and the valid row after them still counts.
    QTest::newRow("junk lines") << QStringLiteral("garbage\n  3: nocolon x y z a b c d e f\n") + row4.arg("00000000", "0043", "500")
                                << "" << "42:500" << 67 << qint64(42);
}

void TestNetHelpers::portOwnerTables()
{
    QFETCH(QString, udp);
    QFETCH(QString, udp6);
    QFETCH(QString, fds);
    QFETCH(int, port);
    QFETCH(qint64, pid);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("net")));
    const QString title = QStringLiteral("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n");
    auto write = [&](const QString &name, const QString &rows) {
        if (rows == QLatin1String("-"))
            return true;
        QFile f(root.filePath(QStringLiteral("net/") + name));
        return f.open(QIODevice::WriteOnly) && f.write((title + rows).toLatin1()) > 0;
    };
    QVERIFY(write(QStringLiteral("udp"), udp));
    QVERIFY(write(QStringLiteral("udp6"), udp6));
    int n = 0;
    for (const QString &fd : fds.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = fd.split(QLatin1Char(':'));
        const QString dir = root.filePath(parts[0] + QStringLiteral("/fd"));
        QVERIFY(QDir().mkpath(dir));
        // A plain file beside the socket must not confuse the walk.
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), dir + QStringLiteral("/0")));
        // Socket links are named 3, 4 and onward with one counter shared across pids, each
        // pointing at socket:[inode].
        QVERIFY(QFile::link(QStringLiteral("socket:[%1]").arg(parts[1]), dir + QStringLiteral("/%1").arg(++n + 2)));
    }
    // GetUdpPortOwnerPidIn reads the given root in place of /proc.
    QCOMPARE(GetUdpPortOwnerPidIn(root.path(), quint16(port)), pid);
}

void TestNetHelpers::processPath()
{
    // This process's own id must give the canonical path of its executable; 0, -1 and 2^40 must
    // give an empty string.
    QCOMPARE(GetProcessPathByPid(QCoreApplication::applicationPid()),
             QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    QCOMPARE(GetProcessPathByPid(0), QString());
    QCOMPARE(GetProcessPathByPid(-1), QString());
    QCOMPARE(GetProcessPathByPid(1LL << 40), QString());
}

void TestNetHelpers::connReset()
{
    // SetUdpConnReset must accept both settings on a bound UDP socket. It must refuse the
    // descriptor once the socket is destroyed, and also -1, a pipe end and a TCP socket.
    qintptr fd = -1;
    {
        QUdpSocket s;
        QVERIFY(s.bind(QHostAddress::LocalHost, 0));
        fd = s.socketDescriptor();
        QVERIFY(SetUdpConnReset(fd, false));
        QVERIFY(SetUdpConnReset(fd, true));
    }
    QVERIFY(!SetUdpConnReset(fd, false)); // closed with its socket
    QVERIFY(!SetUdpConnReset(-1, false));

    int pipeFds[2];
    QVERIFY(::pipe(pipeFds) == 0);
    QVERIFY(!SetUdpConnReset(pipeFds[0], false)); // not a socket
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);

    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(tcp >= 0);
    QVERIFY(!SetUdpConnReset(tcp, false)); // not a UDP socket
    ::close(tcp);
}

QTEST_GUILESS_MAIN(TestNetHelpers)
#include "test_nethelpers.moc"
