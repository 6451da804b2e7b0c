// The UDP transceiver and the command-line front end end to end, against
// mirdo-sim processes in network namespaces made for each case: the test's
// own thread lives in the "tool" namespace, the modules in theirs. Needs root
// (CI runs as root); skipped otherwise.
#include "catalog/uDmDatabase.h"
#include "comm/uUdpTrx.h"
#include "clirun.h"
#include "netlab.h"
#include "platform/manualclock.h"
#include "simprocess.h"
#include "support/uGlobals.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace testsupport;

namespace {
// The passes run on a manual clock: an order is resent or times out only when
// the test moves time on, however long a round trip takes on a busy machine.
constexpr unsigned kIntervalMs = 100;
constexpr int kResend = 2;

bool WaitFor(const std::function<bool()> &done, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A catalog with four commands in one expanded category.
bool MakeCatalog(const QString &file, QString *error)
{
    try {
        TDmDatabase db(file, omStartUp);
    } catch (const EMirdoError &e) {
        *error = e.Message();
        return false;
    }
    const QString conn = QStringLiteral("e2e_catalog");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(file);
        ok = db.open();
        const QStringList sql = {
            "INSERT INTO category (catg_name, catg_caption, catg_caption_en, catg_own_category, catg_order, catg_expand) "
            "VALUES ('Net', 'Net', 'Net', 'Dev', 1, 1)",
            "INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES ('UART', 'Net', 1), ('WANN', 'Net', 2), ('TCPTO', 'Net', 3), ('VER', 'Net', 4)",
            "INSERT INTO param (param_name, param_def, param_own_cmd, param_order) VALUES "
            "('baud', '115200', 'UART', 1), ('bits', '8', 'UART', 2), ('stop', '1', 'UART', 3), ('parity', 'NONE', 'UART', 4), "
            "('mode', 'DHCP', 'WANN', 1), ('ip', '10.0.0.9', 'WANN', 2), ('mask', '255.0.0.0', 'WANN', 3), "
            "('timeout', '300', 'TCPTO', 1), ('version', '?', 'VER', 1)"};
        for (const QString &s : sql) {
            QSqlQuery q(db);
            if (ok && !q.exec(s)) {
                *error = q.lastError().text();
                ok = false;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    return ok;
}

// The transceiver as the window uses it, with what it reports recorded.
struct TTool {
    TManualClock clock;
    TUdpTrx trx{nullptr, clock};
    std::shared_ptr<TRecordingSink> sink = std::make_shared<TRecordingSink>();
    QList<TDevice *> newDevs;
    QList<QPair<TDevice *, QString>> strs;

    TTool()
    {
        trx.SetQueueParams(kIntervalMs, kResend);
        trx.CreatLogCtrl(sink);
        trx.RegisterOnNewDev([this](TDevice *d) { newDevs << d; });
        trx.RegisterOnRcvStr([this](TDevice *d, const QString &s) { strs.append({d, s}); });
    }
    // Header lines of the log that contain all the given parts.
    int CountHeads(const QStringList &parts) const
    {
        int n = 0;
        for (const TrLogLine &l : sink->Lines()) {
            if (!l.sText.startsWith(QLatin1Char('>')))
                continue;
            bool all = true;
            for (const QString &p : parts)
                all = all && l.sText.contains(p);
            n += all;
        }
        return n;
    }
    TDevice *ByIp(const QString &ip) const
    {
        for (int i = 0; i < trx.Devices().Count(); ++i)
            if (trx.Devices().GetItem(i)->DsIp == ip)
                return trx.Devices().GetItem(i);
        return nullptr;
    }
    // Searches and waits until n devices are registered. Each module answers
    // a search it hears once; where more answers come than devices (a name
    // that is not listed, a module heard on two adapters) the test waits for
    // those answers too, so that once they are all in nothing more is coming.
    bool SearchFor(int n)
    {
        trx.Search();
        return WaitFor([&] { return trx.Devices().Count() >= n; });
    }
    // One timer pass: sends the head of each queue that waits for one.
    void Pass() { clock.Advance(kIntervalMs); }
};

}

class TestUdpE2E : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void searchOnTwoAdapters();
    void answeredOnBothAdaptersRegisteredOnce();
    void readAndWrite_data();
    void readAndWrite();
    void moduleStopsAnswering();
    void portHeldByAnotherProcess();
    void cliSearchAndSend();
    void cliReadWrite();
    void cliFailures_data();
    void cliFailures();

private:
    // Tool namespace with eth0 10.70.1.1/24 to mod1 and, when twoAdapters,
    // eth1 10.70.2.1/24 to mod2; the test thread enters the tool namespace.
    bool MakeLan(bool twoAdapters);
    TCliRun Cli(const QStringList &args, int timeoutMs = 20000);
    QString CatalogFile();

    std::unique_ptr<TNetLab> FLab;
    QString FTool, FMod1, FMod2;
    QTemporaryDir FDir;
};

void TestUdpE2E::init()
{
    if (const QString why = TNetLab::SkipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    gbShowStream = true;
    gbDebug = false;
    FLab = std::make_unique<TNetLab>();
}

void TestUdpE2E::cleanup()
{
    FLab.reset();
}

bool TestUdpE2E::MakeLan(bool twoAdapters)
{
    FTool = FLab->AddNs(QStringLiteral("tool"));
    FMod1 = FLab->AddNs(QStringLiteral("mod1"));
    if (FTool.isEmpty() || FMod1.isEmpty()
        || !FLab->Link(FTool, QStringLiteral("eth0"), QStringLiteral("10.70.1.1/24"), FMod1, QStringLiteral("eth0"), QStringLiteral("10.70.1.2/24")))
        return false;
    if (twoAdapters) {
        FMod2 = FLab->AddNs(QStringLiteral("mod2"));
        if (FMod2.isEmpty()
            || !FLab->Link(FTool, QStringLiteral("eth1"), QStringLiteral("10.70.2.1/24"), FMod2, QStringLiteral("eth0"), QStringLiteral("10.70.2.2/24")))
            return false;
    }
    return FLab->Enter(FTool);
}

QString TestUdpE2E::CatalogFile()
{
    const QString file = FDir.filePath(QStringLiteral("catalog.db"));
    if (!QFile::exists(file)) {
        QString error;
        if (!MakeCatalog(file, &error))
            qWarning("catalog: %s", qPrintable(error));
    }
    return file;
}

TCliRun TestUdpE2E::Cli(const QStringList &args, int timeoutMs)
{
    // Started from this thread, which is in the tool namespace: so is the child.
    return RunCli(args, timeoutMs);
}

// Modules behind both adapters are found, each on the binding of its own
// adapter; a name with a blank is not listed; a second search adds nothing
// and its replies go to the reply side.
void TestUdpE2E::searchOnTwoAdapters()
{
    QVERIFY2(MakeLan(true), qPrintable(FLab->LastError()));
    QVERIFY(FLab->AddAddr(FMod1, QStringLiteral("eth0"), QStringLiteral("10.70.1.11/24")));
    QVERIFY(FLab->AddAddr(FMod2, QStringLiteral("eth0"), QStringLiteral("10.70.2.12/24")));
    TSimProcess sim1, sim2, blank;
    QVERIFY2(sim1.Start({"--ip", "10.70.1.2,10.70.1.11"}, FMod1), qPrintable(sim1.Error()));
    QVERIFY2(sim2.Start({"--ip", "10.70.2.2"}, FMod2), qPrintable(sim2.Error()));
    QVERIFY2(blank.Start({"--ip", "10.70.2.12", "--name", "my dev"}, FMod2), qPrintable(blank.Error()));

    TTool tool;
    const QString blankAnswer = QStringLiteral("[10.70.2.1:48899 <- 10.70.2.12:48899]");
    QVERIFY(tool.SearchFor(3));
    QVERIFY(WaitFor([&] { return tool.CountHeads({blankAnswer}) >= 1; }));
    QCOMPARE(tool.trx.Devices().Count(), 3);
    QCOMPARE(tool.newDevs.size(), 3);
    QVERIFY(!tool.ByIp(QStringLiteral("10.70.2.12")));
    TUdpSvr *svr = tool.trx.UdpSvr();
    for (const QString &ip : {QStringLiteral("10.70.1.2"), QStringLiteral("10.70.1.11"), QStringLiteral("10.70.2.2")}) {
        TDevice *d = tool.ByIp(ip);
        QVERIFY2(d, qPrintable(ip));
        const QString local = ip.startsWith(QLatin1String("10.70.1.")) ? QStringLiteral("10.70.1.1") : QStringLiteral("10.70.2.1");
        QCOMPARE(d->BindIP(), local);
        QCOMPARE(d->BindPort(), quint16(48899));
        QCOMPARE(d->BindPeerIP(), ip);
        QCOMPARE(d->BindPeerPort(), quint16(48899));
        QCOMPARE(svr->BindingIp(d->BindIndex()), local);
    }
    // One broadcast per adapter, each under its own binding's label.
    QCOMPARE(tool.CountHeads({"[10.70.1.1:48899 -> 255.255.255.255:48899]", "Tx ->"}), 1);
    QCOMPARE(tool.CountHeads({"[10.70.2.1:48899 -> 255.255.255.255:48899]", "Tx ->"}), 1);
    QCOMPARE(tool.CountHeads({blankAnswer}), 1); // logged, not listed

    tool.strs.clear();
    QVERIFY(tool.SearchFor(3));
    QVERIFY(WaitFor([&] { return tool.strs.size() >= 3 && tool.CountHeads({blankAnswer}) >= 2; }));
    QCOMPARE(tool.CountHeads({blankAnswer}), 2);
    QCOMPARE(tool.trx.Devices().Count(), 3);
    QCOMPARE(tool.newDevs.size(), 3);
    QCOMPARE(tool.strs.size(), 3);
}

// One LAN behind both adapters: the module hears both broadcasts and answers
// on both; it is registered once, on the binding of the first answer, and
// the second answer goes to the reply side.
void TestUdpE2E::answeredOnBothAdaptersRegisteredOnce()
{
    FTool = FLab->AddNs(QStringLiteral("tool"));
    const QString lan = FLab->AddNs(QStringLiteral("lan"));
    FMod1 = FLab->AddNs(QStringLiteral("mod1"));
    QVERIFY2(!FTool.isEmpty() && !lan.isEmpty() && !FMod1.isEmpty(), qPrintable(FLab->LastError()));
    QVERIFY(FLab->Run(lan, {"ip", "link", "add", "br0", "type", "bridge"}));
    QVERIFY(FLab->Run(lan, {"ip", "link", "set", "br0", "up"}));
    QVERIFY(FLab->Link(FTool, "eth0", "10.70.1.1/24", lan, "p0", ""));
    QVERIFY(FLab->Link(FTool, "eth1", "10.70.2.1/24", lan, "p1", ""));
    QVERIFY(FLab->Link(FMod1, "eth0", "10.70.1.2/24", lan, "p2", ""));
    for (const char *port : {"p0", "p1", "p2"})
        QVERIFY(FLab->Run(lan, {"ip", "link", "set", port, "master", "br0"}));
    QVERIFY(FLab->Run(FMod1, {"ip", "route", "add", "10.70.2.0/24", "dev", "eth0"}));
    QVERIFY(FLab->Enter(FTool));
    TSimProcess sim;
    QVERIFY2(sim.Start({"--ip", "10.70.1.2"}, FMod1), qPrintable(sim.Error()));

    TTool tool;
    QVERIFY(tool.SearchFor(1));
    QVERIFY(WaitFor([&] { return tool.CountHeads({"<- 10.70.1.2:48899", "Rx <-"}) >= 2; }));
    QCOMPARE(tool.CountHeads({"[10.70.1.1:48899 <- 10.70.1.2:48899]"}), 1);
    QCOMPARE(tool.CountHeads({"[10.70.2.1:48899 <- 10.70.1.2:48899]"}), 1);
    QCOMPARE(tool.trx.Devices().Count(), 1);
    QCOMPARE(tool.newDevs.size(), 1);
    QCOMPARE(tool.strs.size(), 1);
    TDevice *d = tool.trx.Devices().GetItem(0);
    QVERIFY(d->BindIP() == QLatin1String("10.70.1.1") || d->BindIP() == QLatin1String("10.70.2.1"));
    QVERIFY(tool.strs[0].first == d);
}

void TestUdpE2E::readAndWrite_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::newRow("echo with the answer") << QStringList{};
    QTest::newRow("no echo") << QStringList{"--no-echo"};
    QTest::newRow("echo in a separate datagram") << QStringList{"--split-echo"};
    QTest::newRow("answers from another port") << QStringList{"--reply-port", "0"};
    QTest::newRow("slow module") << QStringList{"--delay", "60"};
}

// Reads and writes through the queue, as the window's workflows queue them.
void TestUdpE2E::readAndWrite()
{
    QFETCH(QStringList, simArgs);
    QVERIFY2(MakeLan(false), qPrintable(FLab->LastError()));
    TSimProcess sim;
    QVERIFY2(sim.Start(QStringList{"--ip", "10.70.1.2", "--catalog", CatalogFile()} + simArgs, FMod1), qPrintable(sim.Error()));
    TTool tool;
    QVERIFY(tool.SearchFor(1));
    TDevice *d = tool.trx.Devices().GetItem(0);
    QVERIFY(d);

    QList<TQueryOrder *> done;
    tool.trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *q) { done << q; });
    TDmDatabase db(CatalogFile(), omReadOnly);
    db.DefQueryOrders(d->Orders);
    QCOMPARE(d->Orders.Count(), 4);
    for (int i = 0; i < d->Orders.Count(); ++i) {
        auto *q = static_cast<TQueryOrder *>(d->Orders.GetItem(i));
        q->bExpand = true;
        tool.trx.GetRunner().Enqueue(d, q);
    }
    // One pass sends the first order; each answer sends the next at once.
    tool.Pass();
    QVERIFY(WaitFor([&] { return d->Queue.IsEmpty(); }));
    QCOMPARE(done.size(), 4);
    QCOMPARE(d->Orders.FindQueryCmd("VER")->Params.sParamsQueried(), QStringLiteral("1.0.0"));
    QCOMPARE(d->Orders.FindQueryCmd("UART")->OrderStatus(), osSuccess);
    QCOMPARE(d->Orders.FindQueryCmd("UART")->Params.sParamsQueried(), QStringLiteral("115200,8,1,NONE"));
    QCOMPARE(d->Orders.FindQueryCmd("WANN")->Params.sParamsQueried(), QStringLiteral("DHCP,10.0.0.9,255.0.0.0"));
    QCOMPARE(d->Orders.FindQueryCmd("TCPTO")->Params.GetItem(0)->sParamQueried, QStringLiteral("300"));

    QList<TSaveOrder *> saved;
    tool.trx.RegisterOnRcvSave([&](TDevice *, TSaveOrder *s) { saved << s; });
    TSaveOrder *s1 = d->Orders.AddSave("WANN", "STATIC,10.70.1.2,255.255.255.0");
    TSaveOrder *s2 = d->Orders.AddSave("TCPTO", "120");
    for (TSaveOrder *s : {s1, s2})
        tool.trx.GetRunner().Enqueue(d, s);
    tool.Pass();
    QVERIFY(WaitFor([&] { return d->Queue.IsEmpty(); }));
    QCOMPARE(s1->OrderStatus(), osSuccess);
    QCOMPARE(s2->OrderStatus(), osSuccess);
    QCOMPARE(saved.size(), 2);

    TQueryOrder *wann = d->Orders.FindQueryCmd("WANN");
    tool.trx.GetRunner().Enqueue(d, wann);
    tool.Pass();
    QVERIFY(WaitFor([&] { return d->Queue.IsEmpty(); }));
    QCOMPARE(wann->Params.sParamsQueried(), QStringLiteral("STATIC,10.70.1.2,255.255.255.0"));
    // Every order went out once: nothing was lost or resent on a clean link.
    QCOMPARE(tool.CountHeads({"Tx ->", "-> 10.70.1.2:"}), 7);
}

// A module that stops answering: its head order goes out 1 + R times and
// times out, the rest of its queue is dropped unsent.
void TestUdpE2E::moduleStopsAnswering()
{
    QVERIFY2(MakeLan(false), qPrintable(FLab->LastError()));
    TSimProcess sim;
    QVERIFY2(sim.Start({"--ip", "10.70.1.2"}, FMod1), qPrintable(sim.Error()));
    TTool tool;
    QVERIFY(tool.SearchFor(1));
    TDevice *d = tool.trx.Devices().GetItem(0);
    ::kill(static_cast<pid_t>(sim.Process().processId()), SIGSTOP);

    QList<TQueryOrder *> reported;
    tool.trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *q) { reported << q; });
    QList<TQueryOrder *> orders{d->Orders.AddQuery("UART"), d->Orders.AddQuery("WANN"), d->Orders.AddQuery("TCPTO")};
    for (TQueryOrder *q : orders)
        tool.trx.GetRunner().Enqueue(d, q);
    for (int i = 0; i < 20 && !d->Queue.IsEmpty(); ++i)
        tool.Pass();
    const bool emptied = d->Queue.IsEmpty();
    // Many passes later, still nothing more went out.
    for (int i = 0; i < 10; ++i)
        tool.Pass();
    ::kill(static_cast<pid_t>(sim.Process().processId()), SIGCONT);
    QVERIFY(emptied);
    QCOMPARE(orders[0]->OrderStatus(), osRequestTimedOut);
    QCOMPARE(orders[1]->OrderStatus(), osUnExecuted);
    QCOMPARE(orders[2]->OrderStatus(), osUnExecuted);
    QCOMPARE(reported, QList<TQueryOrder *>{orders[0]});
    QCOMPARE(tool.CountHeads({"Tx ->", "-> 10.70.1.2:48899"}), 1 + kResend);
    QCOMPARE(tool.CountHeads({"Tx ->", "-> 10.70.1.2:48899"}), 1 + kResend); // still, after the rest was dropped
}

// Another program holds the search port on one of the tool's addresses: the
// search is refused with its process id and path, and nothing is sent.
void TestUdpE2E::portHeldByAnotherProcess()
{
    QVERIFY2(MakeLan(false), qPrintable(FLab->LastError()));
    TSimProcess holder;
    QVERIFY2(holder.Start({"--ip", "10.70.1.1", "--no-broadcast"}, FTool), qPrintable(holder.Error()));
    const QString expect = QStringLiteral("Port is occupied\r\nPort: 48899\r\nProcess ID: %1\r\nPath: %2")
                               .arg(holder.Process().processId()).arg(Program(QStringLiteral("mirdo-sim")));
    TTool tool;
    tool.trx.Search();
    QCOMPARE(tool.trx.UdpSvr()->sLastError(), expect);
    QCOMPARE(tool.CountHeads({"Tx ->"}), 0);
    QVERIFY(!tool.trx.GetIsActive());
    bool warned = false;
    for (const TrLogLine &l : tool.sink->Lines())
        warned = warned || l.sText == expect;
    QVERIFY(warned);

    const TCliRun r = Cli({"search", "--wait", "200"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("Port is occupied")) && r.err.contains(QString::number(holder.Process().processId())),
             qPrintable(r.err));
}

void TestUdpE2E::cliSearchAndSend()
{
    QVERIFY2(MakeLan(true), qPrintable(FLab->LastError()));
    TSimProcess sim1, sim2;
    QVERIFY2(sim1.Start({"--ip", "10.70.1.2", "--mac", "ACCF23000001", "--name", "one", "--ver", "2.0"}, FMod1), qPrintable(sim1.Error()));
    QVERIFY2(sim2.Start({"--ip", "10.70.2.2", "--split-echo"}, FMod2), qPrintable(sim2.Error()));

    TCliRun r = Cli({"search", "--wait", "400"});
    QCOMPARE(r.code, 0);
    QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.sort();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("10.70.1.2 ACCF23000001 one 2.0 10.70.1.1"));
    QVERIFY(lines[1].startsWith(QStringLiteral("10.70.2.2 ")) && lines[1].endsWith(QStringLiteral(" 10.70.2.1")));

    // A search sent to one address finds that module only; --local narrows
    // the adapters the search leaves from.
    r = Cli({"search", "--wait", "400", "--to", "10.70.2.2"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("10.70.2.2 ")) && r.out.count(QLatin1Char('\n')) == 1, qPrintable(r.out));
    r = Cli({"search", "--wait", "400", "--local", "10.70.1.1"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("10.70.1.2 ACCF23000001 one 2.0 10.70.1.1\n"));

    r = Cli({"search", "--wait", "3000", "--count", "2", "--json"});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QStringLiteral("\"mac\": \"ACCF23000001\"")));

    r = Cli({"send", "--device", "ACCF23000001", "AT+VER"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("AT+VER\n\n+OK=2.0\n"));
    r = Cli({"send", "--device", "10.70.2.2", "AT+UART", "--json"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("\"AT+UART\\r\\n\",")) && r.out.contains(QStringLiteral("\"\\r\\n+OK=115200")),
             qPrintable(r.out)); // the echo and the answer as two datagrams
}

void TestUdpE2E::cliReadWrite()
{
    QVERIFY2(MakeLan(false), qPrintable(FLab->LastError()));
    TSimProcess sim;
    QVERIFY2(sim.Start({"--ip", "10.70.1.2", "--catalog", CatalogFile(), "--split-echo"}, FMod1), qPrintable(sim.Error()));
    const QStringList common{"--device", "10.70.1.2", "--catalog", CatalogFile(), "--interval", "100"};

    TCliRun r = Cli(QStringList{"read"} + common);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("UART=115200,8,1,NONE\nWANN=DHCP,10.0.0.9,255.0.0.0\nTCPTO=300\nVER=1.0.0\n"));

    r = Cli(QStringList{"write"} + common + QStringList{"TCPTO=60", "UART=9600,8,1,EVEN"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("TCPTO: ok\nUART: ok\n"));

    // Command words in any case.
    r = Cli(QStringList{"write"} + common + QStringList{"tcpto=60"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("TCPTO: ok\n"));

    r = Cli(QStringList{"read"} + common + QStringList{"TCPTO", "UART", "--json"});
    QCOMPARE(r.code, 0);
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QJsonArray cmds = doc.value(QStringLiteral("commands")).toArray();
    QCOMPARE(cmds.size(), 2);
    QCOMPARE(cmds[0].toObject().value(QStringLiteral("cmd")).toString(), QStringLiteral("TCPTO"));
    QCOMPARE(cmds[0].toObject().value(QStringLiteral("params")).toObject().value(QStringLiteral("timeout")).toString(), QStringLiteral("60"));
    QCOMPARE(cmds[1].toObject().value(QStringLiteral("params")).toObject().value(QStringLiteral("parity")).toString(), QStringLiteral("EVEN"));
    QCOMPARE(cmds[1].toObject().value(QStringLiteral("status")).toString(), QStringLiteral("osSuccess"));
}

void TestUdpE2E::cliFailures_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("cliArgs");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QStringList sim{"--ip", "10.70.1.2"};
    QTest::newRow("unknown command") << sim << QStringList{"read", "--device", "10.70.1.2", "NOSUCH"} << 2 << "" << "no command 'NOSUCH'";
    QTest::newRow("write without =") << sim << QStringList{"write", "--device", "10.70.1.2", "UART"} << 2 << "" << "is not CMD=values";
    QTest::newRow("bad device") << sim << QStringList{"read", "--device", "10.70.1"} << 2 << "" << "neither an IPv4 address nor a MAC";
    QTest::newRow("no such module") << sim << QStringList{"read", "--device", "10.70.1.99", "--search-wait", "300"} << 1 << ""
                                    << "no module 10.70.1.99";
    QTest::newRow("times out, rest dropped")
        << QStringList{"--ip", "10.70.1.2", "--drop-at", "1"} << QStringList{"read", "--device", "10.70.1.2", "--resend", "1"} << 1
        << "UART: timed out\nWANN: not run\nTCPTO: not run\nVER: not run\n" << "";
    QTest::newRow("module refuses") << sim << QStringList{"write", "--device", "10.70.1.2", "WANN=STATIC,10.0.0.5,255.0.0.0", "VER=9", "TCPTO=5"} << 1
                                    << "WANN: ok\nVER: failed (+ERR=-3)\nTCPTO: not run\n" << "";
    QTest::newRow("nothing comes back") << QStringList{"--ip", "10.70.1.2", "--drop-at", "1"}
                                        << QStringList{"send", "--device", "10.70.1.2", "--wait", "300", "AT+VER"} << 1 << ""
                                        << "nothing came back";
    QTest::newRow("unknown option") << sim << QStringList{"search", "--frobnicate"} << 2 << "" << "frobnicate";
    QTest::newRow("module answers +ERR") << sim << QStringList{"send", "--device", "10.70.1.2", "AT+NOSUCH"} << 1
                                         << "AT+NOSUCH\n\n+ERR=-2\n" << "mirdo-cli send: the module answered +ERR=-2";
    QTest::newRow("too few values") << sim << QStringList{"write", "--device", "10.70.1.2", "WANN=STATIC"} << 2 << ""
                                    << "WANN takes 3 value(s) (mode,ip,mask), not 1";
}

void TestUdpE2E::cliFailures()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, cliArgs);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QVERIFY2(MakeLan(false), qPrintable(FLab->LastError()));
    TSimProcess sim;
    QVERIFY2(sim.Start(simArgs, FMod1), qPrintable(sim.Error()));
    QStringList args = cliArgs + QStringList{"--interval", "100"};
    if (args[0] == QLatin1String("read") || args[0] == QLatin1String("write"))
        args << QStringLiteral("--catalog") << CatalogFile();
    const TCliRun r = Cli(args);
    QCOMPARE(r.code, code);
    QCOMPARE(r.out, out);
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(TestUdpE2E)
#include "test_udp_e2e.moc"
