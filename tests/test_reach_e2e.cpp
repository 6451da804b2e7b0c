// Modules the tool reaches beyond one tidy subnet, against mirdo-sim in
// network namespaces made for each case: a module at a factory address
// outside the tool's subnet, modules sharing one address, searches sent to
// address blocks. The test's thread lives in the "tool" namespace. Needs
// root (CI runs as root); skipped otherwise.
#include "comm/uUdpTrx.h"
#include "clirun.h"
#include "netlab.h"
#include "platform/manualclock.h"
#include "simprocess.h"
#include "support/uGlobals.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace testsupport;

namespace {
bool WaitFor(const std::function<bool()> &done, int ms = 3000)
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

class TestReachE2E : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void foreignAddressFoundReadWritten();
    void refusedSendExplainedOnce();
    void sharedAddressBothListed();
    void searchByBlock();
    void doctorExplains();

private:
    // Tool at 10.70.1.1/24 on eth0; the module namespace's eth0 at modCidr.
    bool MakeLan(const QString &modCidr);

    std::unique_ptr<TNetLab> FLab;
    QString FTool, FMod;
};

void TestReachE2E::init()
{
    if (const QString why = TNetLab::SkipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    gbShowStream = true;
    gbDebug = false;
    FLab = std::make_unique<TNetLab>();
}

void TestReachE2E::cleanup()
{
    FLab.reset();
}

bool TestReachE2E::MakeLan(const QString &modCidr)
{
    FTool = FLab->AddNs(QStringLiteral("tool"));
    FMod = FLab->AddNs(QStringLiteral("mod"));
    if (FTool.isEmpty() || FMod.isEmpty()
        || !FLab->Link(FTool, QStringLiteral("eth0"), QStringLiteral("10.70.1.1/24"), FMod, QStringLiteral("eth0"), modCidr))
        return false;
    return FLab->Enter(FTool);
}

// A module at a factory address in another subnet, on the tool's link: the
// tool has no route to it, yet it is found, read and written, because every
// datagram to it leaves through the adapter that heard it.
void TestReachE2E::foreignAddressFoundReadWritten()
{
    QVERIFY2(MakeLan(QStringLiteral("192.168.0.7/24")), qPrintable(FLab->LastError()));
    // The tool's kernel has no route to the module.
    QVERIFY(!FLab->Run(FTool, {"ip", "route", "get", "192.168.0.7"}));
    TSimProcess sim;
    QVERIFY2(sim.Start({"--ip", "192.168.0.7", "--on-link", "--take-wann", "--no-catalog", "--mac", "ACCF23000007"}, FMod),
             qPrintable(sim.Error()));

    TCliRun r = Cli({"search", "--wait", "500"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("192.168.0.7 ACCF23000007 MIRDO-SIM 1.0.0 10.70.1.1\n"));

    r = Cli({"send", "--device", "192.168.0.7", "--interval", "100", "AT+VER"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("AT+VER\n\n+OK=1.0.0\n"));
    r = Cli({"send", "--device", "ACCF23000007", "--interval", "100", "AT+TCPTO=60"});
    QCOMPARE(r.code, 0);
    r = Cli({"send", "--device", "192.168.0.7", "--interval", "100", "AT+TCPTO"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QLatin1String("+OK=60")), qPrintable(r.out));
    QVERIFY2(!r.err.contains(QLatin1String("Not sent")), qPrintable(r.err));

    // Its address set into the tool's subnet, it restarts there and is found there.
    r = Cli({"send", "--device", "192.168.0.7", "--interval", "100", "AT+WANN=STATIC,10.70.1.9,255.255.255.0"});
    QCOMPARE(r.code, 0);
    r = Cli({"send", "--device", "192.168.0.7", "--interval", "100", "--wait", "300", "AT+Z"});
    QCOMPARE(r.code, 0);
    QVERIFY(WaitFor([&] { return sim.Log().contains(QLatin1String("restarted at 10.70.1.9/24")); }));
    r = Cli({"search", "--wait", "500", "--json"});
    QCOMPARE(r.code, 0);
    const QJsonArray list = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].toObject().value(QStringLiteral("ip")).toString(), QStringLiteral("10.70.1.9"));
    QCOMPARE(list[0].toObject().value(QStringLiteral("peer")).toString(), QStringLiteral("10.70.1.9:48899"));
    QCOMPARE(list[0].toObject().value(QStringLiteral("outside_subnet")).toString(), QString());
    r = Cli({"send", "--device", "10.70.1.9", "--interval", "100", "AT+TCPTO"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QLatin1String("+OK=60")), qPrintable(r.out));
}

// When the system refuses a send (here: the adapter went down after the
// search), the log says why in one line naming the adapter, not once per
// resend.
void TestReachE2E::refusedSendExplainedOnce()
{
    QVERIFY2(MakeLan(QStringLiteral("192.168.0.7/24")), qPrintable(FLab->LastError()));
    TSimProcess sim;
    QVERIFY2(sim.Start({"--ip", "192.168.0.7", "--on-link", "--no-catalog"}, FMod), qPrintable(sim.Error()));

    TManualClock clock;
    TUdpTrx trx{nullptr, clock};
    auto sink = std::make_shared<TRecordingSink>();
    trx.CreatLogCtrl(sink);
    trx.UdpSvr()->LocalIpList = [](QStringList &list) {
        list = {QStringLiteral("10.70.1.1")};
        return 1;
    };
    trx.Search();
    QVERIFY(WaitFor([&] { return trx.Devices().Count() == 1; }));
    TDevice *dev = trx.Devices().GetItem(0);
    QCOMPARE(dev->BindPeerIP(), QStringLiteral("192.168.0.7"));
    QCOMPARE(trx.UdpSvr()->BindingIfName(dev->BindIndex()), QStringLiteral("eth0"));

    QVERIFY(FLab->Run(FTool, {"ip", "link", "set", "eth0", "down"}));
    for (int i = 0; i < 4; ++i)
        trx.UdpSvr()->SendStrTo(dev->BindPeerIP(), dev->BindPeerPort(), QStringLiteral("AT+VER\r\n"), dev->BindIndex());
    QStringList refusals;
    for (const TrLogLine &l : sink->Lines())
        if (l.sText.contains(QLatin1String("Not sent")))
            refusals << l.sText;
    QCOMPARE(refusals.size(), 1);
    QVERIFY2(refusals[0].contains(QLatin1String("to 192.168.0.7:48899 through eth0 (10.70.1.1)")), qPrintable(refusals[0]));

    // Once a send gets through again, a later refusal is told again.
    QVERIFY(FLab->Run(FTool, {"ip", "link", "set", "eth0", "up"}));
    trx.UdpSvr()->SendStrTo(dev->BindPeerIP(), dev->BindPeerPort(), QStringLiteral("AT+VER\r\n"), dev->BindIndex());
    QVERIFY(FLab->Run(FTool, {"ip", "link", "set", "eth0", "down"}));
    trx.UdpSvr()->SendStrTo(dev->BindPeerIP(), dev->BindPeerPort(), QStringLiteral("AT+VER\r\n"), dev->BindIndex());
    int n = 0;
    for (const TrLogLine &l : sink->Lines())
        n += l.sText.contains(QLatin1String("Not sent"));
    QCOMPARE(n, 2);
}

// Two modules unboxed together answer from one address: both are listed and
// marked, the log and the CLI name the address and both MACs once, and a
// module named by MAC still gets its answer.
void TestReachE2E::sharedAddressBothListed()
{
    QVERIFY2(MakeLan(QStringLiteral("10.70.1.2/24")), qPrintable(FLab->LastError()));
    TSimProcess sim;
    QVERIFY2(sim.Start({"--ip", "10.70.1.2,10.70.1.2", "--mac", "ACCF23000001", "--no-catalog"}, FMod), qPrintable(sim.Error()));

    TCliRun r = Cli({"search", "--wait", "500"});
    QCOMPARE(r.code, 0);
    QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.sort();
    QCOMPARE(lines, QStringList({"10.70.1.2 ACCF23000001 MIRDO-SIM 1.0.0 10.70.1.1", "10.70.1.2 ACCF23000002 MIRDO-SIM 1.0.0 10.70.1.1"}));
    const QStringList errLines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(errLines.size(), 1);
    QVERIFY2(errLines[0].contains(QLatin1String("10.70.1.2")) && errLines[0].contains(QLatin1String("ACCF23000001"))
                 && errLines[0].contains(QLatin1String("ACCF23000002")),
             qPrintable(errLines[0]));

    r = Cli({"search", "--wait", "500", "--json"});
    QCOMPARE(r.code, 0);
    const QJsonArray list = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QCOMPARE(list.size(), 2);
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        const QString other = o.value(QStringLiteral("mac")).toString() == QLatin1String("ACCF23000001") ? "ACCF23000002" : "ACCF23000001";
        QCOMPARE(o.value(QStringLiteral("shared_with")).toArray(), QJsonArray({other}));
    }

    // Either module named by MAC is reached at the address it answered from;
    // the CLI says that only one of them gets what is sent.
    for (const char *mac : {"ACCF23000002", "ACCF23000001"}) {
        r = Cli({"send", "--device", mac, "--interval", "100", "AT+VER"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("AT+VER\n\n+OK=1.0.0\n"));
        QVERIFY2(r.err.contains(QLatin1String("reaches only one")), qPrintable(r.err));
    }

    // In the engine: both entries marked, one log line naming both.
    TManualClock clock;
    TUdpTrx trx{nullptr, clock};
    auto sink = std::make_shared<TRecordingSink>();
    trx.CreatLogCtrl(sink);
    QStringList shared;
    connect(&trx, &TUdpTrx::sharedAddress, this, [&](const QString &ip, const QStringList &macs) { shared << ip + QLatin1Char(' ') + macs.join(QLatin1Char(',')); });
    trx.UdpSvr()->LocalIpList = [](QStringList &l) {
        l = {QStringLiteral("10.70.1.1")};
        return 1;
    };
    trx.Search();
    QVERIFY(WaitFor([&] { return trx.Devices().Count() == 2; }));
    QCOMPARE(trx.Devices().GetItem(0)->SharedWith, QStringList{trx.Devices().GetItem(1)->DsMac});
    QCOMPARE(trx.Devices().GetItem(1)->SharedWith, QStringList{trx.Devices().GetItem(0)->DsMac});
    QCOMPARE(shared.size(), 1);
    int warned = 0;
    for (const TrLogLine &l : sink->Lines())
        warned += l.sText.contains(QLatin1String("answer from 10.70.1.2 (MAC ")) && l.sText.contains(QLatin1String("ACCF23000001"))
                  && l.sText.contains(QLatin1String("ACCF23000002"));
    QCOMPARE(warned, 1);
    // A second search lists nobody twice and does not warn again.
    const auto replies = [&] {
        int n = 0;
        for (const TrLogLine &l : sink->Lines())
            n += l.sText.startsWith(QLatin1String("10.70.1.2,ACCF2300000"));
        return n;
    };
    QCOMPARE(replies(), 2);
    trx.Search();
    QVERIFY(WaitFor([&] { return replies() == 4; }));
    QCOMPARE(trx.Devices().Count(), 2);
    QCOMPARE(shared.size(), 1);
}

// A module that hears no broadcast is found by a search sent to an address
// block or range holding it, even a block outside the tool's subnet; a block
// beside it finds nothing; a block over a /16 is refused before anything goes.
void TestReachE2E::searchByBlock()
{
    QVERIFY2(MakeLan(QStringLiteral("192.168.0.7/24")), qPrintable(FLab->LastError()));
    QVERIFY(FLab->AddAddr(FMod, QStringLiteral("eth0"), QStringLiteral("10.70.1.20/24")));
    TSimProcess sim;
    QVERIFY2(sim.Start({"--ip", "192.168.0.7,10.70.1.20", "--on-link", "--no-broadcast", "--no-catalog"}, FMod), qPrintable(sim.Error()));

    TCliRun r = Cli({"search", "--wait", "300"});
    QCOMPARE(r.code, 1);
    r = Cli({"search", "--wait", "300", "--to", "192.168.0.0/24"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith(QLatin1String("192.168.0.7 ")) && r.out.count(QLatin1Char('\n')) == 1, qPrintable(r.out));
    r = Cli({"search", "--wait", "300", "--to", "192.168.0.5-192.168.0.9,10.70.1.16/28", "--json"});
    QCOMPARE(r.code, 0);
    const QJsonArray list = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QCOMPARE(list.size(), 2);
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        const bool foreign = o.value(QStringLiteral("ip")).toString() == QLatin1String("192.168.0.7");
        QCOMPARE(o.value(QStringLiteral("outside_subnet")).toString(),
                 foreign ? QStringLiteral("outside 10.70.1.0/24 of eth0, reached on the link") : QString());
    }
    r = Cli({"search", "--wait", "300", "--to", "192.168.0.8-192.168.0.9"});
    QCOMPARE(r.code, 1);
    QVERIFY(r.out.isEmpty());

    r = Cli({"search", "--to", "10.0.0.0/15"});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(QLatin1String("at most 65536")), qPrintable(r.err));
}

// doctor lists the adapter with the answers it got, and names the program
// holding the search port with what to do about it.
void TestReachE2E::doctorExplains()
{
    QVERIFY2(MakeLan(QStringLiteral("10.70.1.2/24")), qPrintable(FLab->LastError()));
    TSimProcess sim;
    QVERIFY2(sim.Start({"--ip", "10.70.1.2", "--no-catalog"}, FMod), qPrintable(sim.Error()));
    TCliRun r = Cli({"doctor", "--wait", "300"});
    QVERIFY2(r.code == 0 || r.code == 1, qPrintable(r.err));
    QVERIFY2(r.out.contains(QLatin1String("  eth0: 10.70.1.1/24, up, answers to the last search: 1\n")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QLatin1String("UDP 48899 (search): free")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QLatin1String("Last search: 1 module(s) answered")), qPrintable(r.out));

    TSimProcess holder;
    QVERIFY2(holder.Start({"--ip", "10.70.1.1", "--no-broadcast", "--no-catalog"}, FTool), qPrintable(holder.Error()));
    r = Cli({"doctor", "--wait", "300"});
    QCOMPARE(r.code, 1);
    const QString pid = QString::number(holder.Process().processId());
    QVERIFY2(r.out.contains(QStringLiteral("UDP 48899 (search): held by process %1 ").arg(pid)) && r.out.contains(QLatin1String("mirdo-sim")),
             qPrintable(r.out));
    QVERIFY2(r.out.contains(QLatin1String("-> close that program, or search on another port (--port)")), qPrintable(r.out));
    QVERIFY(!r.out.contains(QLatin1String("Last search:")));
}

QTEST_GUILESS_MAIN(TestReachE2E)
#include "test_reach_e2e.moc"
