// Diagnostics: the debug switch typed into the find or send box, the "UI
// debug" button, the component inspector (search, inspect, live edit, outline)
// and the diagnostics file.
#include "app/uFrmView.h"
#include "app/uLogView.h"
#include "app/uMain.h"
#include "app/uMainToolBar.h"
#include "catalog/uDmDatabase.h"
#include "recordingtrx.h"
#include "support/uDiagReport.h"
#include "support/uGlobals.h"
#include "support/uIniOpt.h"
#include "support/uIniSearch.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// Holds a temporary directory with the catalog database and ini files, every transceiver the
// window asked for, and the text the firewall query answers. Members are destroyed in reverse
// order, so the database closes before the directory is removed. Each test's window is declared
// after its fixture, so the window goes first.
struct TFixture {
    QTemporaryDir dir;
    std::unique_ptr<TDmDatabase> db;
    // Not owned: each pointer refers to a transceiver whose unique_ptr was handed to the window
    // through MakeTrx.
    std::vector<TRecordingTrx *> made;
    // Read at each query, not captured by value, so a test can change it after the window exists.
    QString firewallOutput;

    TFixture() { db = std::make_unique<TDmDatabase>(dir.filePath("data.db")); }

    std::unique_ptr<TfrmMain> MakeWindow()
    {
        TMainEnv env;
        env.sSoftCfgFile = dir.filePath("SoftCfg.ini");
        env.sCfgIniFile = dir.filePath("Cfg.ini");
        // Captures the fixture, so a later change to firewallOutput is seen by the next query.
        env.FirewallQuery = [this] { return firewallOutput; };
        // A no-op, so a firewall report shows nothing on screen during tests.
        env.ShowFirewallMessage = [](QWidget *, const QString &) {};
        // Every request yields a recording transceiver whatever the bool is. The raw pointer is
        // recorded before ownership moves to the window.
        env.MakeTrx = [this](bool) -> std::unique_ptr<TTrx> {
            auto t = std::make_unique<TRecordingTrx>();
            made.push_back(t.get());
            return t;
        };
        auto w = std::make_unique<TfrmMain>(std::move(env));
        w->SetCatalog(db.get());
        w->resize(1280, 800);
        w->show();
        // qFatal ends the whole run, because every later check would fail for no useful reason on
        // a window that never appeared.
        if (!QTest::qWaitForWindowExposed(w.get()))
            qFatal("window not exposed");
        return w;
    }
};

// Finds a named descendant of type T anywhere below AOwner. A missing name aborts the run instead
// of returning null, so callers use the result unchecked.
template <class T>
T *Child(const QObject *AOwner, const char *AsName)
{
    T *c = AOwner->findChild<T *>(QString::fromLatin1(AsName));
    if (!c)
        qFatal("no child %s", AsName);
    return c;
}

// Asks the toolbar named MainTool whether its UI debug button is visible, rather than testing the
// button widget itself.
bool DebugButtonShown(const TfrmMain *w)
{
    return Child<TMainToolBar>(w, "MainTool")->ButtonVisible(QStringLiteral("dxBarLargeButtonUiDebug"));
}

// The inspector's value cell of property AsProp.
QTableWidgetItem *ValueCell(const TfrmView *v, const char *AsProp)
{
    // Finds the "Value" column by its header text, so column order does not matter. If several
    // headers match, the last one wins.
    auto *t = Child<QTableWidget>(v, "Inspector");
    int col = -1;
    for (int c = 0; c < t->columnCount(); ++c)
        if (t->horizontalHeaderItem(c)->text() == QLatin1String("Value"))
            col = c;
    // Scans column 0 for the property name and returns null when no row holds it. If no Value
    // header was found, col stays -1 and item() gives null.
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->item(r, 0)->text() == QLatin1String(AsProp))
            return t->item(r, col);
    return nullptr;
}

// Types AsName into the search box (which selects the first name holding it)
// and clicks the selected entry.
void InspectByName(TfrmView *v, const QString &AsName)
{
    Child<QLineEdit>(v, "cxTextEdit1")->setText(AsName);
    auto *list = Child<QListWidget>(v, "cxListBoxComponents");
    // When the text matches nothing, the list has no current item and nothing is clicked, so
    // whatever was inspected stays inspected.
    if (QListWidgetItem *item = list->currentItem())
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

TfrmView *OpenInspector(TfrmMain *w)
{
    // Typing debug=on into the position box turns on debug mode and shows the toolbar button,
    // which must happen before the button can be clicked.
    w->findChild<QLineEdit *>(QStringLiteral("cxTextEditPos"))->setText(QStringLiteral("debug=on"));
    QTest::mouseClick(Child<QToolButton>(w, "dxBarLargeButtonUiDebug"), Qt::LeftButton);
    TfrmView *v = w->FrmView();
    // Returns null if the window never became exposed; a null FrmView is passed through unchanged.
    if (v && !QTest::qWaitForWindowExposed(v))
        return nullptr;
    return v;
}

} // namespace

// Tests the debug switch text and its effect on the toolbar button, then the inspector window's
// name list, search, property table and outline, and finally the diagnostics report, both saved
// through the window and built directly from inputs.
class TestGuiDiag : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void switchTexts_data();
    void switchTexts();
    void sendBoxSwitchIsNotSent();
    void transportSwitchHidesButtonKeepsFlag();
    void inspectorListsNamesInTreeOrder();
    void searchIgnoresAsciiCaseAndEnterStopsAtLast();
    void windowNameInspectsWindowAndOutlinesIt();
    void editingPropertyChangesLiveWidget();
    void nonWidgetIsInspectedWithoutOutline();
    void goneNameIsIgnored();
    void diagnosticsFileHoldsEachSection();
    void diagnosticsSaveFailureSaysWhy();
    void reportKeepsNewestLogLines();
    void screenshot();
};

void TestGuiDiag::init()
{
    // The ini singletons and gbDebug are globals that outlive each test, so every test starts from
    // defaults. cleanup clears the flag again, so a failing test cannot leave debug on for the
    // next.
    IniSearch() = TIniSearch();
    IniOpt() = TIniOpt();
    gbDebug = false;
}

void TestGuiDiag::cleanup()
{
    gbDebug = false;
}

void TestGuiDiag::switchTexts_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("debug");
    // Both input boxes get the same five texts. Only the exact lowercase "debug=on" switches debug
    // on; a capital D, upper case or a trailing blank all leave it off.
    for (const char *box : {"cxTextEditPos", "cxRichEditSend"}) {
        QTest::addRow("%s on", box) << box << "debug=on" << true;
        QTest::addRow("%s capital D", box) << box << "Debug=on" << false;
        QTest::addRow("%s upper", box) << box << "DEBUG=ON" << false;
        QTest::addRow("%s trailing blank", box) << box << "debug=on " << false;
        QTest::addRow("%s other", box) << box << "debug" << false;
    }
}

void TestGuiDiag::switchTexts()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(bool, debug);
    TFixture f;
    auto w = f.MakeWindow();
    QVERIFY(!DebugButtonShown(w.get()));
    // Writes into whichever box the row names: a QLineEdit for the position box, a QPlainTextEdit
    // for the send box.
    auto set = [&](const QString &t) {
        if (box == QLatin1String("cxTextEditPos"))
            Child<QLineEdit>(w.get(), "cxTextEditPos")->setText(t);
        else
            Child<QPlainTextEdit>(w.get(), "cxRichEditSend")->setPlainText(t);
    };
    set(text);
    QCOMPARE(bool(gbDebug), debug);
    QCOMPARE(DebugButtonShown(w.get()), debug);
    // "debug=off" always ends it; other letter case does not.
    set(QStringLiteral("debug=on"));
    set(QStringLiteral("DEBUG=OFF"));
    QVERIFY(gbDebug);
    set(QStringLiteral("debug=off"));
    QVERIFY(!gbDebug);
    QVERIFY(!DebugButtonShown(w.get()));
}

void TestGuiDiag::sendBoxSwitchIsNotSent()
{
    TFixture f;
    auto w = f.MakeWindow();
    // The most recently made transceiver, the one created by the window's start-up request.
    TRecordingTrx *trx = f.made.back();
    TDevice *a = trx->AddTestDev(1);
    auto *box = Child<QPlainTextEdit>(w.get(), "cxRichEditSend");
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("debug=on"));
    QVERIFY(gbDebug);
    QVERIFY(DebugButtonShown(w.get()));
    // Ctrl+Return and then the send button both try to send the switch text; neither may reach the
    // device.
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    QTest::mouseClick(Child<QPushButton>(w.get(), "cxButton9"), Qt::LeftButton);
    QVERIFY(trx->SentTo(a).isEmpty());
    // An ordinary text still goes out: the send path itself works.
    box->setPlainText(QStringLiteral("AT+VER"));
    QTest::mouseClick(Child<QPushButton>(w.get(), "cxButton9"), Qt::LeftButton);
    QCOMPARE(trx->SentTo(a), QStringList{QStringLiteral("AT+VER\r\n")});
    QVERIFY(gbDebug); // leaving the switch text does not switch back
}

void TestGuiDiag::transportSwitchHidesButtonKeepsFlag()
{
    TFixture f;
    auto w = f.MakeWindow();
    Child<QLineEdit>(w.get(), "cxTextEditPos")->setText(QStringLiteral("debug=on"));
    QVERIFY(DebugButtonShown(w.get()));
    const bool udp = w->UsesUdp();
    // Picks whichever transport is not active now, so the test holds whatever the start-up default
    // is.
    Child<QAction>(w.get(), udp ? "ActionUseUart" : "ActionUseUdp")->trigger();
    QCOMPARE(w->UsesUdp(), !udp);
    QVERIFY(!DebugButtonShown(w.get()));
    QVERIFY(gbDebug);
}

void TestGuiDiag::inspectorListsNamesInTreeOrder()
{
    TFixture f;
    auto w = f.MakeWindow();
    TfrmView *v = OpenInspector(w.get());
    QVERIFY(v);
    QCOMPARE(v->objectName(), QStringLiteral("frmView"));
    QCOMPARE(v->size(), QSize(479, 525));
    QVERIFY(!v->isModal());
    const QStringList names = v->Names();
    QCOMPARE(names.value(0), QStringLiteral("frmMain"));
    for (const char *n : {"MainTool", "dxBarLargeButtonUiDebug", "cxTextEditPos", "cxRichEditSend", "ActionUseUdp"})
        QVERIFY2(names.contains(QLatin1String(n)), n);
    QVERIFY(names.indexOf("cxGroupBoxDevs") < names.indexOf("cxTextEditPos")); // parent before child
    // Every listed name is non-empty, and no Qt-internal object with the qt_ prefix is listed.
    for (const QString &n : names)
        QVERIFY2(!n.isEmpty() && !n.startsWith("qt_"), qPrintable(n));

    // A second click shows the same window, refilled: a widget made since is listed.
    v->hide();
    // The widget is made while the inspector is hidden. It appearing in Names shows the list is
    // rebuilt on each click, not kept from the first.
    auto *late = new QWidget(w.get());
    late->setObjectName(QStringLiteral("lateWidget"));
    QTest::mouseClick(Child<QToolButton>(w.get(), "dxBarLargeButtonUiDebug"), Qt::LeftButton);
    QCOMPARE(w->FrmView(), v);
    QVERIFY(v->isVisible());
    QVERIFY(v->Names().contains(QStringLiteral("lateWidget")));
}

void TestGuiDiag::searchIgnoresAsciiCaseAndEnterStopsAtLast()
{
    TFixture f;
    auto w = f.MakeWindow();
    // Names that differ only in letter case, made after the rest of the window.
    const QStringList made{QStringLiteral("xxGRIDone"), QStringLiteral("xxGrIdtwo"), QStringLiteral("xxgridthree")};
    for (const QString &n : made)
        (new QWidget(w.get()))->setObjectName(n);
    TfrmView *v = OpenInspector(w.get());
    QVERIFY(v);
    QStringList matches;
    for (const QString &n : v->Names())
        if (n.contains(QLatin1String("grid"), Qt::CaseInsensitive))
            matches << n;
    // Other widgets whose names contain "grid" may match too, so only the tail of the matches is
    // compared.
    QVERIFY(matches.size() >= 3);
    QCOMPARE(matches.mid(matches.size() - 3), made);

    auto *search = Child<QLineEdit>(v, "cxTextEdit1");
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("grid"));
    QCOMPARE(v->SelectedName(), matches.first());
    QVERIFY(!v->Inspected()); // typing selects, Enter inspects
    // Starts at 1 because typing already selected the first match without inspecting it. Each
    // Enter selects and inspects the next match; with five matches the loop presses Enter four
    // times and ends on index 4.
    for (int i = 1; i < matches.size(); ++i) {
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(v->SelectedName(), matches.at(i));
        QCOMPARE(v->Inspected(), w->findChild<QObject *>(matches.at(i)));
    }
    // At the last match Enter does nothing (no wrapping to the first).
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(v->SelectedName(), matches.last());
    // A text nothing contains keeps the selection cleared.
    search->setText(QStringLiteral("no-such-name-anywhere"));
    QVERIFY(v->SelectedName().isEmpty());
}

void TestGuiDiag::windowNameInspectsWindowAndOutlinesIt()
{
    TFixture f;
    auto w = f.MakeWindow();
    TfrmView *v = OpenInspector(w.get());
    QVERIFY(v);
    auto *list = Child<QListWidget>(v, "cxListBoxComponents");
    QListWidgetItem *item = list->item(0);
    QCOMPARE(item->text(), QStringLiteral("frmMain"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    QCOMPARE(v->Inspected(), w.get());
    QCOMPARE(ValueCell(v, "objectName")->text(), QStringLiteral("frmMain"));
    QVERIFY(v->OutlineShown());
    auto *frame = Child<QWidget>(v, "outlineFrame");
    // The outline covers the window's frame geometry, title bar included. It lets clicks through
    // both as a widget attribute and as a window flag.
    QCOMPARE(frame->geometry(), w->frameGeometry());
    QVERIFY(frame->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(frame->windowFlags() & Qt::WindowTransparentForInput);
    // Gone again after its 100 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!v->OutlineShown(), 2000);
}

void TestGuiDiag::editingPropertyChangesLiveWidget()
{
    TFixture f;
    auto w = f.MakeWindow();
    TfrmView *v = OpenInspector(w.get());
    QVERIFY(v);
    auto *clear = Child<QPushButton>(w.get(), "cxButton10");
    InspectByName(v, QStringLiteral("cxButton10"));
    QCOMPARE(v->Inspected(), clear);

    // The button's text cell is editable, and setting it writes straight through to the live
    // button.
    QTableWidgetItem *text = ValueCell(v, "text");
    QVERIFY(text && (text->flags() & Qt::ItemIsEditable));
    text->setText(QStringLiteral("Wipe"));
    QCOMPARE(clear->text(), QStringLiteral("Wipe"));
    // A bool and an enum take effect at once too.
    ValueCell(v, "enabled")->setText(QStringLiteral("false"));
    QVERIFY(!clear->isEnabled());
    ValueCell(v, "layoutDirection")->setText(QStringLiteral("RightToLeft"));
    QCOMPARE(clear->layoutDirection(), Qt::RightToLeft);
    // A value that is none leaves the widget as it was and shows what it holds.
    ValueCell(v, "enabled")->setText(QStringLiteral("maybe"));
    QVERIFY(!clear->isEnabled());
    // The cell is rewritten from the widget's current value instead of keeping the rejected text.
    QCOMPARE(ValueCell(v, "enabled")->text(), QStringLiteral("false"));
    QVERIFY(!Child<QLabel>(v, "lblDiagStatus")->text().isEmpty());
    // Read-only properties, and types the text cell cannot carry, are not editable.
    QVERIFY(!(ValueCell(v, "width")->flags() & Qt::ItemIsEditable));
    // geometry is a QRect, which the plain-text cell cannot carry.
    QVERIFY(!(ValueCell(v, "geometry")->flags() & Qt::ItemIsEditable));
}

void TestGuiDiag::nonWidgetIsInspectedWithoutOutline()
{
    TFixture f;
    auto w = f.MakeWindow();
    TfrmView *v = OpenInspector(w.get());
    QVERIFY(v);
    // A QAction is an object but not a widget, so it has no area to outline; its properties are
    // still listed.
    InspectByName(v, QStringLiteral("ActionUseUdp"));
    QCOMPARE(v->Inspected(), w->findChild<QAction *>(QStringLiteral("ActionUseUdp")));
    QVERIFY(!v->OutlineShown());
    QVERIFY(ValueCell(v, "checkable"));
}

void TestGuiDiag::goneNameIsIgnored()
{
    TFixture f;
    auto w = f.MakeWindow();
    // Made before the inspector opens, so its name is listed. It is deleted while still listed.
    auto *doomed = new QWidget(w.get());
    doomed->setObjectName(QStringLiteral("doomedWidget"));
    TfrmView *v = OpenInspector(w.get());
    QVERIFY(v);
    InspectByName(v, QStringLiteral("frmMain"));
    QCOMPARE(v->Inspected(), w.get());
    delete doomed;
    // The stale name can still be selected, but since it finds no object, the previously inspected
    // one stays.
    InspectByName(v, QStringLiteral("doomedWidget"));
    QCOMPARE(v->SelectedName(), QStringLiteral("doomedWidget"));
    QCOMPARE(v->Inspected(), w.get()); // unchanged: the name names nothing now
}

void TestGuiDiag::diagnosticsFileHoldsEachSection()
{
    TFixture f;
    {
        // Written before the window is made and closed at the end of the block, so the report's
        // Cfg.ini section can copy the marker line verbatim.
        QFile cfg(f.dir.filePath("Cfg.ini"));
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        cfg.write("[Search]\nSearchWord=MARKERWORD\n");
    }
    auto w = f.MakeWindow();
    // On only now: a firewall found at start-up closes the window.
    f.firewallOutput = QStringLiteral("Status: active");
    w->MainLog()->AddHint(QStringLiteral("a line the technician saw"));
    // The hint reaches the log view asynchronously, so the test waits for it before the report is
    // built.
    QTRY_VERIFY(w->LogView()->Model()->rowCount() > 0);
    TfrmView *v = OpenInspector(w.get());
    QVERIFY(v);
    const QString file = f.dir.filePath("diag.txt");
    // Replaces the save dialog with a fixed path. diagSaved carries success as argument 0; the
    // failure test reads a reason from argument 2.
    v->AskSaveFile = [&](QWidget *) { return file; };
    QSignalSpy saved(v, &TfrmView::diagSaved);
    QTest::mouseClick(Child<QPushButton>(v, "btnSaveDiag"), Qt::LeftButton);
    QCOMPARE(saved.size(), 1);
    QVERIFY(saved.at(0).at(0).toBool());
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(in.readAll());
    for (const char *s : {"[Program]", "[Local addresses]", "[Port owners]", "[Firewall]", "[Log]", "[Cfg.ini]"})
        QVERIFY2(text.contains(QLatin1String(s)), s);
    QVERIFY(text.contains(QStringLiteral("Qt: %1").arg(qVersion())));
    QVERIFY(text.contains(QLatin1String("/255.0.0.0"))); // loopback and its mask
    // Three ports the report must name in its port-owner section.
    for (const char *p : {"UDP 48899:", "UDP 67:", "UDP 69:"})
        QVERIFY2(text.contains(QLatin1String(p)), p);
    // Follows from the "Status: active" firewall text set above.
    QVERIFY(text.contains(QLatin1String("State: on")));
    QVERIFY(text.contains(QLatin1String("a line the technician saw")));
    QVERIFY(text.contains(QLatin1String("SearchWord=MARKERWORD")));
    // The main log says where it went.
    QTRY_VERIFY(w->LogView()->Model()->PlainText().contains(QLatin1String("diag.txt")));
}

void TestGuiDiag::diagnosticsSaveFailureSaysWhy()
{
    TFixture f;
    auto w = f.MakeWindow();
    TfrmView *v = OpenInspector(w.get());
    QVERIFY(v);
    // The directory does not exist, so the write fails before any file is created.
    const QString file = f.dir.filePath("no/such/dir/diag.txt");
    v->AskSaveFile = [&](QWidget *) { return file; };
    QSignalSpy saved(v, &TfrmView::diagSaved);
    v->SaveDiagnostics();
    QCOMPARE(saved.size(), 1);
    QVERIFY(!saved.at(0).at(0).toBool());
    QVERIFY(!saved.at(0).at(2).toString().isEmpty());
    // The label must show the same reason the signal carried.
    QVERIFY(Child<QLabel>(v, "lblDiagStatus")->text().contains(saved.at(0).at(2).toString()));
    QVERIFY(!QFile::exists(file));
    // Cancelling the dialog writes nothing and says nothing.
    v->AskSaveFile = [](QWidget *) { return QString(); };
    v->SaveDiagnostics();
    // Still one signal: cancelling emits no diagSaved.
    QCOMPARE(saved.size(), 1);
}

void TestGuiDiag::reportKeepsNewestLogLines()
{
    // Builds the report directly from injected inputs, with no window.
    TDiagInputs in;
    in.bHasLog = true;
    for (int i = 0; i < kDiagLogLines + 5; ++i)
        in.LogLines << QStringLiteral("line#%1#").arg(i);
    // Port 67 is owned by pid 4242 and any other port by pid 0, which the report shows as free, as
    // the port 69 check expects.
    in.PortOwner = [](quint16 port) -> qint64 { return port == 67 ? 4242 : 0; };
    in.ProcessPath = [](qint64 pid) { return pid == 4242 ? QStringLiteral("/usr/sbin/dhcpd") : QString(); };
    // A path that does not exist, which the report marks "(no such file)".
    in.sCfgIniFile = QStringLiteral("/nonexistent/Cfg.ini");
    const QString text = BuildDiagReport(in);
    QVERIFY(!text.contains(QLatin1String("line#4#")));
    QVERIFY(text.contains(QLatin1String("line#5#")));
    QVERIFY(text.contains(QStringLiteral("line#%1#").arg(kDiagLogLines + 4)));
    QCOMPARE(text.count(QLatin1String("line#")), kDiagLogLines);
    QVERIFY(text.contains(QLatin1String("UDP 67: pid 4242 /usr/sbin/dhcpd")));
    QVERIFY(text.contains(QLatin1String("UDP 69: free")));
    QVERIFY(text.contains(QLatin1String("State: off")));
    QVERIFY(text.contains(QLatin1String("(no such file)")));
}

void TestGuiDiag::screenshot()
{
    // The inspector with a button's properties, for the README (set MIRDO_SHOT_DIR).
    const QString dir = qEnvironmentVariable("MIRDO_SHOT_DIR");
    // Skipped rather than failed when no output directory is set, so normal runs take no picture.
    if (dir.isEmpty())
        QSKIP("MIRDO_SHOT_DIR not set");
    TFixture f;
    auto w = f.MakeWindow();
    TfrmView *v = OpenInspector(w.get());
    QVERIFY(v);
    InspectByName(v, QStringLiteral("cxButton9"));
    QVERIFY(v->Inspected());
    QVERIFY(v->grab().save(dir + QStringLiteral("/inspector.png")));
}

QTEST_MAIN(TestGuiDiag)
#include "test_gui_diag.moc"
