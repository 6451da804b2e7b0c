// The CAN status view under the parameter grid: rows and their initial
// state, what each kind of report shows, the 3-second reset of the overflow
// marks (on a manual clock), only the current device's reports, the
// unknown-code warning, the height rule, the rates and the log lines; and the
// window feeding it from the UDP transceiver.
#include "app/uCanView.h"
#include "app/uMain.h"
#include "app/uParamArea.h"
#include "comm/uCanStatus.h"
#include "catalog/uDmDatabase.h"
#include "platform/manualclock.h"
#include "app/uDevList.h"
#include "comm/uUdpTrx.h"
#include "recordingtrx.h"
#include "simprocess.h"
#include "support/uIniOpt.h"
#include "support/uIniSearch.h"
#include "support/uRichEditCtrl.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;

namespace {

struct TViewFixture {
    TManualClock clock;
    TDevices devs;
    TDevice *a = nullptr;
    TDevice *b = nullptr;
    TDevice *current = nullptr;
    std::shared_ptr<TRecordingSink> sink = std::make_shared<TRecordingSink>();
    TRichEditCtrl log{sink, QString()};
    TCanView view{clock};

    TViewFixture()
    {
        a = Add(2);
        b = Add(3);
        current = a;
        view.CurrentDev = [this] { return current; };
        view.SetMainLog(&log);
        view.resize(600, 700);
        view.CanViewShow(true);
    }
    TDevice *Add(int n)
    {
        TrBinding bind;
        bind.sLocalIp = QStringLiteral("127.0.0.1");
        bind.sPeerIp = QStringLiteral("127.0.0.%1").arg(n);
        bind.wPeerPort = 48899;
        return devs.AddEx(bind.sPeerIp, QStringLiteral("0000000000%1").arg(n, 2, 10, QChar('0')),
                          QStringLiteral("gw%1").arg(n), QStringLiteral("1.0"), bind);
    }
    QString Value(quint8 code) const { return view.Row(code)->text(TCanView::colValue); }
    QString Rate(quint8 code) const { return view.Row(code)->text(TCanView::colRate); }
    // Every row's value, to see that nothing changed.
    QStringList Values() const
    {
        QStringList out;
        for (quint8 c : CanItemCodes())
            out << Value(c) + QLatin1Char('|') + Rate(c);
        return out;
    }
    // Message lines of the log (headers left out).
    QStringList Messages() const
    {
        QStringList out;
        for (const TrLogLine &l : sink->Lines())
            if (!l.bHead)
                out << l.sText;
        return out;
    }
};

constexpr quint8 kBuffers[] = {0x00, 0x01, 0x02, 0x03, 0x20, 0x21};

// A window on a recording transceiver that starts on UDP.
struct TWindowFixture {
    QTemporaryDir dir;
    std::unique_ptr<TDmDatabase> db;
    std::vector<TRecordingTrx *> made;

    std::unique_ptr<TfrmMain> Show()
    {
        db = std::make_unique<TDmDatabase>(dir.filePath("data.db"));
        for (const char *opt : {"default_use_udp", "use_udp_enable", "use_uart_enable"})
            db->InsOptItem(QString::fromLatin1(opt), true, QString(), QStringLiteral("bool"));
        TMainEnv env;
        env.sSoftCfgFile = dir.filePath("SoftCfg.ini");
        env.FirewallQuery = [] { return QString(); };
        env.ShowFirewallMessage = [](QWidget *, const QString &) {};
        env.Ping = [](const QString &) { return true; };
        env.MakeTrx = [this](bool) -> std::unique_ptr<TTrx> {
            auto t = std::make_unique<TRecordingTrx>();
            made.push_back(t.get());
            return t;
        };
        auto w = std::make_unique<TfrmMain>(std::move(env));
        w->SetCatalog(db.get());
        w->show();
        return w;
    }
};
}

class TestGuiCanView : public QObject {
    Q_OBJECT
private slots:
    void initialState();
    void reports_data();
    void reports();
    void unknownCodeWarns_data();
    void unknownCodeWarns();
    void overflowResetByTimer();
    void timerRunsOnlyWhileShown();
    void otherDeviceIgnored();
    void expandedHeight();
    void counterRate();
    void logLinesOnChange();
    void rowsInitResets();
    void windowFeedsTheView();
    void liveFromSimulator();
};

void TestGuiCanView::initialState()
{
    TViewFixture f;
    QCOMPARE(f.view.objectName(), QStringLiteral("cxVerticalGrid1"));
    QCOMPARE(f.view.focusPolicy(), Qt::NoFocus);
    QTreeWidgetItem *cat = f.view.CategoryRow();
    QCOMPARE(cat->text(0), QStringLiteral("Status Monitor"));
    QVERIFY(!cat->isExpanded());
    QCOMPARE(cat->childCount(), 22);
    QCOMPARE(f.view.height(), 29);
    // Display order: CAN1, CAN2, then the serial side.
    QCOMPARE(cat->child(0), f.view.Row(0x01));
    QCOMPARE(cat->child(15), f.view.Row(0x28));
    QCOMPARE(cat->child(21), f.view.Row(0x13));
    for (int i = 0; i < cat->childCount(); ++i) {
        QTreeWidgetItem *r = cat->child(i);
        QVERIFY(!(r->flags() & Qt::ItemIsSelectable));
        const bool hidden = r == f.view.Row(0x09) || r == f.view.Row(0x0A);
        QCOMPARE(r->isHidden(), hidden);
    }
    QCOMPARE(f.Value(0x01), QStringLiteral("normal"));
    QCOMPARE(f.Value(0x12), QStringLiteral("ununited"));
    QCOMPARE(f.Value(0x0B), QStringLiteral("0"));
    QCOMPARE(f.view.Row(0x0B)->text(0), QStringLiteral("Number of CAN1 receiving packet"));
    QVERIFY(!f.view.Row(0x01)->icon(TCanView::colValue).isNull());
    QCOMPARE(f.view.Row(0x05), nullptr);
}

void TestGuiCanView::reports_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("link value 1") << 0x10 << 1u << "connected";
    QTest::newRow("link value 2") << 0x10 << 2u << "ununited";
    QTest::newRow("link value 0") << 0x28 << 0u << "ununited";
    QTest::newRow("link value 257") << 0x13 << 257u << "ununited";
    QTest::newRow("buffer value 0 is an overflow too") << 0x21 << 0u << "overflow";
    QTest::newRow("buffer") << 0x00 << 1u << "overflow";
    QTest::newRow("counter") << 0x25 << 500u << "500";
    // A count above 2^31 stays a count, not a negative number.
    QTest::newRow("counter, largest") << 0x0B << 4294967295u << "4294967295";
    QTest::newRow("hidden counter") << 0x09 << 5u << "5";
}

void TestGuiCanView::reports()
{
    QFETCH(int, code);
    QFETCH(quint32, value);
    QFETCH(QString, shown);
    TViewFixture f;
    QStringList before = f.Values();
    f.view.DoRcvCanStatus(f.a, quint8(code), value);
    QCOMPARE(f.Value(quint8(code)), shown);
    // No other row changed.
    const QStringList after = f.Values();
    for (int i = 0; i < before.size(); ++i)
        if (CanItemCodes()[i] != code)
            QCOMPARE(after[i], before[i]);
}

void TestGuiCanView::unknownCodeWarns_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("line");
    QTest::newRow("code 5") << 0x05 << 7u << QString::fromUtf8("收到未知CAN状态上报, CMD:5, Value:7");
    QTest::newRow("code 1F, top bit set") << 0x1F << 4294967295u << QString::fromUtf8("收到未知CAN状态上报, CMD:1F, Value:-1");
}

void TestGuiCanView::unknownCodeWarns()
{
    QFETCH(int, code);
    QFETCH(quint32, value);
    QFETCH(QString, line);
    TViewFixture f;
    const QStringList before = f.Values();
    f.view.DoRcvCanStatus(f.a, quint8(code), value);
    QCOMPARE(f.Messages(), QStringList{line});
    QCOMPARE(f.sink->Lines().last().Color, TLogColor::Red);
    QCOMPARE(f.Values(), before);
}

// An overflow mark lasts until the next tick of the 3-second timer, which
// runs from the moment the view is shown.
void TestGuiCanView::overflowResetByTimer()
{
    TViewFixture f;
    f.clock.Advance(1000);
    for (quint8 c : kBuffers)
        f.view.DoRcvCanStatus(f.a, c, 1);
    f.view.DoRcvCanStatus(f.a, 0x10, 1);
    f.clock.Advance(1999);
    for (quint8 c : kBuffers)
        QCOMPARE(f.Value(c), QStringLiteral("overflow"));
    f.clock.Advance(1);
    for (quint8 c : kBuffers)
        QCOMPARE(f.Value(c), QStringLiteral("normal"));
    QCOMPARE(f.Value(0x10), QStringLiteral("connected")); // links are not reset
    // A gateway that keeps reporting keeps the mark through the next tick only.
    f.view.DoRcvCanStatus(f.a, 0x01, 1);
    f.clock.Advance(2999);
    QCOMPARE(f.Value(0x01), QStringLiteral("overflow"));
    f.clock.Advance(1);
    QCOMPARE(f.Value(0x01), QStringLiteral("normal"));
}

// Hidden, the timer stops and the marks stay as they were; shown again, the
// period starts over.
void TestGuiCanView::timerRunsOnlyWhileShown()
{
    TViewFixture f;
    QVERIFY(f.view.TimerActive());
    f.view.DoRcvCanStatus(f.a, 0x03, 1);
    f.view.CanViewShow(false);
    QVERIFY(!f.view.TimerActive());
    QVERIFY(f.view.isHidden());
    f.clock.Advance(10000);
    QCOMPARE(f.Value(0x03), QStringLiteral("overflow"));
    f.view.CanViewShow(true);
    f.clock.Advance(2000);
    // Shown again while shown (a grid build): the period is not restarted.
    f.view.CanViewShow(true);
    f.clock.Advance(999);
    QCOMPARE(f.Value(0x03), QStringLiteral("overflow"));
    f.clock.Advance(1);
    QCOMPARE(f.Value(0x03), QStringLiteral("normal"));
}

void TestGuiCanView::otherDeviceIgnored()
{
    TViewFixture f;
    const QStringList before = f.Values();
    for (quint8 c : {quint8(0x01), quint8(0x10), quint8(0x0B), quint8(0x05)})
        f.view.DoRcvCanStatus(f.b, c, 1);
    QCOMPARE(f.Values(), before);
    QVERIFY(f.Messages().isEmpty());
    // With no current device nothing is shown either.
    f.current = nullptr;
    f.view.DoRcvCanStatus(f.a, 0x10, 1);
    QCOMPARE(f.Values(), before);
    f.current = f.b;
    f.view.DoRcvCanStatus(f.b, 0x10, 1);
    QCOMPARE(f.Value(0x10), QStringLiteral("connected"));
}

// Expanded, the view is a 29-pixel row per visible row (the category and 20
// items); collapsed, one row. A click on a row keeps the rule.
void TestGuiCanView::expandedHeight()
{
    TViewFixture f;
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    f.view.CategoryRow()->setExpanded(true);
    QCOMPARE(f.view.height(), 609);
    const QRect r = f.view.visualItemRect(f.view.Row(0x0B));
    QVERIFY(r.isValid());
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(f.view.height(), 609);
    // Every visible row is whole inside the view: none needs scrolling.
    QCOMPARE(f.view.visualItemRect(f.view.Row(0x13)).bottom(), 609 - 1);
    f.view.CategoryRow()->setExpanded(false);
    QCOMPARE(f.view.height(), 29);
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, f.view.visualItemRect(f.view.CategoryRow()).center());
    QCOMPARE(f.view.height(), 29);
}

// The rate comes from the last two reports of the same device; a count that
// goes back starts over.
void TestGuiCanView::counterRate()
{
    TViewFixture f;
    f.view.DoRcvCanStatus(f.a, 0x0B, 100);
    QCOMPARE(f.Rate(0x0B), QString());
    f.clock.Advance(2000);
    f.view.DoRcvCanStatus(f.a, 0x0B, 1100);
    QCOMPARE(f.Rate(0x0B), QStringLiteral("500/s"));
    f.clock.Advance(500);
    f.view.DoRcvCanStatus(f.a, 0x0B, 1105);
    QCOMPARE(f.Rate(0x0B), QStringLiteral("10.0/s"));
    f.clock.Advance(500);
    f.view.DoRcvCanStatus(f.a, 0x0B, 3);
    QCOMPARE(f.Rate(0x0B), QString());
    QCOMPARE(f.Value(0x0B), QStringLiteral("3"));
    // Another device made current: its first report has no rate yet.
    f.current = f.b;
    f.clock.Advance(1000);
    f.view.DoRcvCanStatus(f.b, 0x0B, 5000);
    QCOMPARE(f.Rate(0x0B), QString());
    QCOMPARE(f.Rate(0x0C), QString()); // other counters untouched
}

// One line when a link changes state or a buffer starts to overflow; none
// while the state stays.
void TestGuiCanView::logLinesOnChange()
{
    TViewFixture f;
    f.view.DoRcvCanStatus(f.a, 0x11, 1);
    f.view.DoRcvCanStatus(f.a, 0x11, 1);
    f.view.DoRcvCanStatus(f.a, 0x11, 0);
    f.view.DoRcvCanStatus(f.a, 0x11, 0);
    f.view.DoRcvCanStatus(f.a, 0x20, 1);
    f.view.DoRcvCanStatus(f.a, 0x20, 1);
    QStringList m = f.Messages();
    QCOMPARE(m.size(), 3);
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} 127\\.0\\.0\\.2 "));
    for (const QString &line : m)
        QVERIFY2(time.match(line).hasMatch(), qPrintable(line));
    QVERIFY(m[0].endsWith(QStringLiteral("Connect status of CAN1 socketB: connected")));
    QVERIFY(m[1].endsWith(QStringLiteral("Connect status of CAN1 socketB: ununited")));
    QVERIFY(m[2].endsWith(QStringLiteral("CAN2 TX buffer: overflow")));
    // After the tick cleared the mark, a new overflow is a new line.
    f.clock.Advance(TCanView::kCacheMs);
    f.view.DoRcvCanStatus(f.a, 0x20, 1);
    QCOMPARE(f.Messages().size(), 4);
    // Counters write no lines.
    f.view.DoRcvCanStatus(f.a, 0x0C, 9);
    QCOMPARE(f.Messages().size(), 4);
}

void TestGuiCanView::rowsInitResets()
{
    TViewFixture f;
    const QStringList initial = f.Values();
    f.view.DoRcvCanStatus(f.a, 0x0B, 10);
    f.clock.Advance(100);
    f.view.DoRcvCanStatus(f.a, 0x0B, 20);
    f.view.DoRcvCanStatus(f.a, 0x27, 1);
    f.view.DoRcvCanStatus(f.a, 0x02, 1);
    f.view.CategoryRow()->setExpanded(true);
    QVERIFY(f.Values() != initial);
    f.view.CanRowsInit();
    QCOMPARE(f.Values(), initial);
    QVERIFY(!f.view.CategoryRow()->isExpanded());
    QCOMPARE(f.view.height(), 29);
}

// The window: the view is shown on UDP and hidden on serial, reset at each
// switch to UDP, and fed the current device's reports by the transceiver.
void TestGuiCanView::windowFeedsTheView()
{
    TWindowFixture wf;
    auto w = wf.Show();
    TCanView *view = w->findChild<TCanView *>(QStringLiteral("cxVerticalGrid1"));
    QVERIFY(view);
    // Hidden at start; shown by a switch to UDP (and by each grid build).
    QVERIFY(!view->isVisible());
    QVERIFY(!view->TimerActive());
    w->findChild<QAction *>(QStringLiteral("ActionUseUdp"))->trigger();
    QVERIFY(view->isVisible());
    QVERIFY(view->TimerActive());
    TRecordingTrx *trx = wf.made.back();
    TDevice *d = trx->AddTestDev(2);
    TDevice *other = trx->AddTestDev(3);
    trx->SetCurrentDev(d);
    emit trx->canStatus(d, 0x10, 1);
    emit trx->canStatus(other, 0x11, 1);
    QCOMPARE(view->Row(0x10)->text(TCanView::colValue), QStringLiteral("connected"));
    QCOMPARE(view->Row(0x11)->text(TCanView::colValue), QStringLiteral("ununited"));

    w->findChild<QAction *>(QStringLiteral("ActionUseUart"))->trigger();
    QVERIFY(!view->isVisible());
    QVERIFY(!view->TimerActive());
    QCOMPARE(view->Row(0x10)->text(TCanView::colValue), QStringLiteral("connected")); // kept while hidden
    const size_t madeBefore = wf.made.size();
    w->findChild<QAction *>(QStringLiteral("ActionUseUdp"))->trigger();
    QVERIFY(view->isVisible());
    QCOMPARE(view->Row(0x10)->text(TCanView::colValue), QStringLiteral("ununited"));
    // The old transceiver's reports no longer reach the view.
    // (A new one: it may well sit where the old one was in memory.)
    QCOMPARE(wf.made.size(), madeBefore + 1);
    TRecordingTrx *udp2 = wf.made.back();
    TDevice *d2 = udp2->AddTestDev(2);
    udp2->SetCurrentDev(d2);
    emit udp2->canStatus(d2, 0x27, 1);
    QCOMPARE(view->Row(0x27)->text(TCanView::colValue), QStringLiteral("connected"));
}

// The window against a simulated gateway on loopback: once a module is read
// (and so current), its reports arrive and the view changes by itself.
void TestGuiCanView::liveFromSimulator()
{
    const quint16 port = FreeUdpPort();
    const QString mod = LoopbackAddr(2);
    TSimProcess sim;
    QVERIFY2(sim.Start({"--ip", mod, "--port", QString::number(port), "--catalog", BinDir() + "/data.db",
                        "--can-status", "100", "--seed", "3"}),
             qPrintable(sim.Error()));
    QTemporaryDir dir;
    QVERIFY(QFile::copy(BinDir() + "/data.db", dir.filePath("data.db")));
    TDmDatabase db(dir.filePath("data.db"));
    db.InsOptItem("default_use_udp", true, QString(), "bool");
    IniOpt() = TIniOpt(); // the default interval: see test_gui_e2e
    IniSearch() = TIniSearch();
    IniSearch().SearchPort = port;
    TMainEnv env;
    env.sSoftCfgFile = dir.filePath("SoftCfg.ini");
    env.FirewallQuery = [] { return QString(); };
    env.MakeTrx = [](bool) -> std::unique_ptr<TTrx> {
        auto t = std::make_unique<TUdpTrx>();
        t->UdpSvr()->LocalIpList = [](QStringList &l) {
            l = {LoopbackAddr(1)};
            return 1;
        };
        return t;
    };
    TfrmMain w(std::move(env));
    w.SetCatalog(&db);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TCanView *view = w.findChild<TCanView *>(QStringLiteral("cxVerticalGrid1"));
    QVERIFY(view);

    w.findChild<QAction *>("ActionSearch")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w.ActiveSend()->GetDevices().Count(), 1, 5000);
    TDevice *d = w.ActiveSend()->GetDevices().GetItem(0);
    TDevList *list = w.DevList();
    QTRY_VERIFY_WITH_TIMEOUT(list->LvItemByDev(d), 5000);
    list->OnDevParamsQuery(d);
    QCOMPARE(w.ActiveSend()->GetCurrentDev(), d);
    QVERIFY(view->isVisible()); // the grid was built for the module
    view->CategoryRow()->setExpanded(true);
    QCOMPARE(view->height(), 609);
    // Counters rise report by report, and get a rate from the second one on.
    QTRY_VERIFY_WITH_TIMEOUT(view->Row(0x0B)->text(TCanView::colValue) != QLatin1String("0"), 5000);
    const quint32 first = view->Row(0x0B)->text(TCanView::colValue).toUInt();
    QTRY_VERIFY_WITH_TIMEOUT(view->Row(0x0B)->text(TCanView::colValue).toUInt() > first, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(view->Row(0x0B)->text(TCanView::colRate).endsWith(QLatin1String("/s")), 5000);

    const QString out = qEnvironmentVariable("MIRDO_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        w.setWindowState(Qt::WindowNoState);
        w.resize(1280, 800);
        // Wait for a report with an overflow mark and a link up, for the picture.
        QTRY_VERIFY_WITH_TIMEOUT(view->Row(0x10)->text(TCanView::colValue) == QLatin1String("connected"), 10000);
        QTest::qWait(300);
        QVERIFY(w.grab().save(out + "/can-status.png"));
    }
}

QTEST_MAIN(TestGuiCanView)
#include "test_gui_canview.moc"
