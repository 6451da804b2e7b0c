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
#include "app/uParamGrid.h"
#include "app/uSerialPopup.h"
#include "ptypair.h"
#include "i18n/uLanguageRes.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// A recording transceiver that remembers its kind and the parameter records it got.
class TKindTrx : public TRecordingTrx {
public:
    // Keeps the kind the window's factory asked for, so a test can tell whether start-up or a
    // switch built a UDP or a serial transceiver.
    explicit TKindTrx(bool udp) : bUdp(udp) {}
    bool bUdp;
    // Every record the window handed over, in order, so tests read the latest with back(); the
    // tests cast these to TrUdpTrxParam on UDP and TrOpenCom on serial.
    std::vector<std::any> Params;
    // Stores the record instead of applying it, which lets a test check what the window pushed
    // after each edit.
    void SetTrxParam(const std::any &p) override { Params.push_back(p); }
};

// Each test builds its own fixture, whose temporary directory holds the catalog database and
// SoftCfg.ini; windows made from one fixture share those files, which the round-trip tests rely
// on, while separate fixtures never see each other's files.
struct TFixture {
    QTemporaryDir dir;
    std::unique_ptr<TDmDatabase> db;
    // Raw pointers to every transceiver the factory built, in creation order; the window owns
    // them, so after a transport switch the earlier entries point at destroyed objects and tests
    // only use back() or guard them with QPointer.
    std::vector<TKindTrx *> made;
    // Read each time the window runs its firewall query, because the lambda captures this;
    // changing it between actions changes the next verdict, as fwUpActionOpensUpgradeWindow does.
    QString firewallOutput;
    // Each message the window would have shown for an active firewall, collected instead of
    // popping up a dialog.
    QStringList firewallMessages;
    // Copied into the environment when MakeWindow runs, so it must be filled before the window is
    // made.
    QStringList startWarnings;

    TFixture() { db = std::make_unique<TDmDatabase>(dir.filePath("data.db")); }

    // Stores a bool option in the catalog with the "bool" type tag; tests set options before
    // making the window they should affect.
    void SetOpt(const char *key, bool on)
    {
        db->InsOptItem(QString::fromLatin1(key), on, QString(), QStringLiteral("bool"));
    }

    // A window that starts on UDP, shown.
    std::unique_ptr<TfrmMain> ShowUdpWindow()
    {
        // Forces the start-up transport to UDP whatever else the catalog holds.
        SetOpt("default_use_udp", true);
        auto w = MakeWindow();
        w->show();
        return w;
    }
    // Wires the window's environment to this fixture: the settings file inside the temporary
    // directory, the firewall query and message sink, the start-up warnings, and a factory that
    // records each transceiver before handing ownership to the window.
    std::unique_ptr<TfrmMain> MakeWindow()
    {
        TMainEnv env;
        env.sSoftCfgFile = dir.filePath("SoftCfg.ini");
        env.FirewallQuery = [this] { return firewallOutput; };
        env.ShowFirewallMessage = [this](QWidget *, const QString &t) { firewallMessages << t; };
        env.StartWarnings = startWarnings;
        env.MakeTrx = [this](bool udp) -> std::unique_ptr<TTrx> {
            auto t = std::make_unique<TKindTrx>(udp);
            made.push_back(t.get());
            return t;
        };
        // The environment is moved into the window; the catalog is attached only after
        // construction.
        auto w = std::make_unique<TfrmMain>(std::move(env));
        w->SetCatalog(db.get());
        return w;
    }
};

// isHidden is true only when the widget itself was hidden, so this asks whether the program hid
// the widget, independent of whether its ancestors are on screen.
bool Shown(const QWidget *w)
{
    return !w->isHidden();
}

// The window's parts, found by the names the program gives them.
template <class T>
T *Child(const QObject *AOwner, const char *AsName)
{
    // findChild searches the whole tree by object name; qFatal aborts the test run on a missing
    // name, so a renamed widget fails loudly rather than through a null pointer.
    T *c = AOwner->findChild<T *>(QString::fromLatin1(AsName));
    if (!c)
        qFatal("no child %s", AsName);
    return c;
}
// Lets tests pass the window's unique_ptr straight through.
template <class T, class O>
T *Child(const std::unique_ptr<O> &AOwner, const char *AsName)
{
    return Child<T>(AOwner.get(), AsName);
}

} // namespace

// Each private slot is a test function run by QTEST_MAIN; init is a Qt Test hook run before every
// one of them, wherever it is declared.
class TestGuiMain : public QObject {
    Q_OBJECT
private slots:
    void startWarningsLogged();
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
    void searchPortRange_data();
    void searchPortRange();
    void searchWordSentUpperCase();
    void sendWithNothingSelectedSaysSo();
    void searchFindingNothingSaysSo();
    void windowStateRoundTrip();
    void portBoxListsPtyWithWholePath();
    void serialBitsShownAsNumbers();
    void lostPortDisablesSerialActions();
    void exitCfgModeLocksGrid();
};

// IniSearch and IniOpt are process-wide objects, so they are reset to default-constructed values
// before each test; without this a search port or word set in one test would carry into the next.
void TestGuiMain::init()
{
    IniSearch() = TIniSearch();
    IniOpt() = TIniOpt();
}

// Even with the UDP button switched off the window runs on UDP when that is the default; only the
// button disappears, while the device pane and search button stay.
void TestGuiMain::startsInUdpWithUdpButtonHidden()
{
    TFixture f;
    f.SetOpt("use_udp_enable", false);
    auto w = f.ShowUdpWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QVERIFY(w->UsesUdp());
    // Start-up builds exactly one transceiver, of the default kind.
    QCOMPARE(f.made.size(), size_t(1));
    QVERIFY(f.made.front()->bUdp);
    QVERIFY(!Shown(Child<QToolButton>(w, "dxBarLargeButtonUseUdp")));
    QVERIFY(Shown(Child<QToolButton>(w, "dxBarLargeButtonUseUart")));
    QVERIFY(Shown(Child<QGroupBox>(w, "cxGroupBoxDevs")));
    QVERIFY(Shown(Child<QToolButton>(w, "dxBarLargeButtonSearch")));
    QVERIFY(!Shown(Child<QToolButton>(w, "dxBarLargeButtonUartSwitch")));
}

// A serial start hides the device pane and search button and shows the serial switch instead.
void TestGuiMain::startsInSerial()
{
    TFixture f;
    f.SetOpt("default_use_udp", false);
    auto w = f.MakeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QVERIFY(!w->UsesUdp());
    QVERIFY(Child<QAction>(w, "ActionUseUart")->isChecked());
    QCOMPARE(f.made.size(), size_t(1));
    QVERIFY(!f.made.front()->bUdp);
    QVERIFY(!Shown(Child<QGroupBox>(w, "cxGroupBoxDevs")));
    QVERIFY(Shown(Child<QToolButton>(w, "dxBarLargeButtonUartSwitch")));
    QVERIFY(!Shown(Child<QToolButton>(w, "dxBarLargeButtonSearch")));
    // Closed port: reading and the command-mode actions are off.
    QVERIFY(!Child<QAction>(w, "ActionUartQuery")->isEnabled());
    QVERIFY(!Child<QAction>(w, "ActionEnCfg")->isEnabled());
    // While the port is closed the switch button carries the open action.
    QCOMPARE(Child<QToolButton>(w, "dxBarLargeButtonUartSwitch")->defaultAction(), Child<QAction>(w, "ActionUartOpen"));
    // Checks that IniOpt's serial send interval matches the global giSendIntervalMs after a serial
    // start-up.
    QCOMPARE(IniOpt().ATUartSendIntervalMs, giSendIntervalMs);
}

// Each row gives an option, the transport the window starts in for the check, and the object name
// of the button that option controls.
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
    // The window is built once with the option on and once with it off, each in a fresh fixture so
    // the catalog holds only that one value.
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
    // The third window starts in the other transport without setting the option; for the firmware
    // and command-mode rows the button must then be hidden, and the other rows check only the
    // always-hidden buttons below.
    f.SetOpt("default_use_udp", !udp);
    auto w = f.MakeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto *b = w->findChild<QToolButton *>(button);
    if (option == "eth_fw_up_enable" || option == "encfg_enable" || option == "entm_enable")
        QVERIFY(!Shown(b));
    // Never shown, whatever the catalog says.
    QVERIFY(!Shown(Child<QToolButton>(w, "dxBarLargeButtonUiDebug")));
    QVERIFY(!Shown(Child<QToolButton>(w, "dxBarLargeButtonSetCare")));
    QVERIFY(!Shown(Child<QToolButton>(w, "dxBarLargeButtonParamsIE")));
    QVERIFY(!Shown(Child<QToolButton>(w, "dxBarLargeButtonSoftCfg")));
}

// The title joins the short company name and product name with a hyphen, then "V" and the version
// read from the running executable's file; the test fails if that version is empty.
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

// A search port that is not a number falls back to 48899 both in the settings and in the record
// pushed to the transceiver, for the search and bind ports alike.
void TestGuiMain::searchPortNotANumber()
{
    TFixture f;
    auto w = f.ShowUdpWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    TKindTrx *trx = f.made.back();
    // Cleared so the checks see only records pushed by the edit below.
    trx->Params.clear();
    Child<QLineEdit>(w, "dxBarEditSearchPort")->setText("abc");
    QCOMPARE(IniSearch().SearchPort, 48899);
    QVERIFY(!trx->Params.empty());
    const auto *p = std::any_cast<TrUdpTrxParam>(&trx->Params.back());
    QVERIFY(p);
    QCOMPARE(p->_iSearchPort, uint16_t(48899));
    QCOMPARE(p->_iBindPort, uint16_t(48899));
    // Each edit of the search word pushes a fresh record carrying it.
    Child<QLineEdit>(w, "dxBarEditSearchWord")->setText("HELLO");
    QCOMPARE(IniSearch().SearchWord, QString("HELLO"));
    QCOMPARE(std::any_cast<TrUdpTrxParam>(trx->Params.back())._sSearchWord, QString("HELLO"));
}

// An active firewall produces the message exactly once, and the window closes itself after
// showing; QTRY waits because the close does not happen at once.
void TestGuiMain::firewallOnClosesWindow()
{
    TFixture f;
    f.firewallOutput = QStringLiteral("Status: active\n");
    auto w = f.MakeWindow();
    w->show();
    QCOMPARE(f.firewallMessages, QStringList{QString::fromUtf8("请关闭防火墙！\r\nPlease close firewall!")});
    QTRY_VERIFY(!w->isVisible());

    // With the firewall off no message is shown and the window stays open.
    TFixture off;
    off.firewallOutput = QStringLiteral("not running\n");
    auto w2 = off.MakeWindow();
    w2->show();
    QVERIFY(QTest::qWaitForWindowExposed(w2.get()));
    // A close asked for at show time is a queued call made before this one.
    bool after = false;
    // A queued call runs after the events already queued, so once it has run any close queued at
    // show time would have run too.
    QMetaObject::invokeMethod(w2.get(), [&after] { after = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(after);
    QVERIFY(w2->isVisible());
    QVERIFY(off.firewallMessages.isEmpty());
}

// The window is not shown here; the upgrade action still checks the firewall and opens one upgrade
// window as a child, filled from IniFwUp's device address at trigger time.
void TestGuiMain::fwUpActionOpensUpgradeWindow()
{
    TFixture f;
    f.firewallOutput = QStringLiteral("not running\n");
    auto w = f.MakeWindow();
    IniFwUp().FwUpDevIp = QStringLiteral("192.168.3.4");
    Child<QAction>(w, "ActionFwUp")->trigger();
    const auto windows = w->findChildren<TFrmDevFwUp *>();
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first()->cxTextEditDevIp->text(), QStringLiteral("192.168.3.4"));
    // Two calls return the same subject.
    QCOMPARE(w->GetISubjectFwUp(), w->GetISubjectFwUp());
    // With the firewall on: its message, and no window.
    f.firewallOutput = QStringLiteral("Status: active\n");
    Child<QAction>(w, "ActionFwUp")->trigger();
    // Still one upgrade window: the blocked trigger made none.
    QCOMPARE(w->findChildren<TFrmDevFwUp *>().size(), 1);
    QCOMPARE(f.firewallMessages, QStringList{QString::fromUtf8("请关闭防火墙！\r\nPlease close firewall!")});
}

// Sample firewall query outputs with the verdict expected for each; "state on" shows the match is
// case-sensitive, and "not running" is off although it contains "running".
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

// The verdict function is checked on its own, with no window.
void TestGuiMain::firewallRule()
{
    QFETCH(QString, output);
    QFETCH(bool, on);
    QCOMPARE(FirewallOutputSaysOn(output), on);
}

void TestGuiMain::switchingTwiceLeavesOneActive()
{
    TFixture f;
    auto w = f.ShowUdpWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // Each switch destroys the transceiver it replaces (its timer with it).
    QList<QPointer<TKindTrx>> alive{f.made.back()};
    Child<QAction>(w, "ActionUseUart")->trigger();
    alive << f.made.back();
    Child<QAction>(w, "ActionUseUdp")->trigger();
    alive << f.made.back();
    // Three transceivers were made: the UDP one at start-up, then serial, then UDP again, and only
    // the last is active.
    QCOMPARE(f.made.size(), size_t(3));
    QCOMPARE(w->TrxCount(), 1);
    QVERIFY(alive[0].isNull());
    QVERIFY(alive[1].isNull());
    QVERIFY(!alive[2].isNull());
    QCOMPARE(w->ActiveTrx(), static_cast<TTrx *>(f.made.back()));
    QVERIFY(f.made.back()->bUdp);
    QVERIFY(w->UsesUdp());
    QVERIFY(Child<QAction>(w, "ActionUseUdp")->isEnabled());
    QVERIFY(Child<QAction>(w, "ActionUseUart")->isEnabled());
    // After switching back to UDP, IniOpt's UDP send interval matches the global send interval.
    QCOMPARE(giSendIntervalMs, IniOpt().ATUdpSendIntervalMs);
}

// Typed text and what reaches the device: "at+ver" gets CR LF appended, "AT+VER\r" already ending
// in CR goes out as it is, and "hello" is sent unchanged.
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
    // Two test devices on the active transceiver; unchecking b leaves only a selected, so a send
    // must reach a alone.
    TDevice *a = trx->AddTestDev(1);
    TDevice *b = trx->AddTestDev(2);
    b->DbChecked = false;
    Child<QPlainTextEdit>(w, "cxRichEditSend")->setPlainText(typed);
    Child<QPlainTextEdit>(w, "cxRichEditSend")->setFocus();
    // Ctrl+Return in the send box sends its text.
    QTest::keyClick(Child<QPlainTextEdit>(w, "cxRichEditSend"), Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(trx->SentTo(a), QStringList{sent});
    QVERIFY(trx->SentTo(b).isEmpty()); // only selected devices

    // The button sends too; Ctrl+Enter elsewhere does not.
    trx->Sent.clear();
    QTest::mouseClick(Child<QPushButton>(w, "cxButton9"), Qt::LeftButton);
    QCOMPARE(trx->SentTo(a), QStringList{sent});
    trx->Sent.clear();
    // With the log view focused the same key sends nothing, so the shortcut belongs to the send
    // box.
    w->LogView()->setFocus();
    QTest::keyClick(w->LogView(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(trx->Sent.isEmpty());
}

// The clear button empties both the log model and the send box; Ctrl+Delete in the log view
// empties the log as well.
void TestGuiMain::clearButtonEmptiesBoth()
{
    TFixture f;
    auto w = f.MakeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->MainLog()->AddHint("hello");
    // QTRY because a hint reaches the log model asynchronously.
    QTRY_VERIFY(w->LogView()->Model()->rowCount() > 0);
    Child<QPlainTextEdit>(w, "cxRichEditSend")->setPlainText("AT+VER");
    QTest::mouseClick(Child<QPushButton>(w, "cxButton10"), Qt::LeftButton);
    QCOMPARE(w->LogView()->Model()->rowCount(), 0);
    QVERIFY(Child<QPlainTextEdit>(w, "cxRichEditSend")->toPlainText().isEmpty());
    // Ctrl+Delete on the log view clears it too.
    w->MainLog()->AddHint("again");
    QTRY_VERIFY(w->LogView()->Model()->rowCount() > 0);
    QTest::keyClick(w->LogView(), Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(w->LogView()->Model()->rowCount(), 0);
}

// The first window lives only inside the inner block; destroying it writes the combo texts to
// SoftCfg.ini under the frmMain group, keyed by object name, even though it was never shown.
void TestGuiMain::softCfgRoundTrip()
{
    TFixture f;
    {
        auto w = f.MakeWindow();
        Child<QComboBox>(w, "dxBarComboBaud")->setCurrentText("9600");
        Child<QComboBox>(w, "dxBarComboParity")->setCurrentText("Even");
        Child<QComboBox>(w, "dxBarComboByteSize")->setCurrentText("7");
        Child<QComboBox>(w, "dxBarComboStopBits")->setCurrentText("1.5");
        Child<QComboBox>(w, "dxBarComboFC")->setCurrentText("FC");
        Child<QComboBox>(w, "dxBarComboCommName")->setEditText("/dev/ttyUSB7");
    }
    // The file is read directly to confirm the value was written, before a second window reads it
    // back.
    QSettings ini(f.dir.filePath("SoftCfg.ini"), QSettings::IniFormat);
    QCOMPARE(ini.value("frmMain/dxBarComboBaud").toString(), QString("9600"));
    auto w = f.MakeWindow();
    QCOMPARE(Child<QComboBox>(w, "dxBarComboBaud")->currentText(), QString("9600"));
    QCOMPARE(Child<QComboBox>(w, "dxBarComboParity")->currentText(), QString("Even"));
    QCOMPARE(Child<QComboBox>(w, "dxBarComboByteSize")->currentText(), QString("7"));
    QCOMPARE(Child<QComboBox>(w, "dxBarComboStopBits")->currentText(), QString("1.5"));
    QCOMPARE(Child<QComboBox>(w, "dxBarComboFC")->currentText(), QString("FC"));
    QCOMPARE(Child<QComboBox>(w, "dxBarComboCommName")->currentText(), QString("/dev/ttyUSB7"));

    // A stored text that names no item gives that combo's default.
    QSettings bad(f.dir.filePath("SoftCfg.ini"), QSettings::IniFormat);
    // "Sideways" matches no parity item, so the second window falls back to None.
    bad.setValue("frmMain/dxBarComboParity", "Sideways");
    // A file written before the boxes showed numbers holds the port's names.
    bad.setValue("frmMain/dxBarComboByteSize", "_6");
    bad.setValue("frmMain/dxBarComboStopBits", "_1_5");
    // sync writes the edits to disk before the next window reads the file.
    bad.sync();
    auto w2 = f.MakeWindow();
    QCOMPARE(Child<QComboBox>(w2, "dxBarComboParity")->currentText(), QString("None"));
    QCOMPARE(Child<QComboBox>(w2, "dxBarComboByteSize")->currentText(), QString("6"));
    QCOMPARE(Child<QComboBox>(w2, "dxBarComboStopBits")->currentText(), QString("1.5"));
}

// Search word and port typed into the edits go into the global IniSearch; the test saves it to
// Cfg.ini, resets it and reloads it, and a new window shows the loaded values.
void TestGuiMain::cfgIniRoundTrip()
{
    TFixture f;
    const QString cfg = f.dir.filePath("Cfg.ini");
    {
        auto w = f.MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        Child<QLineEdit>(w, "dxBarEditSearchWord")->setText("MYWORD");
        Child<QLineEdit>(w, "dxBarEditSearchPort")->setText("50000");
    }
    IniSearch().SaveToFile(cfg);
    IniSearch() = TIniSearch();
    QVERIFY(IniSearch().LoadFromFile(cfg));
    auto w = f.MakeWindow();
    QCOMPARE(Child<QLineEdit>(w, "dxBarEditSearchWord")->text(), QString("MYWORD"));
    QCOMPARE(Child<QLineEdit>(w, "dxBarEditSearchPort")->text(), QString("50000"));
}

// A fixed 1280 by 760 window on UDP; the long hint and the short wait let the layout settle before
// geometry is measured.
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
    // Only visible buttons whose parent is the toolbar named MainTool are measured.
    for (QToolButton *b : w->findChildren<QToolButton *>())
        if (b->isVisible() && b->parentWidget() && b->parentWidget()->objectName() == "MainTool")
            buttons << b;
    QVERIFY(buttons.size() >= 4);
    for (QToolButton *b : buttons) {
        // A caption fits when the button is at least as wide as the caption's advance in the
        // button's own font.
        const int textWidth = b->fontMetrics().horizontalAdvance(b->text());
        QVERIFY2(b->width() >= textWidth, qPrintable(b->objectName()));
        for (QToolButton *o : buttons)
            if (o != b)
                QVERIFY2(!b->geometry().intersects(o->geometry()), qPrintable(b->objectName() + " / " + o->objectName()));
    }
    // The three panes sit side by side.
    QVERIFY(Child<QGroupBox>(w, "cxGroupBoxDevs")->geometry().right() < Child<QGroupBox>(w, "cxGroupBoxParams")->geometry().left());
    QVERIFY(Child<QGroupBox>(w, "cxGroupBoxParams")->geometry().right() < Child<QGroupBox>(w, "cxGroupBoxLog")->geometry().left());
    // A screenshot is saved only when the environment variable names a directory.
    const QString out = qEnvironmentVariable("MIRDO_SCREENSHOT_DIR");
    if (!out.isEmpty())
        QVERIFY(w->grab().save(out + "/main-window.png"));
}

// Each row gives a fault flag for the simulated module and the handshake line expected in the log.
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
    // A real TUartTrx for serial so the port truly opens; the firewall query returns empty text,
    // which counts as off.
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
    Child<QComboBox>(&w, "dxBarComboCommName")->setEditText(path);
    Child<QComboBox>(&w, "dxBarComboBaud")->setCurrentText("9600");

    QCOMPARE(Child<QToolButton>(&w, "dxBarLargeButtonUartSwitch")->defaultAction(), Child<QAction>(&w, "ActionUartOpen"));
    Child<QAction>(&w, "ActionUartOpen")->trigger();
    // Opening makes the transceiver active, swaps the switch to the close action and enables the
    // command-mode and query actions; the log then reports the open (spelled "Opend").
    QVERIFY(w.ActiveSend()->GetIsActive());
    QCOMPARE(Child<QToolButton>(&w, "dxBarLargeButtonUartSwitch")->defaultAction(), Child<QAction>(&w, "ActionUartClose"));
    QVERIFY(Child<QAction>(&w, "ActionEnCfg")->isEnabled());
    QVERIFY(Child<QAction>(&w, "ActionUartQuery")->isEnabled());
    QTRY_VERIFY(w.LogView()->Model()->PlainText().contains("Opend"));

    Child<QAction>(&w, "ActionEnCfg")->trigger();
    // The handshake may take several seconds, so up to 8000 ms; trimmed because the expected line
    // ends in a space.
    QTRY_VERIFY_WITH_TIMEOUT(w.LogView()->Model()->PlainText().contains(line.trimmed()), 8000);

    // Closing reverses every step of the open.
    Child<QAction>(&w, "ActionUartClose")->trigger();
    QVERIFY(!w.ActiveSend()->GetIsActive());
    QCOMPARE(Child<QToolButton>(&w, "dxBarLargeButtonUartSwitch")->defaultAction(), Child<QAction>(&w, "ActionUartOpen"));
    QVERIFY(!Child<QAction>(&w, "ActionEnCfg")->isEnabled());
}

// What failed before the window existed (here: the settings file) is in the
// main log once the window shows, not lost.
void TestGuiMain::startWarningsLogged()
{
    TFixture f;
    // A warning raised before the window existed, handed in through the environment.
    f.startWarnings << QStringLiteral("Settings file /x/Cfg.ini not read: not UTF-8 text");
    auto w = f.ShowUdpWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // Logged exactly once, not repeated.
    QCOMPARE(w->LogView()->Model()->PlainText().count(QStringLiteral("/x/Cfg.ini not read: not UTF-8 text")), 1);
}

// Ports outside 1..65535 fall back to 48899, while the two ends of the range are kept as typed.
void TestGuiMain::searchPortRange_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("port");
    QTest::newRow("above 65535") << "70000" << 48899;
    QTest::newRow("zero") << "0" << 48899;
    QTest::newRow("negative") << "-5" << 48899;
    QTest::newRow("highest") << "65535" << 65535;
    QTest::newRow("lowest") << "1" << 1;
    QTest::newRow("ordinary") << "50000" << 50000;
}

// A port outside 1..65535 counts as no number: the search uses 48899 and the
// settings keep 48899, never the value cut to 16 bits (70000 would be 4464).
void TestGuiMain::searchPortRange()
{
    QFETCH(QString, typed);
    QFETCH(int, port);
    TFixture f;
    auto w = f.ShowUdpWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    TKindTrx *trx = f.made.back();
    // Cleared so the record checked is the one the edit pushes.
    trx->Params.clear();
    Child<QLineEdit>(w, "dxBarEditSearchPort")->setText(typed);
    QCOMPARE(IniSearch().SearchPort, port);
    QVERIFY(!trx->Params.empty());
    const auto p = std::any_cast<TrUdpTrxParam>(trx->Params.back());
    QCOMPARE(int(p._iSearchPort), port);
    QCOMPARE(int(p._iBindPort), port);
    // And the saved settings read back the same.
    const QString cfg = f.dir.filePath("Cfg.ini");
    IniSearch().SaveToFile(cfg);
    IniSearch() = TIniSearch();
    QVERIFY(IniSearch().LoadFromFile(cfg));
    QCOMPARE(IniSearch().SearchPort, port);
}

// The window sends the search word in capitals, as mirdo-cli does; the
// settings keep it as typed.
void TestGuiMain::searchWordSentUpperCase()
{
    TFixture f;
    auto w = f.ShowUdpWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    TKindTrx *trx = f.made.back();
    Child<QLineEdit>(w, "dxBarEditSearchWord")->setText("zerva.Test");
    QCOMPARE(std::any_cast<TrUdpTrxParam>(trx->Params.back())._sSearchWord, QString("ZERVA.TEST"));
    QCOMPARE(IniSearch().SearchWord, QString("zerva.Test"));
    // A word loaded from the settings goes out in capitals as well.
    IniSearch().SearchWord = "from.cfg";
    auto w2 = f.MakeWindow();
    w2->show();
    QVERIFY(QTest::qWaitForWindowExposed(w2.get()));
    QCOMPARE(std::any_cast<TrUdpTrxParam>(f.made.back()->Params.back())._sSearchWord, QString("FROM.CFG"));
}

// One device, unchecked, so nothing is selected: a click on send reaches no device and the log
// gets the no-selection hint.
void TestGuiMain::sendWithNothingSelectedSaysSo()
{
    TFixture f;
    auto w = f.ShowUdpWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    TKindTrx *trx = f.made.back();
    trx->AddTestDev(1)->DbChecked = false;
    Child<QPlainTextEdit>(w, "cxRichEditSend")->setPlainText("AT+VER");
    QTest::mouseClick(Child<QPushButton>(w, "cxButton9"), Qt::LeftButton);
    QVERIFY(trx->Sent.isEmpty());
    const QString hint = GetResStr(u"resNoSelectedHint");
    QTRY_VERIFY(w->LogView()->Model()->PlainText().contains(hint));
    // The line is a warning, not a success.
    const int last = w->LogView()->Model()->rowCount() - 1;
    QCOMPARE(w->LogView()->Model()->Line(last).Color, TLogColor::Red);
}

// Once the search's wait is over, an empty device list is reported; a search
// that listed a module says nothing of the kind.
void TestGuiMain::searchFindingNothingSaysSo()
{
    TFixture f;
    auto w = f.ShowUdpWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto *search = Child<QAction>(w, "ActionSearch");
    const QString none = GetResStr(u"resNoDevFound");
    search->trigger();
    QVERIFY(!search->isEnabled());
    QVERIFY(!w->LogView()->Model()->PlainText().contains(none)); // not before the wait is over
    QTRY_VERIFY(search->isEnabled());
    QTRY_COMPARE(w->LogView()->Model()->PlainText().count(none), 1);

    // A device added to the active transceiver makes the second search find something.
    f.made.back()->AddTestDev(1);
    search->trigger();
    QTRY_VERIFY(search->isEnabled());
    // The marker shows the log has caught up, so the unchanged count proves the second search
    // added no such line.
    w->MainLog()->AddHint("marker");
    QTRY_VERIFY(w->LogView()->Model()->PlainText().contains("marker"));
    QCOMPARE(w->LogView()->Model()->PlainText().count(none), 1);
}

// Size, position and splitters come back from SoftCfg.ini, beside the combo texts.
void TestGuiMain::windowStateRoundTrip()
{
    // The inner window is destroyed at the end of its block, which writes geometry and splitter
    // sizes to SoftCfg.ini.
    TFixture f;
    QList<int> mainSizes, logSizes;
    {
        auto w = f.MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Cleared state so a maximized window cannot hide the size; QTRY because the new size is
        // applied asynchronously.
        w->setWindowState(Qt::WindowNoState);
        w->resize(1000, 700);
        QTRY_COMPARE(w->size(), QSize(1000, 700));
        auto *main = Child<QSplitter>(w, "SplitterMain");
        auto *log = Child<QSplitter>(w, "SplitterLog");
        main->setSizes({150, 450, 380});
        log->setSizes({200, 300});
        // The sizes the splitters actually took are kept, since they may differ from those
        // requested.
        mainSizes = main->sizes();
        logSizes = log->sizes();
    }
    QSettings ini(f.dir.filePath("SoftCfg.ini"), QSettings::IniFormat);
    QVERIFY(ini.contains("frmMain/Geometry"));
    QVERIFY(ini.contains("frmMain/SplitterMain"));
    QVERIFY(ini.contains("frmMain/dxBarComboBaud"));

    auto w = f.MakeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The second window comes back at the saved size, not maximized, with the same splitter sizes.
    QTRY_COMPARE(w->size(), QSize(1000, 700));
    QVERIFY(!w->isMaximized());
    QTRY_COMPARE(Child<QSplitter>(w, "SplitterMain")->sizes(), mainSizes);
    QTRY_COMPARE(Child<QSplitter>(w, "SplitterLog")->sizes(), logSizes);
}

// The port box lists the pseudo-terminal the test makes, by its whole path,
// and is wide enough to show such a path.
void TestGuiMain::portBoxListsPtyWithWholePath()
{
    // A pseudo-terminal pair made by the test; its slave path must appear among the listed ports.
    testsupport::TPtyPair pty;
    QVERIFY(pty.IsValid());
    TFixture f;
    f.SetOpt("default_use_udp", false);
    auto w = f.MakeWindow();
    auto *box = Child<QComboBox>(w, "dxBarComboCommName");
    box->setEditText("/dev/ttyUSB7");
    // The refill is asked for directly on the serial settings popup.
    w->findChild<TSerialPopup *>()->RefillPorts();
    QVERIFY2(box->findText(pty.SlavePath()) >= 0, qPrintable(pty.SlavePath()));
    QCOMPARE(box->currentText(), QString("/dev/ttyUSB7")); // the refill keeps what was typed
    // Every listed port is a whole path under /dev/.
    for (int i = 0; i < box->count(); ++i)
        QVERIFY2(box->itemText(i).startsWith("/dev/"), qPrintable(box->itemText(i)));
    box->setEditText(pty.SlavePath());
    QCOMPARE(box->currentText(), pty.SlavePath());
    // The box must ask for more width than "/dev/ttyUSB10" takes in its font.
    const int wanted = box->fontMetrics().horizontalAdvance(QStringLiteral("/dev/ttyUSB10"));
    QVERIFY2(box->sizeHint().width() > wanted, qPrintable(QString::number(box->sizeHint().width())));
    const QString out = qEnvironmentVariable("MIRDO_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        auto *popup = w->findChild<TSerialPopup *>();
        popup->adjustSize();
        QVERIFY(popup->grab().save(out + "/serial-settings.png"));
    }
}

// Data and stop bits read as numbers in the window; the record handed to the
// port carries the values they stand for.
void TestGuiMain::serialBitsShownAsNumbers()
{
    // The data bits list 5 to 8 and the stop bits 1, 1.5 and 2, defaulting to 8 and 1; each change
    // pushes a TrOpenCom record holding the enum values the text stands for.
    TFixture f;
    f.SetOpt("default_use_udp", false);
    auto w = f.MakeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto *bits = Child<QComboBox>(w, "dxBarComboByteSize");
    auto *stops = Child<QComboBox>(w, "dxBarComboStopBits");
    QStringList shown;
    for (QComboBox *c : {bits, stops})
        for (int i = 0; i < c->count(); ++i)
            shown << c->itemText(i);
    QCOMPARE(shown, (QStringList{"5", "6", "7", "8", "1", "1.5", "2"}));
    QCOMPARE(bits->currentText(), QString("8"));
    QCOMPARE(stops->currentText(), QString("1"));
    TKindTrx *trx = f.made.back();
    bits->setCurrentText("7");
    stops->setCurrentText("1.5");
    const auto p = std::any_cast<TrOpenCom>(trx->Params.back());
    QCOMPARE(p.ByteSize, bs7);
    QCOMPARE(p.StopBits, sb1_5);
    // The read interval timeout in the pushed record is 50.
    QCOMPARE(p.iReadIntervalTimeout, 50u);
}

namespace {
// A fixture plus a serial-start window with a real UART transceiver, the given port path typed in
// and the window shown; callers wait for exposure themselves.
struct TSerialWindow {
    TFixture f;
    std::unique_ptr<TfrmMain> w;
    explicit TSerialWindow(const QString &path)
    {
        f.SetOpt("default_use_udp", false);
        TMainEnv env;
        env.sSoftCfgFile = f.dir.filePath("SoftCfg.ini");
        env.FirewallQuery = [] { return QString(); };
        env.MakeTrx = [](bool udp) -> std::unique_ptr<TTrx> {
            if (udp)
                return std::make_unique<TKindTrx>(true);
            return std::make_unique<TUartTrx>();
        };
        w = std::make_unique<TfrmMain>(std::move(env));
        w->SetCatalog(f.db.get());
        w->show();
        Child<QComboBox>(w, "dxBarComboCommName")->setEditText(path);
    }
    QAction *Act(const char *name) const { return Child<QAction>(w, name); }
    // Which action the switch button carries tells whether the window treats the port as open or
    // closed.
    QAction *SwitchAction() const { return Child<QToolButton>(w, "dxBarLargeButtonUartSwitch")->defaultAction(); }
};
} // namespace

// Pulling the cable closes the port; every serial action follows at once.
void TestGuiMain::lostPortDisablesSerialActions()
{
    // Held by unique_ptr so the far end can be destroyed mid-test.
    auto pty = std::make_unique<testsupport::TPtyPair>();
    QVERIFY(pty->IsValid());
    TSerialWindow s(pty->SlavePath());
    QVERIFY(QTest::qWaitForWindowExposed(s.w.get()));
    s.Act("ActionUartOpen")->trigger();
    QVERIFY(s.w->ActiveSend()->GetIsActive());
    QVERIFY(s.Act("ActionUartClose")->isEnabled());
    QVERIFY(s.Act("ActionEnCfg")->isEnabled());
    QCOMPARE(s.SwitchAction(), s.Act("ActionUartClose"));

    pty.reset(); // the far end goes away
    // Up to 5000 ms for the port to notice and report that it closed.
    QTRY_VERIFY_WITH_TIMEOUT(!s.w->ActiveSend()->GetIsActive(), 5000);
    // No user action in between: the port's own report refreshed them.
    QVERIFY(!s.Act("ActionUartClose")->isEnabled());
    QVERIFY(!s.Act("ActionEnCfg")->isEnabled());
    QVERIFY(!s.Act("ActionEntm")->isEnabled());
    QVERIFY(!s.Act("ActionUartQuery")->isEnabled());
    QVERIFY(s.Act("ActionUartOpen")->isEnabled());
    QCOMPARE(s.SwitchAction(), s.Act("ActionUartOpen"));
}

// "Exit Cfg Mode" says what it did; after it the grid takes no edits until
// command mode is entered again.
void TestGuiMain::exitCfgModeLocksGrid()
{
    testsupport::TPtyPair pty;
    QVERIFY(pty.IsValid());
    TSerialWindow s(pty.SlavePath());
    QVERIFY(QTest::qWaitForWindowExposed(s.w.get()));
    TLogModel *log = s.w->LogView()->Model();
    const QString sent = GetResStr(u"resExitCfgModeSent");
    const QString failed = GetResStr(u"resExitCfgModeFail");

    // Closed port: nothing goes out, and the line says so.
    s.w->ActionEntmExecute();
    QTRY_VERIFY(log->PlainText().contains(failed));
    // Nothing went out, so the grid stays editable.
    QVERIFY(s.w->ParamGrid()->isEnabled());

    s.Act("ActionUartOpen")->trigger();
    QVERIFY(s.w->ActiveSend()->GetIsActive());
    s.Act("ActionEntm")->trigger();
    // ReadUntil collects what the port wrote to the far end, up to the given text or 3000 ms.
    QVERIFY(pty.ReadUntil("AT+ENTM\r\n", 3000).contains("AT+ENTM\r\n"));
    QTRY_VERIFY(log->PlainText().contains(sent));
    // Once the command is sent and reported, the grid takes no edits.
    QVERIFY(!s.w->ParamGrid()->isEnabled());

    // The module answers the handshake: command mode again, edits again.
    s.Act("ActionEnCfg")->trigger();
    // The handshake seen from the module side: "+++" arrives, the module answers "a", the window
    // echoes "a", and "+ok" completes it.
    QVERIFY(pty.ReadUntil("+++", 3000).endsWith("+++"));
    QVERIFY(pty.Write("a"));
    QVERIFY(pty.ReadUntil("a", 3000).endsWith("a"));
    QVERIFY(pty.Write("+ok"));
    QTRY_VERIFY_WITH_TIMEOUT(log->PlainText().contains(QStringLiteral("Enter config mode Succeed")), 5000);
    QVERIFY(s.w->ParamGrid()->isEnabled());
}

// QTEST_MAIN supplies main, creating the application object and running every test slot; the moc
// include is needed because the class with Q_OBJECT is declared in this file.
QTEST_MAIN(TestGuiMain)
#include "test_gui_main.moc"
