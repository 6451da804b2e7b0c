// The export of a module's set commands two ways against one simulated module
// on loopback: the window (read, export mode, rows marked, saved) and
// mirdo-cli export for the same commands must write the same bytes.
#include "app/uConsole.h"
#include "app/uDevList.h"
#include "app/uExportPanel.h"
#include "app/uGridRows.h"
#include "app/uMain.h"
#include "app/uParamGrid.h"
#include "catalog/uDmDatabase.h"
#include "comm/uUdpTrx.h"
#include "simprocess.h"
#include "support/uIniOpt.h"
#include "support/uIniSearch.h"
#include "testsupport.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;

// Checks that exporting three set commands from the window, and from the command-line tool,
// against one simulated module gives byte-identical files.
class TestGuiExportE2e : public QObject {
    Q_OBJECT
private slots:
    void windowAndCliWriteTheSameBytes();
};

void TestGuiExportE2e::windowAndCliWriteTheSameBytes()
{
    const quint16 port = FreeUdpPort();
    const QString mod = LoopbackAddr(2);
    QTemporaryDir dir;
    const QString catalog = dir.filePath("data.db");
    // The catalog is copied so the option inserted below changes only the copy. The simulator, the
    // window and the command-line tool all read this same copy.
    QVERIFY(QFile::copy(BinDir() + "/data.db", catalog));
    // Values other than the catalog's defaults, one with blanks.
    TSimProcess sim;
    // The module starts with three values set by command line, one with blanks, so the exported
    // lines cannot be mistaken for catalog defaults.
    QVERIFY2(sim.Start({"--ip", mod, "--port", QString::number(port), "--catalog", catalog, "--set",
                        QStringLiteral("MID=my module 7"), "--set", "UART=9600,7,1,EVEN,NFC", "--set",
                        "WANN=STATIC,10.1.2.3,255.255.0.0,10.1.0.1"}),
             qPrintable(sim.Error()));

    TDmDatabase db(catalog);
    db.InsOptItem("default_use_udp", true, QString(), "bool");
    IniOpt() = TIniOpt(); // the default interval: see test_gui_e2e
    IniSearch() = TIniSearch();
    // Searches go to the simulator's free port.
    IniSearch().SearchPort = port;
    TMainEnv env;
    env.sSoftCfgFile = dir.filePath("SoftCfg.ini");
    env.FirewallQuery = [] { return QString(); };
    env.Console.sDocumentsDir = dir.path();
    // Any message the console would show fails the test at once.
    env.Console.ShowMessage = [](QWidget *, const QString &t) { QFAIL(qPrintable(t)); };
    const QStringList toolIps{LoopbackAddr(1)};
    env.MakeTrx = [toolIps](bool) -> std::unique_ptr<TTrx> {
        auto t = std::make_unique<TUdpTrx>();
        // The window sees only LoopbackAddr(1) as its local address, which keeps it apart from
        // LoopbackAddr(5) used by the command-line tool below.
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
    w.findChild<QAction *>("ActionSearch")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w.ActiveSend()->GetDevices().Count(), 1, 5000);
    TDevice *dev = w.ActiveSend()->GetDevices().GetItem(0);
    w.DevList()->OnDevParamsQuery(dev);
    TParamGrid *grid = w.ParamGrid();
    const QStringList words{"MID", "WANN", "UART"};
    for (const QString &word : words) {
        TGridRow *row = grid->GridRowByName("cxGrid_Cmd_" + word);
        QVERIFY2(row, qPrintable(word));
        // Waits until each row's query succeeded, so the exported values come from the module.
        QTRY_COMPARE_WITH_TIMEOUT(row->ContentStyle, cxStyleQueryResultSuccess, 10000);
    }

    w.findChild<QAction *>("ActionExport")->trigger();
    // Marked in another order than the grid's.
    for (const QString &word : {QStringLiteral("UART"), QStringLiteral("MID"), QStringLiteral("WANN")}) {
        TGridRow *row = grid->GridRowByName("cxGrid_Cmd_" + word);
        // Scrolls first so the row has a valid visual rect; an off-screen row would give an
        // invalid rect and the click would miss.
        grid->scrollTo(grid->GridModel()->IndexOf(row, 0));
        const QRect r = grid->visualRect(grid->GridModel()->IndexOf(row, 0));
        QVERIFY2(r.isValid(), qPrintable(word));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        // In export mode, a click on a row's first cell marks it, shown by the kImgExportOn image.
        QCOMPARE(row->Cell(0)->iImage, int(TParamGrid::kImgExportOn));
    }
    const QString text = w.Console()->ExportTextByGridRowSelect();
    QVERIFY2(text.contains(QStringLiteral("AT+MID=my module 7\r\n")) && text.contains("AT+UART=9600,7,1,EVEN,NFC\r\n")
                 && text.contains("AT+WANN=STATIC,10.1.2.3,255.255.0.0,10.1.0.1\r\n"),
             qPrintable(text));
    TExportPanel *panel = w.Console()->ExportPanel();
    // A bare file name: the save lands in the documents directory set to dir.path() above.
    panel->FileEdit()->setText("window.txt");
    panel->SaveButton()->click();
    QFile winFile(dir.filePath("window.txt"));
    QVERIFY(winFile.open(QIODevice::ReadOnly));
    const QByteArray winBytes = winFile.readAll();

    // The command line, from another local address, the words in any order and case.
    QProcess p;
    // The tool gets the words in another order, and "uart" in lower case, yet its file must equal
    // the window's byte for byte.
    p.start(Program("mirdo-cli"), {"export", "--device", mod, "--port", QString::number(port), "--local",
                                   LoopbackAddr(5), "--catalog", catalog, "--interval", "100", "-o",
                                   dir.filePath("cli.txt"), "uart", "WANN", "MID"});
    QVERIFY(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitCode() == 0, qPrintable(err));
    // On success the tool prints the output path on stdout.
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), dir.filePath("cli.txt"));
    QFile cliFile(dir.filePath("cli.txt"));
    QVERIFY(cliFile.open(QIODevice::ReadOnly));
    QCOMPARE(cliFile.readAll(), winBytes);

    // A command the catalog does not have: a usage error, nothing written.
    QProcess bad;
    bad.start(Program("mirdo-cli"), {"export", "--device", mod, "--port", QString::number(port), "--local",
                                     LoopbackAddr(5), "--catalog", catalog, "-o", dir.filePath("bad.txt"), "NOSUCH"});
    QVERIFY(bad.waitForFinished(30000));
    // An unknown command word ends with exit code 2 and creates no output file.
    QCOMPARE(bad.exitCode(), 2);
    QVERIFY(!QFile::exists(dir.filePath("bad.txt")));
}

QTEST_MAIN(TestGuiExportE2e)
#include "test_gui_export_e2e.moc"
