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
    void searchReadEditWrite();
};

// Asks one module for a command's values, from an address of our own.
static QString AskModule(const QString &moduleIp, quint16 port, const QString &cmd)
{
    QUdpSocket s;
    if (!s.bind(QHostAddress(LoopbackAddr(9)), 0))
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

void TestGuiE2e::searchReadEditWrite()
{
    const quint16 port = FreeUdpPort();
    const QString tool = LoopbackAddr(1), modA = LoopbackAddr(2), modB = LoopbackAddr(3);
    QTemporaryDir dir;
    const QString shipped = BinDir() + "/data.db";
    QVERIFY(QFile::copy(shipped, dir.filePath("data.db")));
    TDmDatabase db(dir.filePath("data.db"));
    db.InsOptItem("default_use_udp", true, QString(), "bool");

    TSimProcess sim;
    QVERIFY2(sim.Start({"--ip", modA + "," + modB, "--port", QString::number(port), "--catalog", shipped}),
             qPrintable(sim.Error()));

    IniOpt() = TIniOpt();
    IniOpt().ATUdpSendIntervalMs = 50;
    IniOpt().ATMaxReSendNum = 3;
    IniSearch() = TIniSearch();
    IniSearch().SearchPort = port;

    TMainEnv env;
    env.sSoftCfgFile = dir.filePath("SoftCfg.ini");
    env.FirewallQuery = [] { return QString(); };
    env.MakeTrx = [tool](bool udp) -> std::unique_ptr<TTrx> {
        auto t = std::make_unique<TUdpTrx>();
        Q_ASSERT(udp);
        t->UdpSvr()->LocalIpList = [tool](QStringList &l) { l = QStringList{tool}; return 1; };
        return t;
    };
    TfrmMain w(std::move(env));
    w.SetCatalog(&db);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.UsesUdp());

    // Search: both modules listed, and reachable once their pings are back.
    w.ActionSearch->trigger();
    TDevList *list = w.lvDevs;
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
    TParamGrid *grid = w.cxVerticalGridParams;
    TGridRow *uart = grid->GridRowByName("cxGrid_Cmd_UART");
    QVERIFY(uart);
    QTRY_COMPARE_WITH_TIMEOUT(uart->ContentStyle, cxStyleQueryResultSuccess, 10000);
    QCOMPARE(uart->Cell(0)->ValueText(), AskModule(modA, port, "UART").split(',').value(0));

    // Edit the baud rate: all cells of the row go to both selected modules.
    QCOMPARE(uart->Cell(0)->sParamType, QString("TcxComboBoxProperties"));
    grid->CommitCellEdit(uart->Cell(0), QString("9600"));
    QTRY_VERIFY_WITH_TIMEOUT(AskModule(modA, port, "UART").startsWith("9600,"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(AskModule(modB, port, "UART").startsWith("9600,"), 10000);
    QCOMPARE(AskModule(modA, port, "UART"), AskModule(modB, port, "UART"));
    QTRY_VERIFY_WITH_TIMEOUT(w.cxRichEditLog->Model()->PlainText().count("Set success") >= 2, 5000);

    const QString out = qEnvironmentVariable("MIRDO_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        // A desktop-sized window for the picture (the offscreen screen is small).
        w.setWindowState(Qt::WindowNoState);
        w.resize(1600, 900);
        grid->scrollToTop();
        QTest::qWait(200);
        QVERIFY(w.grab().save(out + "/main-window-read.png"));
    }
}

QTEST_MAIN(TestGuiE2e)
#include "test_gui_e2e.moc"
