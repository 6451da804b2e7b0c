// The upgrade window for several modules: its rows follow the upgrades (stage,
// progress, result), Start refuses a bad image or a server that cannot start
// with the reason shown, Stop ends the rest, the report is saved; the device
// list's pop-up offers "Upgrade selected...". The modules are played through a
// stand-in server. Also the screenshot for the README.
#include "app/uDevList.h"
#include "app/uFrmFwUpMany.h"
#include "app/uFwUpEntry.h"
#include "comm/uDevice.h"
#include "fakefwupsvr.h"
#include "platform/manualclock.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::TFakeSvr;

namespace {

// The fourth module is at 2.0.0, the version TWin sets as sSkipVersion, so it is skipped and never
// sent the upgrade-mode command. The others start at 1.0.0 and share the local address 10.0.0.1.
const QList<TrFwUpTarget> cTargets{
    {QStringLiteral("02AB00000001"), QStringLiteral("10.0.0.11"), QStringLiteral("1.0.0"), QStringLiteral("10.0.0.1"), -1},
    {QStringLiteral("02AB00000002"), QStringLiteral("10.0.0.12"), QStringLiteral("1.0.0"), QStringLiteral("10.0.0.1"), -1},
    {QStringLiteral("02AB00000003"), QStringLiteral("10.0.0.13"), QStringLiteral("1.0.0"), QStringLiteral("10.0.0.1"), -1},
    {QStringLiteral("02AB00000004"), QStringLiteral("10.0.0.14"), QStringLiteral("2.0.0"), QStringLiteral("10.0.0.1"), -1},
};

// Members are built in declaration order and destroyed in reverse. The folder, clock and server
// therefore exist before the window is made in the constructor, and they outlive it.
struct TWin {
    QTemporaryDir dir;
    TManualClock clock;
    std::shared_ptr<TFakeSvr> svr = std::make_shared<TFakeSvr>();
    std::unique_ptr<TFrmFwUpMany> w;

    // The default image is the tag "SIM1" followed by 100000 bytes, the total that PlayMixedRun's
    // Progress calls report.
    explicit TWin(const QByteArray &image = QByteArray("SIM1") + QByteArray(100000, 'x'))
    {
        QFile f(dir.filePath(QStringLiteral("fw.bin")));
        f.open(QIODevice::WriteOnly);
        f.write(image);
        f.close();
        TMassFwUpParams p;
        // The window's device params use the manual clock, so elapsed times only move with Advance
        // and come out exact.
        p.Dev.Clock = &clock;
        p.Dev.iCountdown = 30;
        p.sSkipVersion = QStringLiteral("2.0.0");
        // f is closed first, so the window reads the complete file. f.fileName() is its path
        // inside dir.
        w = std::make_unique<TFrmFwUpMany>(nullptr, svr, cTargets, p, f.fileName());
    }
    // Finds a child of the window by object name, or null if none has that name.
    template <class T> T *Get(const char *name) const { return w->findChild<T *>(QString::fromLatin1(name)); }
    QTableWidget *Table() const { return Get<QTableWidget>("tvFwUpModules"); }
    QString Cell(int row, int col) const { return Table()->item(row, col)->text(); }
    // The progress bar counts in thousandths: Progress(ip, 61000, 100000) shows as 610, and a full
    // transfer as 1000.
    int Bar(int row) const { return static_cast<QProgressBar *>(Table()->cellWidget(row, TFrmFwUpMany::colProgress))->value(); }
    void Click(const char *name) { QTest::mouseClick(Get<QPushButton>(name), Qt::LeftButton); }
    // The four modules in four different states.
    void PlayMixedRun()
    {
        // Module 1 goes through BOOTP with the right tag, the transfer and completion. After
        // Advance(12400) it answers the search with version 1.0.1, which its row shows as upgraded
        // in 12.4 s. Module 2's BOOTP carries "BAD!" instead of "SIM1" and fails verification.
        // Module 3 stops at 61000 of 100000 bytes, and module 4 is skipped.
        Click("cxButtonStartUp");
        svr->Bootp(cTargets[0].sMac, "SIM1");
        svr->Fetch(cTargets[0].sIp);
        svr->Progress(cTargets[0].sIp, 100000, 100000);
        svr->Complete(cTargets[0].sIp, true);
        clock.Advance(12400);
        // The search answer is address, MAC, name and version, separated by commas. The last field
        // is the version the result reports.
        w->SearchAnswer(QStringLiteral("10.0.0.11,02AB00000001,serial-server,1.0.1"));
        svr->Bootp(cTargets[1].sMac, "BAD!");
        svr->Bootp(cTargets[2].sMac, "SIM1");
        svr->Fetch(cTargets[2].sIp);
        svr->Progress(cTargets[2].sIp, 61000, 100000);
    }
};

} // namespace

class TestGuiFwUpMany : public QObject {
    Q_OBJECT
private slots:
    void rowsBeforeStart();
    void rowsFollowTheUpgrades();
    void refusedStarts_data();
    void refusedStarts();
    void stopAndReport();
    void devListOffersIt();
    void entryTakesTheSelectedModules();
    void screenshot();
};

void TestGuiFwUpMany::rowsBeforeStart()
{
    // There is one row per target, in the order of cTargets. Stop and Save report stay off until a
    // run has started.
    TWin t;
    QCOMPARE(t.Table()->rowCount(), 4);
    QCOMPARE(t.Cell(1, TFrmFwUpMany::colMac), QStringLiteral("02AB00000002"));
    QCOMPARE(t.Cell(1, TFrmFwUpMany::colIp), QStringLiteral("10.0.0.12"));
    QCOMPARE(t.Cell(3, TFrmFwUpMany::colVer), QStringLiteral("2.0.0"));
    QVERIFY(t.Get<QPushButton>("cxButtonStartUp")->isEnabled());
    QVERIFY(!t.Get<QPushButton>("cxButtonStop")->isEnabled());
    QVERIFY(!t.Get<QPushButton>("cxButtonSaveReport")->isEnabled());
}

void TestGuiFwUpMany::rowsFollowTheUpgrades()
{
    TWin t;
    t.PlayMixedRun();
    QCOMPARE(t.svr->UpModeSentTo.size(), 3); // the fourth is at the version to skip
    QCOMPARE(t.Cell(0, TFrmFwUpMany::colResult), QStringLiteral("upgraded to 1.0.1 (12.4 s)"));
    QCOMPARE(t.Bar(0), 1000);
    // Module 2's failure names the stage and the reason, in red, and its stage column reads "done"
    // because it has ended.
    QCOMPARE(t.Cell(1, TFrmFwUpMany::colResult), QStringLiteral("failed: 2. Verify upgrade info(Firmware does not match)"));
    QCOMPARE(t.Table()->item(1, TFrmFwUpMany::colResult)->foreground().color(), QColor(Qt::red));
    QCOMPARE(t.Cell(2, TFrmFwUpMany::colStage), QStringLiteral("3. Transfer the file(Please wait patiently...)"));
    QCOMPARE(t.Cell(1, TFrmFwUpMany::colStage), QStringLiteral("done"));
    // 61000 of 100000 bytes shows as 610.
    QCOMPARE(t.Bar(2), 610);
    QCOMPARE(t.Cell(3, TFrmFwUpMany::colResult), QStringLiteral("skipped: already at version 2.0.0"));
    QVERIFY(!t.Get<QPushButton>("cxButtonStartUp")->isEnabled());
    QVERIFY(t.Get<QPushButton>("cxButtonStop")->isEnabled());
    // The last one ends: the run is over.
    t.svr->Complete(cTargets[2].sIp, true);
    t.w->SearchAnswer(QStringLiteral("10.0.0.13,02AB00000003,x,1.0.1"));
    QVERIFY(t.Get<QPushButton>("cxButtonStartUp")->isEnabled());
    QVERIFY(!t.Get<QPushButton>("cxButtonStop")->isEnabled());
    QCOMPARE(t.Get<QLabel>("cxLabelSummary")->text(), QStringLiteral("Upgraded: 2   Skipped: 1   Failed: 1   Modules: 4"));
}

void TestGuiFwUpMany::refusedStarts_data()
{
    // The "%1" in why is replaced by the file box's text, the image path.
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("serverStarts");
    QTest::addColumn<QString>("why"); // %1: the file
    // An empty image is refused even though the server would start. The other row has a valid
    // image but a server that will not start, and its sStartError is shown word for word.
    QTest::newRow("empty image") << QByteArray() << true << "Firmware: %1 is shorter than the 4-byte firmware tag plus at least one byte of image: it is empty";
    QTest::newRow("ports not to be had") << QByteArray("SIM1xx") << false
                                         << "Cannot use UDP port 67 (BOOTP): Permission denied.";
}

void TestGuiFwUpMany::refusedStarts()
{
    QFETCH(QByteArray, image);
    QFETCH(bool, serverStarts);
    QFETCH(QString, why);
    TWin t(image);
    // bStartOk decides whether the server's start succeeds. sStartError is set for both rows and
    // only reaches the label when the start fails.
    t.svr->bStartOk = serverStarts;
    t.svr->sStartError = QStringLiteral("Cannot use UDP port 67 (BOOTP): Permission denied.");
    // The window is shown because a child's isVisible is false while its window is hidden.
    t.w->show();
    t.Click("cxButtonStartUp");
    QLabel *error = t.Get<QLabel>("cxLabelError");
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), why.contains(QLatin1String("%1")) ? why.arg(t.Get<QLineEdit>("cxButtonEditFile")->text()) : why);
    // No module was sent the upgrade-mode command, and Start stays usable.
    QVERIFY(t.svr->UpModeSentTo.isEmpty());
    QVERIFY(t.Get<QPushButton>("cxButtonStartUp")->isEnabled());
}

void TestGuiFwUpMany::stopAndReport()
{
    TWin t;
    t.PlayMixedRun();
    // Stop ends the run while module 3 is still transferring, so its result says so.
    t.Click("cxButtonStop");
    QCOMPARE(t.Cell(2, TFrmFwUpMany::colResult), QStringLiteral("stopped: stopped while transferring"));
    QVERIFY(t.Get<QPushButton>("cxButtonSaveReport")->isEnabled());
    const QString report = t.dir.filePath(QStringLiteral("r.csv"));
    // The report is comma-separated with CRLF line ends: a first line plus one line per module,
    // five in all. A module's line holds MAC, address, old version, new version, result, reason
    // and seconds.
    QVERIFY(t.w->SaveReport(report));
    QFile f(report);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[1], QStringLiteral("02AB00000001,10.0.0.11,1.0.0,1.0.1,upgraded,,12.4"));
    // Module 2 has no new version and carries the failed stage in its reason; only the start of
    // the line is compared.
    QVERIFY(lines[2].startsWith(QLatin1String("02AB00000002,10.0.0.12,1.0.0,,failed,2. Verify upgrade info(Firmware does not match)")));
    // A path inside a missing folder cannot be written: SaveReport returns false and the error
    // label names the path.
    QVERIFY(!t.w->SaveReport(t.dir.filePath(QStringLiteral("none/r.csv"))));
    QVERIFY(t.Get<QLabel>("cxLabelError")->text().contains(QLatin1String("none/r.csv")));
}

void TestGuiFwUpMany::devListOffersIt()
{
    // The action is found by its object name. Triggering it must call OnFwUpgradeMany once, and
    // SetFwUpVisible(false) hides it.
    TDevList list;
    int asked = 0;
    list.OnFwUpgradeMany = [&asked] { ++asked; };
    auto *action = list.findChild<QAction *>(QStringLiteral("dxBarLargeButtonLvFwUpMany"));
    QVERIFY(action);
    QCOMPARE(action->text(), QStringLiteral("Upgrade selected\u2026"));
    action->trigger();
    QCOMPARE(asked, 1);
    list.SetFwUpVisible(false);
    QVERIFY(!action->isVisible());
}

void TestGuiFwUpMany::entryTakesTheSelectedModules()
{
    bool firewallOn = false;
    QStringList messages;
    TFwUpSvrParams sp;
    sp.wCmdPort = sp.wBootpPort = sp.wTftpPort = 0;
    sp.sBroadcastIp = QStringLiteral("127.0.0.1");
    sp.fnLocalIps = [] { return QStringList{QStringLiteral("127.0.0.1")}; };
    // This entry gets no log.
    TFwUpEntry entry(nullptr, [&firewallOn] { return firewallOn; },
                     [&messages](QWidget *, const QString &text) { messages << text; }, sp);
    TDevices devs;
    for (int i = 1; i <= 3; ++i) {
        TrBinding b;
        b.sLocalIp = QStringLiteral("10.0.0.1");
        b.sPeerIp = QStringLiteral("10.0.0.%1").arg(10 + i);
        devs.AddEx(b.sPeerIp, QStringLiteral("02AB0000000%1").arg(i), QStringLiteral("m%1").arg(i), QStringLiteral("1.0"), b);
    }
    // Nothing ticked: said, no window.
    QVERIFY(!entry.OpenMany(nullptr, devs, {}));
    // The refusal is reported once, through the message callback.
    QCOMPARE(messages.size(), 1);
    devs.GetItem(0)->DbChecked = true;
    devs.GetItem(2)->DbChecked = true;
    // The window has no parent, so the unique_ptr owns it.
    std::unique_ptr<TFrmFwUpMany> w(entry.OpenMany(nullptr, devs, {}));
    QVERIFY(w);
    auto *table = w->findChild<QTableWidget *>(QStringLiteral("tvFwUpModules"));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, TFrmFwUpMany::colIp)->text(), QStringLiteral("10.0.0.11"));
    QCOMPARE(table->item(1, TFrmFwUpMany::colMac)->text(), QStringLiteral("02AB00000003"));
    // The firewall check comes first, as for one module.
    firewallOn = true;
    QVERIFY(!entry.OpenMany(nullptr, devs, {}));
    QCOMPARE(messages.last(), TFwUpEntry::cFirewallMsg);
}

void TestGuiFwUpMany::screenshot()
{
    // The window in the middle of a run, for the README.
    TWin t;
    // A fixed size of 1280 by 800 keeps the picture the same from run to run. Waiting for exposure
    // makes grab draw the laid-out window.
    t.w->resize(1280, 800);
    t.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.w.get()));
    t.PlayMixedRun();
    // MIRDO_SHOT_DIR picks the folder. Otherwise it is mirdo-shots under the system temporary
    // folder, created if missing.
    const QString dir = qEnvironmentVariable("MIRDO_SHOT_DIR", QDir::temp().filePath(QStringLiteral("mirdo-shots")));
    QDir().mkpath(dir);
    QVERIFY(t.w->grab().save(dir + QStringLiteral("/fwup-many.png")));
}

QTEST_MAIN(TestGuiFwUpMany)
#include "test_gui_fwupmany.moc"
