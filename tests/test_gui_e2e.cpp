// The configurator against simulated modules on loopback addresses: search,
// click, read, edit, write to two selected modules, and the modules' stored
// values checked by asking them directly.
#include "app/uDevList.h"
#include "app/uLogView.h"
#include "app/uMain.h"
#include "app/uParamGrid.h"
#include "app/uGridRows.h"
#include "catalog/uDmDatabase.h"
#include "comm/uUdpTrx.h"
#include "netlab.h"
#include "simprocess.h"
#include "support/uIniOpt.h"
#include "support/uIniSearch.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QTreeWidget>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

using namespace testsupport;

class TestGuiE2e : public QObject {
    Q_OBJECT
private slots:
    void searchReadEditWriteOnLoopback();
    void searchReadEditWriteInNamespaces();

private:
    // The whole flow against modules at modA and modB on the given port, with
    // the window bound to toolIps; the test asks the modules from askFrom.
    void Flow(const QString &modA, const QString &modB, quint16 port, const QStringList &toolIps,
              const QString &askFrom, const QString &screenshot);
};

// Asks one module for a command's values, from an address of our own.
static QString AskModule(const QString &askFrom, const QString &moduleIp, quint16 port, const QString &cmd)
{
    QUdpSocket s;
    if (!s.bind(QHostAddress(askFrom), 0))
        return QStringLiteral("bind failed");
    s.writeDatagram("AT+" + cmd.toLatin1() + "\r\n", QHostAddress(moduleIp), port);
    QByteArray all;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3000 && !all.contains("+OK")) {
        if (s.waitForReadyRead(200))
            while (s.hasPendingDatagrams())
                all += s.receiveDatagram().data();
    }
    const int at = all.indexOf("+OK=");
    return at < 0 ? QString::fromLatin1(all) : QString::fromLatin1(all.mid(at + 4)).trimmed();
}

void TestGuiE2e::searchReadEditWriteOnLoopback()
{
    const quint16 port = FreeUdpPort();
    const QString modA = LoopbackAddr(2), modB = LoopbackAddr(3);
    TSimProcess sim;
    QVERIFY2(sim.Start({"--ip", modA + "," + modB, "--port", QString::number(port), "--catalog", BinDir() + "/data.db"}),
             qPrintable(sim.Error()));
    Flow(modA, modB, port, {LoopbackAddr(1)}, LoopbackAddr(9), "main-window-read.png");
}

void TestGuiE2e::searchReadEditWriteInNamespaces()
{
    const QString why = TNetLab::SkipReason();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    // A tool host and a LAN host with two modules, joined by a veth pair. The
    // window runs inside the tool namespace with the host's own address list.
    TNetLab lab;
    const QString toolNs = lab.AddNs("tool"), lanNs = lab.AddNs("lan");
    QVERIFY2(!toolNs.isEmpty() && !lanNs.isEmpty(), qPrintable(lab.LastError()));
    QVERIFY2(lab.Link(toolNs, "eth0", "10.91.7.1/24", lanNs, "eth0", "10.91.7.2/24"), qPrintable(lab.LastError()));
    QVERIFY2(lab.AddAddr(lanNs, "eth0", "10.91.7.3/24"), qPrintable(lab.LastError()));
    TSimProcess sim;
    QVERIFY2(sim.Start({"--ip", "10.91.7.2,10.91.7.3", "--catalog", BinDir() + "/data.db"}, lanNs),
             qPrintable(sim.Error()));
    QVERIFY2(lab.Enter(toolNs), qPrintable(lab.LastError()));
    struct TLeave { TNetLab &l; ~TLeave() { l.Leave(); } } leave{lab};
    Flow("10.91.7.2", "10.91.7.3", 48899, {}, "10.91.7.1", QString());
}

void TestGuiE2e::Flow(const QString &modA, const QString &modB, quint16 port, const QStringList &toolIps,
                      const QString &askFrom, const QString &screenshot)
{
    QTemporaryDir dir;
    const QString shipped = BinDir() + "/data.db";
    QVERIFY(QFile::copy(shipped, dir.filePath("data.db")));
    TDmDatabase db(dir.filePath("data.db"));
    db.InsOptItem("default_use_udp", true, QString(), "bool");

    // The default interval: a reply that comes at once is answered at once
    // whatever it is, and a simulator slowed by a busy machine still answers
    // in time (a tight interval made reads time out under load).
    IniOpt() = TIniOpt();
    IniSearch() = TIniSearch();
    IniSearch().SearchPort = port;

    TMainEnv env;
    env.sSoftCfgFile = dir.filePath("SoftCfg.ini");
    env.FirewallQuery = [] { return QString(); };
    env.MakeTrx = [toolIps](bool) -> std::unique_ptr<TTrx> {
        auto t = std::make_unique<TUdpTrx>();
        if (!toolIps.isEmpty())
            t->UdpSvr()->LocalIpList = [toolIps](QStringList &l) {
                l = toolIps;
                return static_cast<int>(l.size());
            };
        return t;
    };
    TfrmMain w(std::move(env));
    w.SetCatalog(&db);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.UsesUdp());

    // Search: both modules listed, and reachable once their pings are back.
    w.findChild<QAction *>("ActionSearch")->trigger();
    TDevList *list = w.DevList();
    QTRY_COMPARE_WITH_TIMEOUT(w.ActiveSend()->GetDevices().Count(), 2, 5000);
    auto devAt = [&](const QString &ip) -> TDevice * {
        TDevices &devs = w.ActiveSend()->GetDevices();
        for (int i = 0; i < devs.Count(); ++i)
            if (devs.GetItem(i)->DsIp == ip)
                return devs.GetItem(i);
        return nullptr;
    };
    TDevice *a = devAt(modA);
    TDevice *b = devAt(modB);
    QVERIFY(a && b);
    QTRY_VERIFY_WITH_TIMEOUT(list->LvItemByDev(a) && list->LvItemByDev(b), 5000);
    // Select both (the selection waits for each device's ping).
    QTRY_VERIFY_WITH_TIMEOUT((list->SetItemChecked(list->LvItemByDev(a), true), a->DbChecked), 5000);
    QTRY_VERIFY_WITH_TIMEOUT((list->SetItemChecked(list->LvItemByDev(b), true), b->DbChecked), 5000);

    // Read module A: every visible command row gets its answer.
    list->OnDevParamsQuery(a);
    TParamGrid *grid = w.ParamGrid();
    TGridRow *uart = grid->GridRowByName("cxGrid_Cmd_UART");
    QVERIFY(uart);
    QTRY_COMPARE_WITH_TIMEOUT(uart->ContentStyle, cxStyleQueryResultSuccess, 10000);
    QCOMPARE(uart->Cell(0)->ValueText(), AskModule(askFrom, modA, port, "UART").split(',').value(0));

    // Edit the baud rate: all cells of the row go to both selected modules.
    QCOMPARE(uart->Cell(0)->sParamType, QString("TcxComboBoxProperties"));
    grid->CommitCellEdit(uart->Cell(0), QString("9600"));
    QTRY_VERIFY_WITH_TIMEOUT(AskModule(askFrom, modA, port, "UART").startsWith("9600,"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(AskModule(askFrom, modB, port, "UART").startsWith("9600,"), 10000);
    QCOMPARE(AskModule(askFrom, modA, port, "UART"), AskModule(askFrom, modB, port, "UART"));
    QTRY_VERIFY_WITH_TIMEOUT(w.LogView()->Model()->PlainText().count("Set success") >= 2, 5000);

    const QString out = qEnvironmentVariable("MIRDO_SCREENSHOT_DIR");
    if (!out.isEmpty() && !screenshot.isEmpty()) {
        // A desktop-sized window for the picture (the offscreen screen is small).
        w.setWindowState(Qt::WindowNoState);
        w.resize(1280, 800);
        grid->scrollToTop();
        // The search button rests half a second after a search; show it ready.
        QTRY_VERIFY(w.findChild<QAction *>("ActionSearch")->isEnabled());
        QTest::qWait(200);
        QVERIFY(w.grab().save(out + "/" + screenshot));
    }
}

QTEST_MAIN(TestGuiE2e)
#include "test_gui_e2e.moc"
