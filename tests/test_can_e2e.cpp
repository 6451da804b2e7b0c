// CAN gateway status end to end against mirdo-sim: its status reports on
// loopback, a status frame arriving while a read waits for its reply (in
// network namespaces: the test's thread in the "tool" namespace, the module
// in its own), and mirdo-cli can-status printing a timeline. The namespace
// cases need root and skip otherwise.
#include "comm/uCanStatus.h"
#include "comm/uUdpTrx.h"
#include "clirun.h"
#include "netlab.h"
#include "platform/manualclock.h"
#include "simprocess.h"
#include "support/uGlobals.h"
#include "testsupport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

using namespace testsupport;

namespace {
bool WaitFor(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TCliRun Cli(const QStringList &args, int timeoutMs = 20000)
{
    return RunCli(args, timeoutMs);
}
}

class TestCanE2E : public QObject {
    Q_OBJECT
private slots:
    void init() { gbShowStream = true; gbDebug = false; }
    void cleanup() { FLab.reset(); }
    void simUsageErrors_data();
    void simUsageErrors();
    void simReportsToLastPeer();
    void cliUsageErrors_data();
    void cliUsageErrors();
    void frameDuringWaitingRead();
    void cliCsvTimeline();

private:
    // tool 10.70.1.1/24 <-> mod1 10.70.1.2/24; the test thread enters tool.
    bool MakeLan();
    std::unique_ptr<TNetLab> FLab;
    QString FTool, FMod1;
};

void TestCanE2E::simUsageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("period too short") << QStringList{"--can-status", "5"};
    QTest::newRow("period not a number") << QStringList{"--can-status", "soon"};
    QTest::newRow("code too large") << QStringList{"--can-code", "100=1"};
    QTest::newRow("value too large") << QStringList{"--can-code", "10=4294967296"};
    QTest::newRow("no value") << QStringList{"--can-code", "10"};
}

void TestCanE2E::simUsageErrors()
{
    QFETCH(QStringList, args);
    QString err;
    QCOMPARE(TSimProcess::RunToEnd(QStringList{"--ip", LoopbackAddr(2)} + args, &err), 2);
    QVERIFY2(err.contains(QStringLiteral("--can-")), qPrintable(err));
}

// Once something talks to the module, datagrams of whole status frames go to
// that sender: counters that only rise, link values
// 0 or 1, and buffer reports.
void TestCanE2E::simReportsToLastPeer()
{
    const quint16 port = FreeUdpPort();
    TSimProcess sim;
    QVERIFY2(sim.Start({"--ip", LoopbackAddr(2), "--port", QString::number(port), "--no-broadcast", "--can-status",
                        "20", "--seed", "7"}),
             qPrintable(sim.Error()));
    QUdpSocket me;
    QVERIFY(me.bind(QHostAddress(LoopbackAddr(1)), 0));
    me.writeDatagram("AT+VER\r\n", QHostAddress(LoopbackAddr(2)), port);

    TCanStatusParse parse;
    std::map<quint8, quint32> last;
    int reports = 0, counterRises = 0;
    QElapsedTimer t;
    t.start();
    while (reports < 15 && t.elapsed() < 5000) {
        if (!me.hasPendingDatagrams() && !me.waitForReadyRead(500))
            continue;
        const QByteArray data = me.receiveDatagram().data();
        if (data.startsWith("AT+VER"))
            continue; // the answer
        const QList<TrCanStatus> frames = CanStatusFrames(parse, data);
        QVERIFY2(!frames.isEmpty(), data.toHex().constData());
        ++reports;
        for (const TrCanStatus &s : frames) {
            switch (CanItemKind(s.CanCmd)) {
            case TCanItemKind::Counter:
                if (last.count(s.CanCmd)) {
                    QVERIFY(s.CanValue >= last[s.CanCmd]);
                    counterRises += s.CanValue > last[s.CanCmd];
                }
                last[s.CanCmd] = s.CanValue;
                break;
            case TCanItemKind::Link: QVERIFY(s.CanValue <= 1); break;
            case TCanItemKind::Buffer: break;
            case TCanItemKind::Unknown: QFAIL("unknown code"); break;
            }
        }
    }
    QCOMPARE(reports, 15);
    QVERIFY(counterRises > 0);
}

void TestCanE2E::cliUsageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    QTest::newRow("csv and json") << QStringList{"--device", "10.0.0.1", "--csv", "--json"} << "exclude";
    QTest::newRow("no seconds") << QStringList{"--device", "10.0.0.1", "--seconds", "0"} << "--seconds";
    QTest::newRow("no device") << QStringList{} << "--device";
    QTest::newRow("serial") << QStringList{"--serial", "ttyS0"} << "LAN";
}

void TestCanE2E::cliUsageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    const TCliRun r = Cli(QStringList{"can-status"} + args);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
}

bool TestCanE2E::MakeLan()
{
    FLab = std::make_unique<TNetLab>();
    FTool = FLab->AddNs(QStringLiteral("tool"));
    FMod1 = FLab->AddNs(QStringLiteral("mod1"));
    if (FTool.isEmpty() || FMod1.isEmpty()
        || !FLab->Link(FTool, QStringLiteral("eth0"), QStringLiteral("10.70.1.1/24"), FMod1, QStringLiteral("eth0"),
                       QStringLiteral("10.70.1.2/24")))
        return false;
    return FLab->Enter(FTool);
}

// The module answers a read late and sends status frames meanwhile: the
// frames are reported, the read keeps waiting and then succeeds, and the
// next order goes out; nothing is failed or dropped.
void TestCanE2E::frameDuringWaitingRead()
{
    if (const QString why = TNetLab::SkipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(MakeLan(), qPrintable(FLab->LastError()));
    TSimProcess sim;
    QVERIFY2(sim.Start({"--ip", "10.70.1.2", "--no-catalog", "--delay", "400", "--can-status", "40", "--can-code",
                        "10=1", "--can-code", "0b=4294967295"},
                       FMod1),
             qPrintable(sim.Error()));
    TManualClock clock;
    TUdpTrx trx(nullptr, clock);
    trx.SetQueueParams(100, 2);
    auto sink = std::make_shared<TRecordingSink>();
    trx.CreatLogCtrl(sink);
    QList<QPair<int, quint32>> reports;
    QList<TOrderStatus> statusAtReport;
    TQueryOrder *ver = nullptr;
    connect(&trx, &TTrx::canStatus, &trx, [&](TDevice *, quint8 c, quint32 v) {
        reports.append({c, v});
        if (ver)
            statusAtReport << ver->OrderStatus();
    });
    QList<TQueryOrder *> done;
    trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *q) { done << q; });
    trx.Search();
    QVERIFY(WaitFor([&] { return trx.Devices().Count() == 1; }));
    TDevice *d = trx.Devices().GetItem(0);

    ver = d->Orders.AddQuery(QStringLiteral("VER"));
    TQueryOrder *mac = d->Orders.AddQuery(QStringLiteral("MAC"));
    trx.GetRunner().Enqueue(d, {ver, mac});
    clock.Advance(100); // the pass that sends VER; no further pass: no resend
    QCOMPARE(ver->OrderStatus(), osWaitResult);
    QVERIFY(WaitFor([&] { return done.size() == 2; }));
    QCOMPARE(ver->OrderStatus(), osSuccess);
    QVERIFY2(ver->sNewRcv.contains(QStringLiteral("+OK=1.0.0")), qPrintable(ver->sNewRcv));
    QCOMPARE(mac->OrderStatus(), osSuccess);
    // Frames came while VER was waiting, each reported with its value.
    QVERIFY2(statusAtReport.contains(osWaitResult), qPrintable(QString::number(reports.size())));
    QVERIFY(reports.contains(qMakePair(0x10, quint32(1))));
    QVERIFY(reports.contains(qMakePair(0x0B, quint32(4294967295u))));
    int statusLines = 0;
    for (const TrLogLine &l : sink->Lines())
        statusLines += l.sText == QLatin1String("CAN status: 10=1, 0B=4294967295");
    QVERIFY(statusLines >= 1);
}

// The CSV: a header and a line per report, times rising, values unsigned.
void TestCanE2E::cliCsvTimeline()
{
    if (const QString why = TNetLab::SkipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(MakeLan(), qPrintable(FLab->LastError()));
    TSimProcess sim;
    QVERIFY2(sim.Start({"--ip", "10.70.1.2", "--can-status", "200", "--can-code", "0B=4294967295", "--can-code",
                        "27=1"},
                       FMod1),
             qPrintable(sim.Error()));
    const TCliRun r = Cli({"can-status", "--device", "10.70.1.2", "--seconds", "2", "--csv"});
    QCOMPARE(r.code, 0);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 5, qPrintable(r.out));
    QCOMPARE(lines[0], QStringLiteral("time,seconds,code,caption,value"));
    double lastSeconds = -1;
    QSet<QString> seen;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(QLatin1Char(','));
        QCOMPARE(f.size(), 5);
        QVERIFY2(QDateTime::fromString(f[0], Qt::ISODateWithMs).isValid(), qPrintable(f[0]));
        const double s = f[1].toDouble();
        QVERIFY(s >= lastSeconds && s <= 3.0);
        lastSeconds = s;
        seen << f.mid(2).join(QLatin1Char(','));
    }
    QCOMPARE(seen, (QSet<QString>{"0x0B,Number of CAN1 receiving packet,4294967295",
                                   "0x27,Connect status of CAN2 socketA,1"}));
    // Reports every 200 ms for about 2 s: both codes, several times each.
    QVERIFY2(lines.size() - 1 >= 8, qPrintable(r.out));

    // No gateway at that address: nothing found, exit 1.
    const TCliRun none = Cli({"can-status", "--device", "10.70.1.9", "--seconds", "1", "--search-wait", "300"});
    QCOMPARE(none.code, 1);
}

QTEST_GUILESS_MAIN(TestCanE2E)
#include "test_can_e2e.moc"
