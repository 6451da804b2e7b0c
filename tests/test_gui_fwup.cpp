// The upgrade window on the offscreen platform, against a real upgrade server
// on loopback: captions, the MAC box, the file hint, the local address list,
// a start that is refused, a start that runs into its countdown, closing.
#include "app/uFrmDevFwUp.h"
#include "app/uFwUpEntry.h"
#include "fwup/uFwUpSvr.h"
#include "support/uIniFwUp.h"
#include "support/uProFun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

class TestGuiFwUp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void captionsAndBoxes();
    void refusedStartLeavesWindowIdle();
    void countdownEndsWithFailureMark();
    void entryChecksFirewallAndSharesServer();

private:
    std::shared_ptr<TFwUpSvr> FSvr;
    QUdpSocket FModule;
    QTemporaryDir FDir;
    QString File(const QString &name, const QByteArray &data)
    {
        const QString path = FDir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(data);
        return path;
    }
};

void TestGuiFwUp::init()
{
    if (FModule.state() != QAbstractSocket::BoundState)
        FModule.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    TFwUpSvrParams p;
    p.wCmdPort = p.wBootpPort = p.wTftpPort = 0;
    p.wModuleCmdPort = FModule.localPort();
    p.sBroadcastIp = QStringLiteral("127.0.0.1"); // nothing may leave the machine
    p.fnLocalIps = [] { return QStringList{QStringLiteral("127.0.0.1")}; };
    FSvr = std::make_shared<TFwUpSvr>(p);
}

void TestGuiFwUp::captionsAndBoxes()
{
    IniFwUp().FwUpChkMac = true;
    TFrmDevFwUp w(nullptr, FSvr);
    QCOMPARE(w.windowTitle(), QStringLiteral("Firmware upgrade"));
    QCOMPARE(w.cxLabelDevMac->text(), QStringLiteral("Device MAC:"));
    QCOMPARE(w.cxCheckBoxNoChkMac->text(), QStringLiteral("Do not veify MAC"));
    QCOMPARE(w.cxButtonStartUp->text(), QStringLiteral("Start upgrade"));
    QCOMPARE(w.RzPathBar1Caption[2]->text(), QStringLiteral("3. Transfer the file"));
    QCOMPARE(w.cxLabelHint->text(), QStringLiteral("Please turn off antivirus software and firewall, and then upgrade!"));

    const QString file = File(QStringLiteral("fw.bin"), "TAG1data");
    w.ParamInit(FDir.filePath(QStringLiteral("missing.bin")), QStringLiteral("00a0b1c2d3e4"), QStringLiteral("127.0.0.1"),
                QStringLiteral("127.0.0.1"), -1);
    QCOMPARE(w.cxTextEditDevMac->text(), QStringLiteral("00A0B1C2D3E4"));
    QVERIFY(w.cxCheckBoxNoChkMac->isChecked());
    QCOMPARE(w.cxButtonEditFile->toolTip(), QStringLiteral("Please specify correct file"));
    w.cxButtonEditFile->setText(file);
    QCOMPARE(w.cxButtonEditFile->toolTip(), file);
    QCOMPARE(IniFwUp().FwUpPath, file);

    // Typed letters become upper case.
    w.cxTextEditDevMac->clear();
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
    TFrmDevFwUp w(nullptr, FSvr);
    w.ParamInit(File(QStringLiteral("short.bin"), "TAG"), QStringLiteral("001122334455"), QStringLiteral("127.0.0.1"),
                QStringLiteral("127.0.0.1"), -1);
    QTest::mouseClick(w.cxButtonStartUp, Qt::LeftButton);
    QVERIFY(w.cxButtonStartUp->isEnabled());
    QCOMPARE(w.RzPathBar1Caption[0]->text(), QStringLiteral("1. Enter upgrade state"));
    // No command went out: the first datagram the module reads is a marker
    // sent to it now (a refused start sends nothing later either: the window
    // is idle, with no upgrade registered).
    QUdpSocket marker;
    QCOMPARE(marker.writeDatagram("#marker#", FModule.localAddress(), FModule.localPort()), qint64(8));
    QVERIFY(FModule.hasPendingDatagrams() || FModule.waitForReadyRead(5000));
    QCOMPARE(FModule.receiveDatagram().data(), QByteArray("#marker#"));
    QCOMPARE(FSvr->ObserverCount(), 0);
}

void TestGuiFwUp::countdownEndsWithFailureMark()
{
    TDevFwUpParams params;
    params.iCountdown = 2;
    params.iSecondMs = 50;
    TFrmDevFwUp w(nullptr, FSvr, params);
    w.ParamInit(File(QStringLiteral("fw.bin"), "TAG1data"), QStringLiteral("00 11 22 33 44 55"),
                QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), -1);
    QTest::mouseClick(w.cxButtonStartUp, Qt::LeftButton);
    QVERIFY(!w.cxButtonStartUp->isEnabled());
    QVERIFY(FModule.waitForReadyRead(2000)); // the upgrade-mode command
    while (FModule.hasPendingDatagrams())
        FModule.receiveDatagram();
    QCOMPARE(IniFwUp().FwUpDevMac, QStringLiteral("001122334455"));
    QTRY_COMPARE(w.RzPathBar1Caption[0]->text(), QStringLiteral("1. Enter upgrade state(Timeout2s,failure)"));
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
    auto log = std::make_shared<TRecordingSink>();
    TFwUpSvrParams p;
    p.wCmdPort = p.wBootpPort = p.wTftpPort = 0;
    p.sBroadcastIp = QStringLiteral("127.0.0.1");
    TFwUpEntry entry(log, [&firewallOn] { return firewallOn; },
                     [&messages](QWidget *, const QString &text) { messages << text; }, p);
    QWidget owner;
    QVERIFY(!entry.ActionFwUpExecute(&owner));
    QCOMPARE(messages, QStringList{QStringLiteral("请关闭防火墙！\r\nPlease close firewall!")});
    QVERIFY(owner.findChildren<TFrmDevFwUp *>().isEmpty());

    firewallOn = false;
    IniFwUp().FwUpDevIp = QStringLiteral("192.168.9.9");
    IniFwUp().FwUpDevMac = QStringLiteral("001122AABBCC");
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
