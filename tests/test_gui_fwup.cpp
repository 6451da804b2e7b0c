// The upgrade window on the offscreen platform, against a real upgrade server
// on loopback: captions, the MAC box, the file hint, the local address list,
// a start that is refused, a start that runs into its countdown, closing.
#include "app/uFrmDevFwUp.h"
#include "app/uFwUpEntry.h"
#include "fwup/uFwUpSvr.h"
#include "support/uIniFwUp.h"
#include "platform/localaddrs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

// Each slot builds its own window. QtTest calls init before every test function, so each test gets
// a fresh upgrade server with ports the system picks. The module socket and the temporary folder
// live as long as the test object.
class TestGuiFwUp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void captionsAndBoxes();
    void refusedStartLeavesWindowIdle();
    void portThatCannotBeHadIsShown();
    void badInputShowsReasonAndOpensNothing_data();
    void badInputShowsReasonAndOpensNothing();
    void longStageTextKeepsWidth();
    void countdownEndsWithFailureMark();
    void entryChecksFirewallAndSharesServer();

private:
    // Recreated by init for each test and handed to every window the test builds. ObserverCount
    // and GetbServerActive on it show whether a window registered with it or opened ports.
    std::shared_ptr<TFwUpSvr> FSvr;
    // Plays the module's command port on loopback. init binds it once to a free port and points
    // the server's module command port at it, so commands the server sends arrive here for the
    // tests to read or drain.
    QUdpSocket FModule;
    // Holds the firmware files the tests write. Every File call writes here, so paths passed to
    // ParamInit lie under FDir.path().
    QTemporaryDir FDir;
    // Writes data to name inside FDir, replacing any earlier content of that file. It returns the
    // full path, so a test can pass the result straight to ParamInit.
    QString File(const QString &name, const QByteArray &data)
    {
        const QString path = FDir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(data);
        return path;
    }
};

// The bind is skipped once FModule is bound, so its port stays the same across tests. Port 0 for
// the command, BOOTP and TFTP ports lets the system choose free ones, so tests need neither the
// standard ports nor each other's.
void TestGuiFwUp::init()
{
    if (FModule.state() != QAbstractSocket::BoundState)
        FModule.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    TFwUpSvrParams p;
    p.wCmdPort = p.wBootpPort = p.wTftpPort = 0;
    p.wModuleCmdPort = FModule.localPort();
    p.sBroadcastIp = QStringLiteral("127.0.0.1"); // nothing may leave the machine
    // The server sees loopback as its only local address, whatever interfaces the machine has.
    p.fnLocalIps = [] { return QStringList{QStringLiteral("127.0.0.1")}; };
    FSvr = std::make_shared<TFwUpSvr>(p);
}

void TestGuiFwUp::captionsAndBoxes()
{
    IniFwUp().FwUpChkMac = true;
    TFrmDevFwUp w(nullptr, FSvr);
    QCOMPARE(w.windowTitle(), QStringLiteral("Firmware upgrade"));
    QCOMPARE(w.cxLabelDevMac->text(), QStringLiteral("Device MAC:"));
    QCOMPARE(w.cxCheckBoxNoChkMac->text(), QStringLiteral("Do not verify MAC"));
    QCOMPARE(w.cxButtonStartUp->text(), QStringLiteral("Start upgrade"));
    QCOMPARE(w.RzPathBar1Caption[2]->text(), QStringLiteral("3. Transfer the file"));
    // Written for the firewalls a Linux host has, not for antivirus software.
    QVERIFY(w.cxLabelHint->text().contains(QStringLiteral("firewall")));
    QVERIFY(w.cxLabelHint->text().contains(QStringLiteral("67 and 69")));
    QVERIFY(!w.cxLabelHint->text().contains(QStringLiteral("antivirus")));

    const QString file = File(QStringLiteral("fw.bin"), "TAG1data");
    // ParamInit gets a path that does not exist. The MAC given in lower case shows in upper case
    // ("00a0b1c2d3e4" becomes "00A0B1C2D3E4"), and the file box's tooltip asks for a correct file
    // instead of showing the path.
    w.ParamInit(FDir.filePath(QStringLiteral("missing.bin")), QStringLiteral("00a0b1c2d3e4"), QStringLiteral("127.0.0.1"),
                QStringLiteral("127.0.0.1"), -1);
    QCOMPARE(w.cxTextEditDevMac->text(), QStringLiteral("00A0B1C2D3E4"));
    QVERIFY(w.cxCheckBoxNoChkMac->isChecked());
    QCOMPARE(w.cxButtonEditFile->toolTip(), QStringLiteral("Please specify correct file"));
    // Setting the file box's text alone, without ParamInit, is enough for the tooltip to become
    // the path and for the path to be stored as IniFwUp().FwUpPath.
    w.cxButtonEditFile->setText(file);
    QCOMPARE(w.cxButtonEditFile->toolTip(), file);
    QCOMPARE(IniFwUp().FwUpPath, file);

    // Typed letters become upper case.
    w.cxTextEditDevMac->clear();
    // keyClicks sends real key events, so the upper-casing happens as the user types: "aa bb"
    // shows as "AA BB" with the blank kept.
    QTest::keyClicks(w.cxTextEditDevMac, QStringLiteral("aa bb"));
    QCOMPARE(w.cxTextEditDevMac->text(), QStringLiteral("AA BB"));

    // A press on the local address list refills it; the typed text stays.
    w.cxComboBoxLoIp->setEditText(QStringLiteral("10.1.2.3"));
    QTest::mouseClick(w.cxComboBoxLoIp->lineEdit(), Qt::LeftButton);
    QStringList ips;
    GetLocalIpList(ips);
    QCOMPARE(w.cxComboBoxLoIp->count(), ips.size());
    QCOMPARE(w.cxComboBoxLoIp->currentText(), QStringLiteral("10.1.2.3"));
}

void TestGuiFwUp::refusedStartLeavesWindowIdle()
{
    // The image "TAG" is 3 bytes, shorter than the 4-byte tag plus one byte that the bad-input
    // rows require, so Start is refused.
    TFrmDevFwUp w(nullptr, FSvr);
    w.ParamInit(File(QStringLiteral("short.bin"), "TAG"), QStringLiteral("001122334455"), QStringLiteral("127.0.0.1"),
                QStringLiteral("127.0.0.1"), -1);
    QTest::mouseClick(w.cxButtonStartUp, Qt::LeftButton);
    // A refused start leaves the button enabled and the first stage caption with no note appended.
    QVERIFY(w.cxButtonStartUp->isEnabled());
    QCOMPARE(w.RzPathBar1Caption[0]->text(), QStringLiteral("1. Enter upgrade state"));
    // No command went out: the first datagram the module reads is a marker
    // sent to it now (a refused start sends nothing later either: the window
    // is idle, with no upgrade registered).
    QUdpSocket marker;
    // 8 is the byte count of "#marker#". writeDatagram returns -1 on failure, so the compare also
    // proves the marker was sent.
    QCOMPARE(marker.writeDatagram("#marker#", FModule.localAddress(), FModule.localPort()), qint64(8));
    // Pending datagrams are checked first, so a datagram already queued needs no wait.
    QVERIFY(FModule.hasPendingDatagrams() || FModule.waitForReadyRead(5000));
    QCOMPARE(FModule.receiveDatagram().data(), QByteArray("#marker#"));
    // Zero observers means the window did not register with the server for an upgrade.
    QCOMPARE(FSvr->ObserverCount(), 0);
}

void TestGuiFwUp::portThatCannotBeHadIsShown()
{
    // Another socket holds the BOOTP port: "Start upgrade" says which port,
    // the system's reason and who holds it, in the window, instead of doing
    // nothing visible.
    QUdpSocket holder;
    // holder takes a free loopback port, and the server is then told to use that port for BOOTP,
    // so the server's own bind of it fails with "Address already in use".
    QVERIFY(holder.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    TFwUpSvrParams p;
    p.wCmdPort = p.wTftpPort = 0;
    p.wBootpPort = holder.localPort();
    p.wModuleCmdPort = FModule.localPort();
    p.sBroadcastIp = QStringLiteral("127.0.0.1");
    p.fnLocalIps = [] { return QStringList{QStringLiteral("127.0.0.1")}; };
    // This server belongs to the test alone, so FSvr from init is left untouched.
    auto svr = std::make_shared<TFwUpSvr>(p);
    // Without a log the owner is not looked up beforehand: the bind itself fails.
    TFrmDevFwUp w(nullptr, svr);
    w.ParamInit(File(QStringLiteral("fw.bin"), "TAG1data"), QStringLiteral("001122334455"), QStringLiteral("127.0.0.1"),
                QStringLiteral("127.0.0.1"), -1);
    QTest::mouseClick(w.cxButtonStartUp, Qt::LeftButton);
    QVERIFY(w.cxLabelError->isVisible());
    // The message begins with the port number, the protocol name and the system's reason, followed
    // by a line break. QVERIFY2 prints the whole text if the check fails.
    QVERIFY2(w.cxLabelError->text().startsWith(QStringLiteral("Cannot use UDP port %1 (BOOTP): Address already in use.\n")
                                                   .arg(holder.localPort())),
             qPrintable(w.cxLabelError->text()));
    // holder belongs to this test process, so the owner named in the message must be this
    // process's own id.
    QVERIFY(w.cxLabelError->text().contains(QStringLiteral("held by process %1").arg(QCoreApplication::applicationPid())));
    QVERIFY(w.cxButtonStartUp->isEnabled());
    // The engine stays off and the button stays usable, so the user can try again.
    QVERIFY(!w.Engine().GetbEnable());
}

void TestGuiFwUp::badInputShowsReasonAndOpensNothing_data()
{
    QTest::addColumn<QString>("file"); // "%1": the test's folder
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("devIp");
    QTest::addColumn<QString>("loIp");
    QTest::addColumn<QString>("reason"); // "%1" as in file
    // ok names "%1/fw.bin", which the test function writes fresh for every row. Rows that vary
    // only the MAC or an address therefore always have a valid image.
    const QString ok = QStringLiteral("%1/fw.bin");
    // The messages show the MAC without its blanks: "00 11 22 33 44 5G" is reported as
    // '00112233445G', and "00 11 22" as '001122'.
    const QString mac = QStringLiteral("00 11 22 33 44 55");
    const QString lo = QStringLiteral("127.0.0.1");
    QTest::newRow("empty path") << "" << mac << lo << lo << "Firmware: no file chosen";
    QTest::newRow("missing file") << "%1/missing.bin" << mac << lo << lo << "Firmware: no such file: %1/missing.bin";
    QTest::newRow("directory") << "%1" << mac << lo << lo << "Firmware: %1 is a folder, not a file";
    // tag.bin holds exactly "TAG1": the 4-byte tag with no image byte after it.
    QTest::newRow("4-byte file") << "%1/tag.bin" << mac << lo << lo
                                 << "Firmware: %1/tag.bin is shorter than the 4-byte firmware tag plus at least one byte of image";
    QTest::newRow("bad MAC") << ok << "00 11 22 33 44 5G" << lo << lo << "Device MAC: '00112233445G' is not 12 hexadecimal digits";
    QTest::newRow("short MAC") << ok << "00 11 22" << lo << lo << "Device MAC: '001122' is not 12 hexadecimal digits";
    QTest::newRow("bad device IP") << ok << mac << "127.0.0" << lo << "Device IP: '127.0.0' is not an IPv4 address";
    QTest::newRow("bad local IP") << ok << mac << lo << "127.0.0.256" << "Local IP: '127.0.0.256' is not an IPv4 address";
    QTest::newRow("empty local IP") << ok << mac << lo << "" << "Local IP: '' is not an IPv4 address";
}

void TestGuiFwUp::badInputShowsReasonAndOpensNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, mac);
    QFETCH(QString, devIp);
    QFETCH(QString, loIp);
    QFETCH(QString, reason);
    // Both files are rewritten for every row, since any row may name either of them.
    File(QStringLiteral("fw.bin"), "TAG1data");
    File(QStringLiteral("tag.bin"), "TAG1");
    const QString dir = FDir.path();
    TFrmDevFwUp w(nullptr, FSvr);
    // The width is taken before the error appears, so the later check can show that a long red
    // message does not widen the window.
    const int width = w.width();
    // "%1" is replaced by the folder only when the row holds it, so rows like "empty path" pass
    // through unchanged.
    w.ParamInit(file.contains(QLatin1String("%1")) ? file.arg(dir) : file, mac, devIp, loIp, -1);
    QTest::mouseClick(w.cxButtonStartUp, Qt::LeftButton);
    QCOMPARE(w.cxLabelError->text(), reason.contains(QLatin1String("%1")) ? reason.arg(dir) : reason);
    QVERIFY(w.cxLabelError->isVisible());
    QCOMPARE(w.cxLabelError->palette().color(QPalette::WindowText), QColor(Qt::red));
    // Nothing opened: no server port, no window registered for the module.
    QVERIFY(!FSvr->GetbServerActive());
    QCOMPARE(FSvr->ObserverCount(), 0);
    QVERIFY(!w.Engine().GetbEnable());
    // The button stays usable; a corrected input starts, and the message goes.
    QVERIFY(w.cxButtonStartUp->isEnabled());
    QCOMPARE(w.width(), width);
    // The same window gets a corrected file, MAC and addresses. The start now goes through: the
    // engine is enabled, the server opens its ports, and the earlier message is hidden and
    // emptied.
    w.ParamInit(File(QStringLiteral("fw.bin"), "TAG1data"), QStringLiteral("001122334455"), QStringLiteral("127.0.0.1"),
                QStringLiteral("127.0.0.1"), -1);
    QTest::mouseClick(w.cxButtonStartUp, Qt::LeftButton);
    QVERIFY(w.Engine().GetbEnable());
    QVERIFY(FSvr->GetbServerActive());
    QVERIFY(!w.cxLabelError->isVisible());
    QCOMPARE(w.cxLabelError->text(), QString());
    // Closing the window ends the run and leaves the server, as countdownEndsWithFailureMark
    // checks after its own close.
    w.close();

    // A look at the window as a technician meets it, when asked for.
    const QString grabDir = qEnvironmentVariable("MIRDO_GRAB_DIR");
    // Only the "bad MAC" row takes the picture, so one image is saved per run rather than one per
    // data row. Without MIRDO_GRAB_DIR nothing is done.
    if (!grabDir.isEmpty() && QByteArray(QTest::currentDataTag()) == "bad MAC") {
        TFrmDevFwUp shown(nullptr, FSvr);
        shown.ParamInit(FDir.filePath(QStringLiteral("a/rather/long/path/to/a/firmware/image/that/does/not/exist.bin")),
                        QStringLiteral("001122334455"), QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), -1);
        QTest::mouseClick(shown.cxButtonStartUp, Qt::LeftButton);
        // Stage index 1 is the second bar. The note is long enough to show how it wraps next to
        // the error.
        shown.ShowStage(1, QStringLiteral("a note long enough to wrap over more than one line of the stage bar"), true);
        QVERIFY(shown.grab().save(grabDir + QStringLiteral("/fwup-error.png")));
        shown.close();
    }
}

void TestGuiFwUp::longStageTextKeepsWidth()
{
    TFrmDevFwUp w(nullptr, FSvr);
    // Empty parameters give a window with no file, MAC or addresses. Activating the layout first
    // makes the measured width the settled one.
    w.ParamInit(QString(), QString(), QString(), QString(), -1);
    w.layout()->activate();
    const int width = w.width();
    // "a very long note " is 17 characters; repeated 12 times it gives 204, and with 80 'x' added,
    // 284 characters on each of the three stage bars.
    for (int stage = 0; stage < 3; ++stage)
        w.ShowStage(stage, QStringLiteral("a very long note ").repeated(12) + QString(80, QLatin1Char('x')), true);
    // QTRY_COMPARE polls in case the caption is updated later. More than 200 characters shows the
    // long note reached the third bar.
    QTRY_COMPARE(w.RzPathBar1Caption[2]->text().size() > 200, true);
    w.layout()->activate();
    QCOMPARE(w.width(), width);
    // Minimum and maximum width both equal the width, so long texts have to wrap inside the fixed
    // width instead of stretching the window.
    QCOMPARE(w.minimumWidth(), width);
    QCOMPARE(w.maximumWidth(), width);
    // A long reason (a long path) wraps too.
    w.ParamInit(QStringLiteral("/no/such/").repeated(30) + QStringLiteral("fw.bin"), QStringLiteral("001122334455"),
                QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), -1);
    QTest::mouseClick(w.cxButtonStartUp, Qt::LeftButton);
    QVERIFY(w.cxLabelError->text().startsWith(QStringLiteral("Firmware: no such file")));
    w.layout()->activate();
    QCOMPARE(w.width(), width);
}

void TestGuiFwUp::countdownEndsWithFailureMark()
{
    TDevFwUpParams params;
    // Two countdown steps of 50 ms each run out within about 100 ms instead of real seconds. The
    // expected caption's "Timeout2s" matches iCountdown.
    params.iCountdown = 2;
    params.iSecondMs = 50;
    TFrmDevFwUp w(nullptr, FSvr, params);
    w.ParamInit(File(QStringLiteral("fw.bin"), "TAG1data"), QStringLiteral("00 11 22 33 44 55"),
                QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), -1);
    QTest::mouseClick(w.cxButtonStartUp, Qt::LeftButton);
    // The button stays disabled while the countdown runs.
    QVERIFY(!w.cxButtonStartUp->isEnabled());
    QVERIFY(FModule.waitForReadyRead(2000)); // the upgrade-mode command
    // Every datagram that arrived is drained, so none is left pending on FModule for a later test.
    while (FModule.hasPendingDatagrams())
        FModule.receiveDatagram();
    // Once the start goes through, the MAC is stored in the settings with its blanks removed.
    QCOMPARE(IniFwUp().FwUpDevMac, QStringLiteral("001122334455"));
    // QTRY_COMPARE waits until the countdown has run out and the first stage shows the timeout and
    // failure note.
    QTRY_COMPARE(w.RzPathBar1Caption[0]->text(), QStringLiteral("1. Enter upgrade state(Timeout2s,failure)"));
    // The first stage's image is shown along with the failure note, and the button is usable
    // again.
    QVERIFY(!w.RzPathBar1Image[0]->isHidden());
    QVERIFY(w.cxButtonStartUp->isEnabled());
    // Closing hides the window and leaves the server.
    w.close();
    QVERIFY(w.isHidden());
    QCOMPARE(FSvr->ObserverCount(), 0);
    QVERIFY(!FSvr->GetbServerActive());
}

void TestGuiFwUp::entryChecksFirewallAndSharesServer()
{
    bool firewallOn = true;
    QStringList messages;
    // log keeps the lines written to it.
    auto log = std::make_shared<TRecordingSink>();
    TFwUpSvrParams p;
    p.wCmdPort = p.wBootpPort = p.wTftpPort = 0;
    p.sBroadcastIp = QStringLiteral("127.0.0.1");
    // The firewall check and the message callback capture firewallOn and messages by reference, so
    // flipping firewallOn later changes what the next call sees.
    TFwUpEntry entry(log, [&firewallOn] { return firewallOn; },
                     [&messages](QWidget *, const QString &text) { messages << text; }, p);
    QWidget owner;
    // With the firewall on, ActionFwUpExecute returns null, shows one message through the callback
    // and creates no window under owner.
    QVERIFY(!entry.ActionFwUpExecute(&owner));
    QCOMPARE(messages, QStringList{QStringLiteral("请关闭防火墙！\r\nPlease close firewall!")});
    QVERIFY(owner.findChildren<TFrmDevFwUp *>().isEmpty());

    firewallOn = false;
    // The settings' device address and MAC are what a new window starts with.
    IniFwUp().FwUpDevIp = QStringLiteral("192.168.9.9");
    IniFwUp().FwUpDevMac = QStringLiteral("001122AABBCC");
    // Each call builds another window: two calls give two distinct windows, both children of
    // owner.
    TFrmDevFwUp *a = entry.ActionFwUpExecute(&owner);
    TFrmDevFwUp *b = entry.ActionFwUpExecute(&owner);
    QVERIFY(a && b && a != b);
    QCOMPARE(a->cxTextEditDevIp->text(), QStringLiteral("192.168.9.9"));
    QCOMPARE(a->cxTextEditDevMac->text(), QStringLiteral("001122AABBCC"));
    QCOMPARE(owner.findChildren<TFrmDevFwUp *>().size(), 2);
    QCOMPARE(entry.GetISubjectFwUp(), entry.GetISubjectFwUp()); // one server for all windows
}

QTEST_MAIN(TestGuiFwUp)
#include "test_gui_fwup.moc"
