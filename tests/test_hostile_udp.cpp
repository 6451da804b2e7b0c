// A host on the LAN that answers like a module and then sends what no module
// sends: oversized datagrams, NUL bytes, invalid UTF-8, endless commas, a flood
// of replies to one command, and a search answered by 20,000 made-up modules.
// mirdo-cli runs against it on loopback (an address block of its own, so tests
// running side by side never meet) and must end what it was doing with a
// clear result, in bounded memory.
#include "clirun.h"
#include "hostilepeer.h"
#include "simprocess.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <functional>

using namespace testsupport;

namespace {

// Far above what one read or search needs, far below a blow-up.
constexpr long kMaxChildRssKb = 400 * 1024;

using TRun = TCliRun;

// Runs mirdo-cli (or a copy of it) while this thread keeps serving the peer.
TRun Cli(const QStringList &args, int timeoutMs = 60000, const QString &program = QString())
{
    return RunCli(args, timeoutMs, TCliWait::ServeEvents, program);
}

QString PeerIp()
{
    return THostilePeer::Ip();
}

QStringList LoopbackArgs(quint16 port)
{
    return {QStringLiteral("--local"), QStringLiteral("127.0.0.1"), QStringLiteral("--to"), PeerIp(),
            QStringLiteral("--port"), QString::number(port),
            QStringLiteral("--interval"), QStringLiteral("300"), QStringLiteral("--resend"), QStringLiteral("1")};
}

} // namespace

class TestHostileUdp : public QObject {
    Q_OBJECT
private slots:
    void junkReplies_data();
    void junkReplies();
    void searchFlood();
    void settingsOfJunk();
};

void TestHostileUdp::junkReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("copies");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line"); // what the CLI prints for VER (start of the line)
    QTest::newRow("64 KiB datagram") << QByteArray(65000, 'A') << 1 << 1 << "VER: failed";
    QTest::newRow("NUL bytes") << QByteArray("+OK=V1\0\0junk\r\n", 14) << 1 << 0 << "VER=V1";
    QTest::newRow("invalid UTF-8") << QByteArray("+OK=\xff\xfe\xc3(\r\n") << 1 << 0 << "VER=";
    QTest::newRow("30,000 commas") << QByteArray("+OK=") + QByteArray(30000, ',') + "\r\n" << 1 << 0 << "VER=";
    QTest::newRow("5,000 replies to one command") << QByteArray("+OK=V2\r\n") << 5000 << 0 << "VER=V2";
    QTest::newRow("only line ends") << QByteArray(2000, '\n') << 1 << 1 << "VER: failed";
}

// Whatever comes back, the read ends with one clear line for the command,
// without waiting for the whole flood, and in bounded memory.
void TestHostileUdp::junkReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, copies);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    THostilePeer peer(FreeUdpPort());
    peer.onCommand = [&](QUdpSocket &s, const QNetworkDatagram &d) {
        for (int i = 0; i < copies; ++i)
            s.writeDatagram(reply, d.senderAddress(), quint16(d.senderPort()));
    };
    QVERIFY2(peer.Start(), qPrintable(peer.Error()));
    const TRun r = Cli(QStringList{QStringLiteral("read"), QStringLiteral("--device"), PeerIp(), QStringLiteral("VER")}
                       + LoopbackArgs(peer.Port()));
    QVERIFY2(r.code == exitCode, qPrintable(QStringLiteral("exit %1, stderr: %2, stdout: %3")
                                                .arg(r.code).arg(r.err.left(500), r.out.left(500))));
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() == 1, qPrintable(r.out.left(300) + QStringLiteral(" | ") + r.err.left(300)));
    QVERIFY2(lines.first().startsWith(line), qPrintable(lines.first().left(200)));
    // A reply is shown, not dumped: even a 64 KiB one fits a line a person reads.
    QVERIFY2(r.out.size() < 2000, qPrintable(QString::number(r.out.size())));
    QVERIFY2(r.err.size() < 4000, qPrintable(r.err.left(500)));
    QVERIFY(peer.commands >= 1);
    QVERIFY2(ChildrenMaxRssKb() < kMaxChildRssKb, qPrintable(QString::number(ChildrenMaxRssKb())));
}

// 20,000 made-up modules, each from its own address, answer one search: the
// search ends on time in bounded memory, lists no more than the registry
// holds, and says so when it stopped listing.
void TestHostileUdp::searchFlood()
{
    constexpr int kFakes = 20000;
    THostilePeer peer(FreeUdpPort());
    bool flooding = false;
    peer.onSearch = [&](QUdpSocket &, const QNetworkDatagram &d) {
        if (!flooding) // the flood answers the first search only
            peer.Flood(d, kFakes);
        flooding = true;
    };
    QVERIFY2(peer.Start(), qPrintable(peer.Error()));
    // The search goes to the whole block by broadcast on loopback's terms:
    // the peer is the only one that hears it and answers for everybody.
    const TRun r = Cli({QStringLiteral("search"), QStringLiteral("--wait"), QStringLiteral("4000"), QStringLiteral("--local"),
                        QStringLiteral("127.0.0.1"), QStringLiteral("--to"), PeerIp(), QStringLiteral("--port"),
                        QString::number(peer.Port())});
    QVERIFY2(peer.FloodDone(), qPrintable(QString::number(peer.FloodSent()) + QLatin1Char(' ') + QString::number(r.ms)));
    QVERIFY2(peer.FloodSent() > 10000, qPrintable(QString::number(peer.FloodSent())));
    QVERIFY2(r.code == 0, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(r.code).arg(r.err.left(500))));
    const int listed = int(r.out.count(QStringLiteral(",FAKE,")) + r.out.count(QStringLiteral(" FAKE ")));
    QVERIFY2(listed > 0 && listed <= 10000, qPrintable(QString::number(listed)));
    // Listing stops at the registry's size, and the user is told when it
    // does (how many of the flood get through the socket depends on the
    // machine; the report itself is proven in the transceiver's tests).
    QCOMPARE(listed == 10000, r.err.contains(QStringLiteral("more than 10000 modules answered")));
    QVERIFY2(ChildrenMaxRssKb() < kMaxChildRssKb, qPrintable(QString::number(ChildrenMaxRssKb())));
}

// A settings file of random bytes beside the program: the command still runs
// on the defaults, says which file it could not read and why, and leaves the
// file as it was.
void TestHostileUdp::settingsOfJunk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString cli = dir.filePath(QStringLiteral("mirdo-cli"));
    QVERIFY(QFile::copy(Program(QStringLiteral("mirdo-cli")), cli));
    QByteArray junk(3000, '\0');
    quint32 x = 99;
    for (char &c : junk) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    const QString cfg = dir.filePath(QStringLiteral("Cfg.ini"));
    {
        QFile f(cfg);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    THostilePeer peer(FreeUdpPort());
    peer.onCommand = [](QUdpSocket &s, const QNetworkDatagram &d) {
        s.writeDatagram("+OK=V3\r\n", d.senderAddress(), quint16(d.senderPort()));
    };
    QVERIFY2(peer.Start(), qPrintable(peer.Error()));
    const TRun r = Cli(QStringList{QStringLiteral("read"), QStringLiteral("--device"), PeerIp(), QStringLiteral("VER"),
                                   QStringLiteral("--catalog"), Program(QStringLiteral("data.db"))}
                           + LoopbackArgs(peer.Port()),
                       60000, cli);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("VER=V3\n"));
    QVERIFY2(r.err.contains(QStringLiteral("warning: Settings file ") + cfg + QStringLiteral(" not read: not UTF-8 text")),
             qPrintable(r.err));
    QFile f(cfg);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), junk);
}

QTEST_GUILESS_MAIN(TestHostileUdp)
#include "test_hostile_udp.moc"
