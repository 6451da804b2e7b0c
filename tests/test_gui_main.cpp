// The main window: start-up transport, feature switches, title, search
// settings, firewall guard, transport switching, the send box and the kept
// combo texts.
#include "app/uLogView.h"
#include "app/uFrmDevFwUp.h"
#include "app/uMain.h"
#include "catalog/uDmDatabase.h"
#include "comm/uCommCtrl.h"
#include "comm/uUartTrx.h"
#include "comm/uUdpTrx.h"
#include "app/uLogView.h"
#include "simprocess.h"
#include "recordingtrx.h"
#include "support/uGlobals.h"
#include "support/uIniFwUp.h"
#include "support/uIniOpt.h"
#include "support/uIniSearch.h"
#include "support/uProFun.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// A recording transceiver that remembers its kind and the parameter records it got.
class TKindTrx : public TRecordingTrx {
public:
    explicit TKindTrx(bool udp) : bUdp(udp) {}
    bool bUdp;
    std::vector<std::any> Params;
    void SetTrxParam(const std::any &p) override { Params.push_back(p); }
};

struct TFixture {
    QTemporaryDir dir;
    std::unique_ptr<TDmDatabase> db;
    std::vector<TKindTrx *> made;
    QString firewallOutput;
    QStringList firewallMessages;

    TFixture() { db = std::make_unique<TDmDatabase>(dir.filePath("data.db")); }

    void SetOpt(const char *key, bool on)
    {
        db->InsOptItem(QString::fromLatin1(key), on, QString(), QStringLiteral("bool"));
    }

    std::unique_ptr<TfrmMain> MakeWindow()
    {
        TMainEnv env;
        env.sSoftCfgFile = dir.filePath("SoftCfg.ini");
        env.FirewallQuery = [this] { return firewallOutput; };
        env.ShowFirewallMessage = [this](QWidget *, const QString &t) { firewallMessages << t; };
        env.MakeTrx = [this](bool udp) -> std::unique_ptr<TTrx> {
            auto t = std::make_unique<TKindTrx>(udp);
            made.push_back(t.get());
            return t;
        };
        auto w = std::make_unique<TfrmMain>(std::move(env));
        w->SetCatalog(db.get());
        return w;
    }
};

bool Shown(const QWidget *w)
{
    return !w->isHidden();
}

} // namespace

class TestGuiMain : public QObject {
    Q_OBJECT
private slots:
    void init();
    void startsInUdpWithUdpButtonHidden();
    void startsInSerial();
    void featureSwitches_data();
    void featureSwitches();
    void title();
    void searchPortNotANumber();
    void firewallOnClosesWindow();
    void fwUpActionOpensUpgradeWindow();
    void firewallRule_data();
    void firewallRule();
    void switchingTwiceLeavesOneActive();
    void sendBox_data();
    void sendBox();
    void clearButtonEmptiesBoth();
    void softCfgRoundTrip();
    void cfgIniRoundTrip();
    void captionsFitAndDontOverlap();
    void serialPortAndHandshake_data();
    void serialPortAndHandshake();
};

void TestGuiMain::init()
{
    IniSearch() = TIniSearch();
    IniOpt() = TIniOpt();
}

void TestGuiMain::startsInUdpWithUdpButtonHidden()
{
    TFixture f;
    f.SetOpt("use_udp_enable", false);
    f.SetOpt("default_use_udp", true);
    auto w = f.MakeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QVERIFY(w->UsesUdp());
    QCOMPARE(f.made.size(), size_t(1));
    QVERIFY(f.made.front()->bUdp);
    QVERIFY(!Shown(w->dxBarLargeButtonUseUdp));
    QVERIFY(Shown(w->dxBarLargeButtonUseUart));
    QVERIFY(Shown(w->cxGroupBoxDevs));
    QVERIFY(Shown(w->dxBarLargeButtonSearch));
    QVERIFY(!Shown(w->dxBarLargeButtonUartSwitch));
}

void TestGuiMain::startsInSerial()
{
    TFixture f;
    f.SetOpt("default_use_udp", false);
    auto w = f.MakeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QVERIFY(!w->UsesUdp());
    QVERIFY(w->ActionUseUart->isChecked());
    QCOMPARE(f.made.size(), size_t(1));
    QVERIFY(!f.made.front()->bUdp);
    QVERIFY(!Shown(w->cxGroupBoxDevs));
    QVERIFY(Shown(w->dxBarLargeButtonUartSwitch));
    QVERIFY(!Shown(w->dxBarLargeButtonSearch));
    // Closed port: reading and the command-mode actions are off.
    QVERIFY(!w->ActionUartQuery->isEnabled());
    QVERIFY(!w->ActionEnCfg->isEnabled());
    QCOMPARE(w->dxBarLargeButtonUartSwitch->defaultAction(), w->ActionUartOpen);
    QCOMPARE(IniOpt().ATUartSendIntervalMs, giSendIntervalMs);
}

void TestGuiMain::featureSwitches_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("udp");
    QTest::addColumn<QString>("button");
    QTest::newRow("use_udp_enable") << "use_udp_enable" << true << "dxBarLargeButtonUseUdp";
    QTest::newRow("use_uart_enable") << "use_uart_enable" << true << "dxBarLargeButtonUseUart";
    QTest::newRow("eth_fw_up_enable") << "eth_fw_up_enable" << true << "dxBarLargeButtonFwUp";
    QTest::newRow("multi_lang_enable") << "multi_lang_enable" << true << "dxBarLargeButtonLang";
    QTest::newRow("encfg_enable") << "encfg_enable" << false << "dxBarLargeButtonEnCfg";
    QTest::newRow("entm_enable") << "entm_enable" << false << "dxBarLargeButtonEntm";
}

void TestGuiMain::featureSwitches()
{
    QFETCH(QString, option);
    QFETCH(bool, udp);
    QFETCH(QString, button);
    for (bool on : {true, false}) {
        TFixture f;
        f.SetOpt("default_use_udp", udp);
        f.db->InsOptItem(option, on, QString(), QStringLiteral("bool"));
        auto w = f.MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto *b = w->findChild<QToolButton *>(button);
        QVERIFY(b);
        QCOMPARE(Shown(b), on);
    }
    // The firmware button needs UDP too; the command-mode buttons need serial.
    TFixture f;
    f.SetOpt("default_use_udp", !udp);
    auto w = f.MakeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto *b = w->findChild<QToolButton *>(button);
    if (option == "eth_fw_up_enable" || option == "encfg_enable" || option == "entm_enable")
        QVERIFY(!Shown(b));
    // Never shown, whatever the catalog says.
    QVERIFY(!Shown(w->dxBarLargeButtonUiDebug));
    QVERIFY(!Shown(w->dxBarLargeButtonSetCare));
    QVERIFY(!Shown(w->dxBarLargeButtonParamsIE));
    QVERIFY(!Shown(w->dxBarLargeButtonSoftCfg));
}

void TestGuiMain::title()
{
    TFixture f;
    f.db->InsOptItem("company_short_name", QStringLiteral("Acme's"), QString(), QStringLiteral("text"));
    f.db->InsOptItem("product_name", QStringLiteral("Gateway Tool"), QString(), QStringLiteral("text"));
    auto w = f.MakeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QString version = GetFileVersionStr(QCoreApplication::applicationFilePath());
    QVERIFY(!version.isEmpty());
    QCOMPARE(w->windowTitle(), QStringLiteral("Acme's-Gateway Tool V%1").arg(version));
}

void TestGuiMain::searchPortNotANumber()
{
    TFixture f;
    f.SetOpt("default_use_udp", true);
    auto w = f.MakeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    TKindTrx *trx = f.made.back();
    trx->Params.clear();
    w->dxBarEditSearchPort->setText("abc");
    QCOMPARE(IniSearch().SearchPort, 48899);
    QVERIFY(!trx->Params.empty());
    const auto *p = std::any_cast<TrUdpTrxParam>(&trx->Params.back());
    QVERIFY(p);
    QCOMPARE(p->_iSearchPort, uint16_t(48899));
    QCOMPARE(p->_iBindPort, uint16_t(48899));
    w->dxBarEditSearchWord->setText("HELLO");
    QCOMPARE(IniSearch().SearchWord, QString("HELLO"));
    QCOMPARE(std::any_cast<TrUdpTrxParam>(trx->Params.back())._sSearchWord, QString("HELLO"));
}

void TestGuiMain::firewallOnClosesWindow()
{
    TFixture f;
    f.firewallOutput = QStringLiteral("Status: active\n");
    auto w = f.MakeWindow();
    w->show();
    QCOMPARE(f.firewallMessages, QStringList{QString::fromUtf8("请关闭防火墙！\r\nPlease close firewall!")});
    QTRY_VERIFY(!w->isVisible());

    TFixture off;
    off.firewallOutput = QStringLiteral("not running\n");
    auto w2 = off.MakeWindow();
    w2->show();
    QVERIFY(QTest::qWaitForWindowExposed(w2.get()));
    // A close asked for at show time is a queued call made before this one.
    bool after = false;
    QMetaObject::invokeMethod(w2.get(), [&after] { after = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(after);
    QVERIFY(w2->isVisible());
    QVERIFY(off.firewallMessages.isEmpty());
}

void TestGuiMain::fwUpActionOpensUpgradeWindow()
{
    TFixture f;
    f.firewallOutput = QStringLiteral("not running\n");
    auto w = f.MakeWindow();
    IniFwUp().FwUpDevIp = QStringLiteral("192.168.3.4");
    w->ActionFwUp->trigger();
    const auto windows = w->findChildren<TFrmDevFwUp *>();
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first()->cxTextEditDevIp->text(), QStringLiteral("192.168.3.4"));
    QCOMPARE(w->GetISubjectFwUp(), w->GetISubjectFwUp());
    // With the firewall on: its message, and no window.
    f.firewallOutput = QStringLiteral("Status: active\n");
    w->ActionFwUp->trigger();
    QCOMPARE(w->findChildren<TFrmDevFwUp *>().size(), 1);
    QCOMPARE(f.firewallMessages, QStringList{QString::fromUtf8("请关闭防火墙！\r\nPlease close firewall!")});
}

void TestGuiMain::firewallRule_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("on");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("netsh english on") << "Domain Profile Settings:\r\nState                                 ON" << true;
    QTest::newRow("netsh english off") << "State                                 OFF" << false;
    QTest::newRow("netsh chinese on") << QString::fromUtf8("状态                                  打开") << true;
    QTest::newRow("netsh chinese enabled") << QString::fromUtf8("启用 something else") << true;
    QTest::newRow("netsh chinese off") << QString::fromUtf8("状态                                  关闭") << false;
    QTest::newRow("case-sensitive") << "state on" << false;
    QTest::newRow("firewalld running") << "running\n" << true;
    QTest::newRow("firewalld not running") << "not running\n" << false;
    QTest::newRow("ufw active") << "Status: active\n\nTo Action From" << true;
    QTest::newRow("ufw inactive") << "Status: inactive\n" << false;
}

void TestGuiMain::firewallRule()
{
    QFETCH(QString, output);
    QFETCH(bool, on);
    QCOMPARE(FirewallOutputSaysOn(output), on);
}

void TestGuiMain::switchingTwiceLeavesOneActive()
{
    TFixture f;
    f.SetOpt("default_use_udp", true);
    auto w = f.MakeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // Each switch destroys the transceiver it replaces (its timer with it).
    QList<QPointer<TKindTrx>> alive{f.made.back()};
    w->ActionUseUart->trigger();
    alive << f.made.back();
    w->ActionUseUdp->trigger();
    alive << f.made.back();
    QCOMPARE(f.made.size(), size_t(3));
    QCOMPARE(w->TrxCount(), 1);
    QVERIFY(alive[0].isNull());
    QVERIFY(alive[1].isNull());
    QVERIFY(!alive[2].isNull());
    QCOMPARE(w->ActiveTrx(), static_cast<TTrx *>(f.made.back()));
    QVERIFY(f.made.back()->bUdp);
    QVERIFY(w->UsesUdp());
    QVERIFY(w->ActionUseUdp->isEnabled());
    QVERIFY(w->ActionUseUart->isEnabled());
    QCOMPARE(giSendIntervalMs, IniOpt().ATUdpSendIntervalMs);
}

void TestGuiMain::sendBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("at gets crlf") << "at+ver" << "at+ver\r\n";
    QTest::newRow("ends in cr") << "AT+VER\r" << "AT+VER\r";
    QTest::newRow("not AT unchanged") << "hello" << "hello";
}

void TestGuiMain::sendBox()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    TFixture f;
    auto w = f.MakeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    TKindTrx *trx = f.made.back();
    TDevice *a = trx->AddTestDev(1);
    TDevice *b = trx->AddTestDev(2);
    b->DbChecked = false;
    w->cxRichEditSend->setPlainText(typed);
    w->cxRichEditSend->setFocus();
    QTest::keyClick(w->cxRichEditSend, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(trx->SentTo(a), QStringList{sent});
    QVERIFY(trx->SentTo(b).isEmpty()); // only selected devices

    // The button sends too; Ctrl+Enter elsewhere does not.
    trx->Sent.clear();
    QTest::mouseClick(w->cxButton9, Qt::LeftButton);
    QCOMPARE(trx->SentTo(a), QStringList{sent});
    trx->Sent.clear();
    w->cxRichEditLog->setFocus();
    QTest::keyClick(w->cxRichEditLog, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(trx->Sent.isEmpty());
}

void TestGuiMain::clearButtonEmptiesBoth()
{
    TFixture f;
    auto w = f.MakeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->MainLog()->AddHint("hello");
    QTRY_VERIFY(w->cxRichEditLog->Model()->rowCount() > 0);
    w->cxRichEditSend->setPlainText("AT+VER");
    QTest::mouseClick(w->cxButton10, Qt::LeftButton);
    QCOMPARE(w->cxRichEditLog->Model()->rowCount(), 0);
    QVERIFY(w->cxRichEditSend->toPlainText().isEmpty());
    // Ctrl+Delete on the log view clears it too.
    w->MainLog()->AddHint("again");
    QTRY_VERIFY(w->cxRichEditLog->Model()->rowCount() > 0);
    QTest::keyClick(w->cxRichEditLog, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(w->cxRichEditLog->Model()->rowCount(), 0);
}

void TestGuiMain::softCfgRoundTrip()
{
    TFixture f;
    {
        auto w = f.MakeWindow();
        w->dxBarComboBaud->setCurrentText("9600");
        w->dxBarComboParity->setCurrentText("Even");
        w->dxBarComboByteSize->setCurrentText("_7");
        w->dxBarComboStopBits->setCurrentText("_2");
        w->dxBarComboFC->setCurrentText("FC");
        w->dxBarComboCommName->setEditText("/dev/ttyUSB7");
    }
    QSettings ini(f.dir.filePath("SoftCfg.ini"), QSettings::IniFormat);
    QCOMPARE(ini.value("frmMain/dxBarComboBaud").toString(), QString("9600"));
    auto w = f.MakeWindow();
    QCOMPARE(w->dxBarComboBaud->currentText(), QString("9600"));
    QCOMPARE(w->dxBarComboParity->currentText(), QString("Even"));
    QCOMPARE(w->dxBarComboByteSize->currentText(), QString("_7"));
    QCOMPARE(w->dxBarComboStopBits->currentText(), QString("_2"));
    QCOMPARE(w->dxBarComboFC->currentText(), QString("FC"));
    QCOMPARE(w->dxBarComboCommName->currentText(), QString("/dev/ttyUSB7"));

    // A stored text that names no item gives that combo's default.
    QSettings bad(f.dir.filePath("SoftCfg.ini"), QSettings::IniFormat);
    bad.setValue("frmMain/dxBarComboParity", "Sideways");
    bad.sync();
    auto w2 = f.MakeWindow();
    QCOMPARE(w2->dxBarComboParity->currentText(), QString("None"));
}

void TestGuiMain::cfgIniRoundTrip()
{
    TFixture f;
    const QString cfg = f.dir.filePath("Cfg.ini");
    {
        auto w = f.MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->dxBarEditSearchWord->setText("MYWORD");
        w->dxBarEditSearchPort->setText("50000");
    }
    IniSearch().SaveToFile(cfg);
    IniSearch() = TIniSearch();
    QVERIFY(IniSearch().LoadFromFile(cfg));
    auto w = f.MakeWindow();
    QCOMPARE(w->dxBarEditSearchWord->text(), QString("MYWORD"));
    QCOMPARE(w->dxBarEditSearchPort->text(), QString("50000"));
}

void TestGuiMain::captionsFitAndDontOverlap()
{
    TFixture f;
    f.SetOpt("default_use_udp", true);
    auto w = f.MakeWindow();
    w->resize(1280, 760);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->MainLog()->AddHint("Enter config mode Succeed   (^_^) ");
    QTest::qWait(100);
    // Every visible tool button shows its whole caption, and no two overlap.
    QList<QToolButton *> buttons;
    for (QToolButton *b : w->findChildren<QToolButton *>())
        if (b->isVisible() && b->parentWidget() && b->parentWidget()->objectName() == "MainTool")
            buttons << b;
    QVERIFY(buttons.size() >= 4);
    for (QToolButton *b : buttons) {
        const int textWidth = b->fontMetrics().horizontalAdvance(b->text());
        QVERIFY2(b->width() >= textWidth, qPrintable(b->objectName()));
        for (QToolButton *o : buttons)
            if (o != b)
                QVERIFY2(!b->geometry().intersects(o->geometry()), qPrintable(b->objectName() + " / " + o->objectName()));
    }
    // The three panes sit side by side.
    QVERIFY(w->cxGroupBoxDevs->geometry().right() < w->cxGroupBoxParams->geometry().left());
    QVERIFY(w->cxGroupBoxParams->geometry().right() < w->cxGroupBoxLog->geometry().left());
    const QString out = qEnvironmentVariable("MIRDO_SCREENSHOT_DIR");
    if (!out.isEmpty())
        QVERIFY(w->grab().save(out + "/main-window.png"));
}

void TestGuiMain::serialPortAndHandshake_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("line");
    QTest::newRow("module answers") << "" << "Enter config mode Succeed   (^_^) ";
    QTest::newRow("no +ok") << "no-ok" << "Enter config mode Failure!   T_T ";
}

// The serial switch opens a simulated module's pseudo-terminal and then carries
// the close action; the handshake's result line reaches the main log.
void TestGuiMain::serialPortAndHandshake()
{
    QFETCH(QString, fault);
    QFETCH(QString, line);
    testsupport::TSimProcess sim;
    QStringList args{"--serial"};
    if (!fault.isEmpty())
        args << "--serial-fault" << fault;
    QVERIFY2(sim.Start(args), qPrintable(sim.Error()));
    const auto m = QRegularExpression(R"(^serial (\S+)$)", QRegularExpression::MultilineOption).match(sim.ReadyOutput());
    QVERIFY(m.hasMatch());
    const QString path = m.captured(1);

    TFixture f;
    f.SetOpt("default_use_udp", false);
    TMainEnv env;
    env.sSoftCfgFile = f.dir.filePath("SoftCfg.ini");
    env.FirewallQuery = [] { return QString(); };
    env.MakeTrx = [](bool udp) -> std::unique_ptr<TTrx> {
        if (udp)
            return std::make_unique<TKindTrx>(true);
        return std::make_unique<TUartTrx>();
    };
    TfrmMain w(std::move(env));
    w.SetCatalog(f.db.get());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.UsesUdp());
    w.dxBarComboCommName->setEditText(path);
    w.dxBarComboBaud->setCurrentText("9600");

    QCOMPARE(w.dxBarLargeButtonUartSwitch->defaultAction(), w.ActionUartOpen);
    w.ActionUartOpen->trigger();
    QVERIFY(w.ActiveSend()->GetIsActive());
    QCOMPARE(w.dxBarLargeButtonUartSwitch->defaultAction(), w.ActionUartClose);
    QVERIFY(w.ActionEnCfg->isEnabled());
    QVERIFY(w.ActionUartQuery->isEnabled());
    QTRY_VERIFY(w.cxRichEditLog->Model()->PlainText().contains("Opend"));

    w.ActionEnCfg->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(w.cxRichEditLog->Model()->PlainText().contains(line.trimmed()), 8000);

    w.ActionUartClose->trigger();
    QVERIFY(!w.ActiveSend()->GetIsActive());
    QCOMPARE(w.dxBarLargeButtonUartSwitch->defaultAction(), w.ActionUartOpen);
    QVERIFY(!w.ActionEnCfg->isEnabled());
}

QTEST_MAIN(TestGuiMain)
#include "test_gui_main.moc"
