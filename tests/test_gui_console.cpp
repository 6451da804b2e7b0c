// The window's command console: perform buttons from the catalog, the command
// panel (import mode) with its rows, script files, Run and Stop on the
// console's clock, export mode with marks, text and file, and the send box's
// lock and history.
#include "app/uCommandFrame.h"
#include "app/uConsole.h"
#include "app/uExportPanel.h"
#include "app/uGridRows.h"
#include "app/uLogArea.h"
#include "app/uLogView.h"
#include "app/uMain.h"
#include "app/uParamGrid.h"
#include "app/uPfmButtons.h"
#include "app/uScriptPanel.h"
#include "app/uSendHistory.h"
#include "app/uWorkflows.h"
#include "comm/uScriptRun.h"
#include "i18n/uLanguageRes.h"
#include "platform/manualclock.h"
#include "recordingtrx.h"
#include "testcatalog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

void FillCatalog(TTestCatalog &cat)
{
    cat.Catg("Basic", "Dev", 1, 1, "Device");
    cat.Catg("Net", "Dev", 2, 1, "Network");
    cat.Catg("Lan", "Net", 1, 0, "LAN port");
    cat.Cmd("VER", "Basic", 1);
    cat.Param("VER", 1, "ver", "TcxTextEditProperties", {}, "1.0", "Firmware version");
    cat.Cmd("MID", "Basic", 2);
    // The non-ASCII default makes the exported text exercise the UTF-16 file output in
    // exportMarksTextAndFile.
    cat.Param("MID", 1, "name", "TcxTextEditProperties", {}, QString::fromUtf8("模块 M200"), "Module name");
    cat.Cmd("WANN", "Net", 1);
    cat.Param("WANN", 1, "mode", "TcxRadioGroupProperties", "STATIC,DHCP", "DHCP", "Mode");
    cat.Param("WANN", 2, "address", "TcxTextEditProperties", {}, "192.168.0.7", "Address");
    cat.Cmd("LANN", "Lan", 1);
    cat.Param("LANN", 1, "address", "TcxTextEditProperties", {}, "192.168.1.1", "Address");
    // The perform table is filled by raw SQL. VER has empty content, so its button sends
    // "AT+VER\r". Z is bold (pfm_bolda 1), and its [0D][0a] become "\r\n", matching the
    // pfmSendText rules.
    cat.Exec("INSERT INTO perform (pfm_name, pfm_caption, pfm_caption_en, pfm_bolda, pfm_content, pfm_order) VALUES "
             "('VER', '查询版本', 'Version', 0, '', 1), ('Z', '重启', 'Restart', 1, 'AT+Z[0D][0a]', 2)");
}

// Members are destroyed in reverse order, so the window `w` (declared last) goes first. The clock,
// catalog, folder and the lambdas capturing `this` all outlive it.
struct TFixture {
    QTemporaryDir dir;
    TTestCatalog cat;
    TManualClock clock;
    // Not owned: it points at the transceiver the window made through MakeTrx and is set from
    // ActiveTrx() in the constructor.
    TRecordingTrx *trx = nullptr;
    // Texts the console would show in a message box, collected here instead of opening a dialog.
    QStringList messages;
    // What the file chooser returns; tests clear it to stand for a cancelled dialog.
    QString chosenFile;
    std::unique_ptr<TfrmMain> w;

    TFixture()
    {
        // The catalog and the option are written before the window is made, so the window sees
        // them from the start.
        FillCatalog(cat);
        cat.Db().InsOptItem(QStringLiteral("default_use_udp"), true, QString(), QStringLiteral("bool"));
        w = MakeWindow();
        w->show();
        // The static_cast holds because MakeTrx below only ever creates a TRecordingTrx.
        trx = static_cast<TRecordingTrx *>(w->ActiveTrx());
    }
    // Makes a window whose every hook points into this fixture. Because the settings and history
    // files live in `dir`, a second window made by the same fixture reads what the first one left
    // there.
    std::unique_ptr<TfrmMain> MakeWindow()
    {
        TMainEnv env;
        env.sSoftCfgFile = dir.filePath("SoftCfg.ini");
        env.FirewallQuery = [] { return QString(); };
        env.MakeTrx = [](bool) -> std::unique_ptr<TTrx> { return std::make_unique<TRecordingTrx>(); };
        // The console's timed steps (script delays) move only when a test calls clock.Advance.
        env.Console.Clock = &clock;
        env.Console.sSendHistoryFile = dir.filePath("SendHistory.json");
        env.Console.sDocumentsDir = dir.filePath("docs");
        // Both arguments are ignored; the answer is whatever the test put in chosenFile.
        env.Console.ChooseScriptFile = [this](QWidget *, bool) { return chosenFile; };
        env.Console.ShowMessage = [this](QWidget *, const QString &t) { messages << t; };
        auto win = std::make_unique<TfrmMain>(std::move(env));
        win->SetCatalog(&cat.Db());
        return win;
    }
    TConsole *Console() const { return w->Console(); }
    TScriptPanel *Panel() const { return Console()->ScriptPanel(); }
    QAction *Action(const char *name) const { return w->findChild<QAction *>(QString::fromLatin1(name)); }
    // The texts of every recorded send, in the order they went out.
    QStringList SentTexts() const
    {
        QStringList out;
        for (const auto &s : trx->Sent)
            out << s.text;
        return out;
    }
    // A module read into the grid (defaults shown: nothing answers).
    TDevice *ReadModule()
    {
        // Reuses the first device if one exists, so repeated reads target the same module;
        // otherwise it adds test device 1.
        TDevice *dev = trx->GetDevices().Count() > 0 ? trx->GetDevices().GetItem(0) : trx->AddTestDev(1);
        // The read's queue never moves on by itself: only the console sends.
        trx->SetQueueParams(3600 * 1000, 1);
        w->Workflows()->DevParamsQuery(dev);
        // Clearing the recorded sends after the read leaves only what the console itself sends for
        // the test to see.
        trx->Sent.clear();
        return dev;
    }
    // Writes one script row into the command frame with the given key, 0 to 23.
    void SetRow(int key, const TrScriptRow &row) { Panel()->Frame(key)->SetRow(row); }
};

bool Shown(const QWidget *w)
{
    // isHidden tests only the widget's own hidden flag. Unlike isVisible, it gives the same answer
    // whether or not the window and parents are on screen.
    return !w->isHidden();
}

} // namespace

class TestGuiConsole : public QObject {
    Q_OBJECT
private slots:
    // pfmSendText_data supplies the rows; QtTest runs pfmSendText once per row.
    void pfmSendText_data();
    void pfmSendText();
    void pfmCaption();
    void performButtonsMadeOnceAndSend();

    void importModeRowsAndPanels();
    void runSendsRowsAndStopEndsIt();
    void runRefusesBadDelay();
    void saveAsAndLoad();
    void saveAsRefusesBar();
    void loadStopsAtBadFlagAndMissingFileEmpties();

    void exportMarksTextAndFile();
    void exportOffersOnlyWithRows();

    void sendBoxLockedWhileSending();
    void sendHistoryUpDownAndKept();
    void scriptPanelPicture();
};

void TestGuiConsole::pfmSendText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("sent");
    // Empty content gives "AT+" + name + CR. Non-empty content is sent as it stands, with no "AT+"
    // prefix added, e.g. name X with "AT+[0x]" sends "AT+[0x]".
    QTest::newRow("empty: AT+name and CR only") << "VER" << "" << "AT+VER\r";
    QTest::newRow("[0D][0a] in any case") << "Z" << "AT+Z[0D][0a]" << "AT+Z\r\n";
    QTest::newRow("inside the text") << "X" << "AT+A[0d]AT+B[0A]" << "AT+A\rAT+B\n";
    QTest::newRow("other brackets kept") << "X" << "AT+[0x]" << "AT+[0x]";
}

void TestGuiConsole::pfmSendText()
{
    QFETCH(QString, name);
    QFETCH(QString, content);
    QFETCH(QString, sent);
    TrCatalogAction a;
    a.sName = name;
    a.sContent = content;
    QCOMPARE(PfmSendText(a), sent);
}

// Caption choice. The English locale takes sCaptionEn and the Chinese one takes sCaption. Any
// other locale, here 1031, asks the dictionary for "btnPfm_" + name with the English caption as
// fallback. An empty answer, or no dictionary at all, ends in the English caption.
void TestGuiConsole::pfmCaption()
{
    TrCatalogAction a;
    a.sName = QStringLiteral("Z");
    a.sCaption = QString::fromUtf8("重启");
    a.sCaptionEn = QStringLiteral("Restart");
    QCOMPARE(PfmCaption(a, kLocaleEnglish), QStringLiteral("Restart"));
    QCOMPARE(PfmCaption(a, kLocaleChinese), QString::fromUtf8("重启"));
    QStringList asked;
    // Records each key and fallback it is asked for, so the test can check there is exactly one
    // lookup per call.
    auto dict = [&](const QString &key, const QString &fallback) {
        asked << key + "=" + fallback;
        return key == QLatin1String("btnPfm_Z") ? QStringLiteral("Neustart") : QString();
    };
    QCOMPARE(PfmCaption(a, 1031, dict), QStringLiteral("Neustart"));
    // Only the first call has been checked so far: one lookup, keyed by the button name, with the
    // English caption as fallback.
    QCOMPARE(asked, QStringList{"btnPfm_Z=Restart"});
    a.sName = QStringLiteral("VER");
    a.sCaptionEn = QStringLiteral("Version");
    QCOMPARE(PfmCaption(a, 1031, dict), QStringLiteral("Version"));
    QCOMPARE(PfmCaption(a, 1031), QStringLiteral("Version"));
}

void TestGuiConsole::performButtonsMadeOnceAndSend()
{
    TFixture f;
    f.ReadModule(); // a read builds them
    auto *ver = f.w->findChild<QToolButton *>("btnPfm_VER");
    auto *z = f.w->findChild<QToolButton *>("btnPfm_Z");
    QVERIFY(ver && z);
    // The tooltip is the exact text the button sends, built by PfmSendText from the catalog row.
    QCOMPARE(ver->toolTip(), QStringLiteral("AT+VER\r"));
    QCOMPARE(z->toolTip(), QStringLiteral("AT+Z\r\n"));
    QCOMPARE(ver->text(), QStringLiteral("Version"));
    QVERIFY(z->font().bold());
    QVERIFY(!ver->font().bold());
    QVERIFY(f.w->findChild<QWidget *>("spcPfm_Z"));
    // Each button is at least as wide as its caption plus five pixels.
    QVERIFY(z->minimumWidth() >= z->fontMetrics().horizontalAdvance(z->text()) + 5);

    // A second read reuses them.
    f.ReadModule();
    // A rebuild after a second read must find the existing button, spacer and menu entry by object
    // name rather than add new ones. Hence exactly one of each.
    f.Console()->PfmButtonsBuild();
    QCOMPARE(f.w->findChildren<QToolButton *>("btnPfm_Z").size(), 1);
    QCOMPARE(f.w->findChildren<QWidget *>("spcPfm_Z").size(), 1);
    QCOMPARE(f.w->findChildren<QAction *>("pmlvItem_Z").size(), 1);
    QAction *entry = f.w->findChild<QAction *>("pmlvItem_VER");
    QVERIFY(entry);
    QCOMPARE(entry->text(), QStringLiteral("Version"));
    QCOMPARE(entry->toolTip(), QStringLiteral("AT+VER\r"));

    // A click sends to the selected modules.
    f.trx->AddTestDev(2);
    z->click();
    QCOMPARE(f.SentTexts(), (QStringList{"AT+Z\r\n", "AT+Z\r\n"}));
    // Nothing selected: nothing sent, the log says why.
    for (int i = 0; i < f.trx->GetDevices().Count(); ++i)
        f.trx->GetDevices().GetItem(i)->DbChecked = false;
    z->click();
    QCOMPARE(f.trx->Sent.size(), 2);
}

void TestGuiConsole::importModeRowsAndPanels()
{
    TFixture f;
    QAction *import = f.Action("ActionImport");
    QAction *exportA = f.Action("ActionExport");
    QVERIFY(import && exportA);
    auto *importButton = f.w->findChild<QToolButton *>("dxBarLargeButtonImport");
    QVERIFY(importButton && importButton->isVisible());
    QVERIFY(f.w->findChild<QToolButton *>("dxBarLargeButtonExport"));
    // Before import mode the script panel is hidden and holds no rows.
    QVERIFY(!Shown(f.Panel()));
    QVERIFY(!f.Panel()->HasRows());

    auto *params = f.w->findChild<QGroupBox *>("cxGroupBoxParams");
    // Waits for layout so the parameter box has its real width before it is measured.
    QTRY_VERIFY(params->width() > 100);
    const int paramsWidth = params->width();
    import->trigger();
    QVERIFY(import->isChecked());
    QVERIFY(Shown(f.Panel()));
    // The panel takes the parameter area's place and width.
    auto *mainSplitter = f.w->findChild<QSplitter *>("SplitterMain");
    // The panel is inserted into the main splitter where the parameter box stood, at index 1 of
    // three.
    QCOMPARE(mainSplitter->count(), 3);
    QCOMPARE(mainSplitter->indexOf(f.Panel()), 1);
    QTRY_COMPARE(f.Panel()->width(), paramsWidth);
    QVERIFY(!Shown(params));
    // 24 frames, keyed 0..23. Each is named C<key>, and its choose box and number button show key
    // + 1.
    QCOMPARE(f.Panel()->FrameDictionary().size(), 24);
    for (int key : {0, 23}) {
        TCommandFrame *frame = f.Panel()->Frame(key);
        QCOMPARE(frame->objectName(), QStringLiteral("C%1").arg(key));
        QCOMPARE(frame->ChooseBox()->text(), QString::number(key + 1));
        QCOMPARE(frame->findChild<QPushButton *>("cxButtonNo")->text(), QString::number(key + 1));
    }
    // Laid out top to bottom.
    QTRY_VERIFY(f.Panel()->Frame(1)->y() > f.Panel()->Frame(0)->y());

    // The "all" boxes copy their state into every row.
    f.Panel()->ChooseAllBox()->click();
    f.Panel()->EnterAllBox()->click();
    for (TCommandFrame *frame : f.Panel()->FrameDictionary())
        QVERIFY(frame->ChooseBox()->isChecked() && frame->EnterBox()->isChecked());
    // TrScriptRow fields as the tests use them: chosen, command text, two flags, delay in
    // milliseconds. ClearAll must reset row 4 like all others.
    f.SetRow(4, TrScriptRow{true, "AT+X", true, true, "10"});
    f.Panel()->ClearAllButton()->click();
    QCOMPARE(f.Panel()->Rows(), ScriptRowsEmpty());

    // Off and on again: 24 empty rows.
    f.SetRow(2, TrScriptRow{true, "AT+Y", false, true, "5"});
    import->trigger();
    QVERIFY(!Shown(f.Panel()));
    QVERIFY(!f.Panel()->HasRows());
    QVERIFY(Shown(params));
    // The parameter box is put back into the main splitter, not left under another parent.
    QCOMPARE(params->parentWidget(), f.w->findChild<QSplitter *>("SplitterMain"));
    import->trigger();
    QCOMPARE(f.Panel()->Rows(), ScriptRowsEmpty());
    QCOMPARE(f.Panel()->FrameDictionary().size(), 24);

    // Export mode ends import mode (one at a time) and its rows with it.
    f.ReadModule();
    exportA->trigger();
    QVERIFY(exportA->isChecked());
    QVERIFY(!import->isChecked());
    QVERIFY(!f.Panel()->HasRows());
    QVERIFY(!Shown(f.Panel()));
    QVERIFY(Shown(f.Console()->ExportPanel()));
}

// Run trace. Row 0 goes out at once as "4154\r\n", its third flag set, and waits 100 ms. Row 1 is
// not chosen and is skipped. After Advance(100), rows 2 and 5 follow in the same step because row
// 2 has no delay. Row 5's 50 ms then keeps the run going until the next Advance.
void TestGuiConsole::runSendsRowsAndStopEndsIt()
{
    TFixture f;
    f.ReadModule();
    f.Action("ActionImport")->trigger();
    f.SetRow(0, TrScriptRow{true, "AT", true, true, "100"});
    f.SetRow(1, TrScriptRow{false, "AT+SKIPPED", false, true, ""});
    f.SetRow(2, TrScriptRow{true, "at+ver", false, true, ""});
    // With the fourth flag false no "\r\n" is added: "AT+Z\r" is sent unchanged, while row 2 with
    // it true becomes "at+ver\r\n".
    f.SetRow(5, TrScriptRow{true, "AT+Z\r", false, false, "50"});
    QPushButton *run = f.Panel()->RunButton();
    QPushButton *stop = f.Panel()->StopButton();

    run->click();
    QCOMPARE(f.SentTexts(), QStringList{"4154\r\n"});
    QVERIFY(!run->isEnabled());
    QVERIFY(stop->isEnabled());
    run->click(); // disabled: ignored
    f.Console()->cxButtonRunClick(); // and refused underneath as well
    QCOMPARE(f.trx->Sent.size(), 1);
    f.clock.Advance(100);
    QCOMPARE(f.SentTexts(), (QStringList{"4154\r\n", "at+ver\r\n", "AT+Z\r"}));
    QVERIFY(!run->isEnabled());
    f.clock.Advance(50);
    QVERIFY(run->isEnabled());
    QVERIFY(!stop->isEnabled());

    // Stop during the first row's delay: nothing more goes out.
    f.trx->Sent.clear();
    // Second run: stopped 40 ms into row 0's 100 ms delay. The run ends when the remaining 60 ms
    // pass, and nothing after row 0 is ever sent.
    run->click();
    f.clock.Advance(40);
    stop->click();
    f.clock.Advance(60);
    QVERIFY(run->isEnabled()); // the wait is over, and with it the run
    f.clock.Advance(10000);
    QCOMPARE(f.SentTexts(), QStringList{"4154\r\n"});
}

// A delay that is not a whole number ("5s") is caught before anything is sent. The single message
// names the row counted from 1 (key 3 is "row 4") and the bad text, and Run stays enabled. An
// empty delay is accepted.
void TestGuiConsole::runRefusesBadDelay()
{
    TFixture f;
    f.ReadModule();
    f.Action("ActionImport")->trigger();
    f.SetRow(0, TrScriptRow{true, "AT+A", false, true, "5"});
    f.SetRow(3, TrScriptRow{true, "AT+B", false, true, "5s"});
    f.Panel()->RunButton()->click();
    QVERIFY(f.trx->Sent.isEmpty());
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages[0].contains("row 4") && f.messages[0].contains("5s"), qPrintable(f.messages[0]));
    QVERIFY(f.Panel()->RunButton()->isEnabled());
    // Mended, the next run works.
    f.SetRow(3, TrScriptRow{true, "AT+B", false, true, ""});
    f.Panel()->RunButton()->click();
    f.clock.Advance(5);
    // After the fix, row 0 goes at once and row 3 follows after row 0's 5 ms.
    QCOMPARE(f.SentTexts(), (QStringList{"AT+A\r\n", "AT+B\r\n"}));
}

void TestGuiConsole::saveAsAndLoad()
{
    TFixture f;
    f.Action("ActionImport")->trigger();
    // The comma and the spaces in the command, and the leading and trailing blanks in b, must
    // survive the save and load round trip unchanged.
    const TrScriptRow a{true, "AT+WANN=STATIC,10.0.0.5, 255.0.0.0", false, true, "200"};
    const TrScriptRow b{false, "  two  blanks  ", true, false, ""};
    f.SetRow(0, a);
    f.SetRow(7, b);
    f.chosenFile = f.dir.filePath("cmds.ini");
    f.Panel()->SaveAsButton()->click();
    QFile file(f.chosenFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // One CRLF-ended line per frame, 24 in all, whether the row is empty or not.
    QCOMPARE(file.readAll().count("\r\n"), 24);
    file.close();

    // Cancelled: nothing written.
    f.chosenFile.clear();
    // Row 0 changes but the save is cancelled, so the file still starts with the old first row.
    f.SetRow(0, TrScriptRow{});
    f.Panel()->SaveAsButton()->click();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("true|AT+WANN"));
    file.close();

    // A press on the file box asks for the file and loads it.
    f.Panel()->CmdRowsClear();
    f.chosenFile = file.fileName();
    QTest::mouseClick(f.Panel()->FileBox()->lineEdit(), Qt::LeftButton);
    QCOMPARE(f.Panel()->FileBox()->currentText(), file.fileName());
    TScriptRows expected = ScriptRowsEmpty();
    expected[0] = a;
    expected[7] = b;
    QCOMPARE(f.Panel()->Rows(), expected);
    // Cancelling the dialog loads the path the box holds again.
    f.Panel()->CmdRowsClear();
    f.chosenFile.clear();
    QTest::mouseClick(f.Panel()->FileBox()->lineEdit(), Qt::LeftButton);
    QCOMPARE(f.Panel()->Rows(), expected);
    QVERIFY(f.messages.isEmpty());
}

// The '|' is the field separator of the saved lines, so a command containing it refuses the whole
// save. No file is made, and the one message names the row counted from 1 ("Row 3" for key 2).
void TestGuiConsole::saveAsRefusesBar()
{
    TFixture f;
    f.Action("ActionImport")->trigger();
    f.SetRow(2, TrScriptRow{true, "AT+X=a|b", false, true, ""});
    f.chosenFile = f.dir.filePath("bar.ini");
    f.Panel()->SaveAsButton()->click();
    QVERIFY(!QFile::exists(f.chosenFile));
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages[0].contains("Row 3"), qPrintable(f.messages[0]));
}

void TestGuiConsole::loadStopsAtBadFlagAndMissingFileEmpties()
{
    TFixture f;
    f.Action("ActionImport")->trigger();
    const QString file = f.dir.filePath("bad.ini");
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Three lines; the second has "yes" where a true/false flag is expected.
        out.write("true|AT+A|false|true|1\r\nyes|AT+B|false|true|\r\ntrue|AT+C|false|true|\r\n");
    }
    // Row 20 is not in the file. Its emptying below shows a load starts from 24 empty rows.
    f.SetRow(20, TrScriptRow{true, "old", false, false, ""});
    f.Console()->CmdFileLoad(file);
    TScriptRows rows = f.Panel()->Rows();
    QCOMPARE(rows[0].sCommand, QStringLiteral("AT+A"));
    QCOMPARE(rows[1], TrScriptRow{});
    QCOMPARE(rows[2], TrScriptRow{});
    QCOMPARE(rows[20], TrScriptRow{});
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages[0].contains("line 2") && f.messages[0].contains("yes"), qPrintable(f.messages[0]));

    f.SetRow(3, TrScriptRow{true, "kept?", false, false, ""});
    // A missing file leaves all 24 rows empty, including row 3 just set.
    f.Console()->CmdFileLoad(f.dir.filePath("absent.ini"));
    QCOMPARE(f.Panel()->Rows(), ScriptRowsEmpty());
}

void TestGuiConsole::exportMarksTextAndFile()
{
    TFixture f;
    f.ReadModule();
    TParamGrid *grid = f.w->ParamGrid();
    auto *params = f.w->findChild<QGroupBox *>("cxGroupBoxParams");
    QAction *exportA = f.Action("ActionExport");
    QVERIFY(exportA->isEnabled());
    exportA->trigger();
    // Export mode switches the parameter box caption to the second resource string and shows the
    // export panel.
    QCOMPARE(params->title(), GetResStr(u"resParamArea2"));
    QVERIFY(Shown(f.Console()->ExportPanel()));
    QVERIFY(f.w->findChild<QSplitter *>("cxSplitter2"));
    TExportPanel *panel = f.Console()->ExportPanel();
    // The default file name is a timestamp-like "8 digits_6 digits.txt" and the text starts empty.
    // Every command row starts with the export-off image in column 0.
    QVERIFY(QRegularExpression("^\\d{8}_\\d{6}\\.txt$").match(panel->FileEdit()->text()).hasMatch());
    QCOMPARE(panel->TextEdit()->toPlainText(), QString());
    for (const char *word : {"VER", "MID", "WANN", "LANN"}) {
        TGridRow *row = grid->GridRowByName(QStringLiteral("cxGrid_Cmd_") + QString::fromLatin1(word));
        QVERIFY2(row, word);
        QCOMPARE(row->Cell(0)->iImage, int(TParamGrid::kImgExportOff));
    }

    // A click on a command row marks it; a second click unmarks it. Marked
    // out of order, the text keeps the grid's order.
    // (The second click on a row lands elsewhere in it, so that it is not
    // taken for a double click.)
    auto click = [&](const char *word, int dx) {
        TGridRow *row = grid->GridRowByName(QStringLiteral("cxGrid_Cmd_") + QString::fromLatin1(word));
        const QRect r = grid->visualRect(grid->GridModel()->IndexOf(row, 0));
        QVERIFY2(r.isValid(), word);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center() + QPoint(dx, 0));
    };
    // Marking order is WANN, MID, VER, and a second click on VER unmarks it. The text follows grid
    // order, so MID comes before WANN, and VER is left out.
    click("WANN", 0);
    click("MID", 0);
    click("VER", 0);
    click("VER", 30);
    QCOMPARE(grid->GridRowByName("cxGrid_Cmd_VER")->Cell(0)->iImage, int(TParamGrid::kImgExportOff));
    // One CRLF-ended line per marked command: "AT+" + command + "=" + its shown values joined by
    // commas. The values are the catalog defaults, since nothing answered the read.
    const QString text = QString::fromUtf8("AT+MID=模块 M200\r\nAT+WANN=DHCP,192.168.0.7\r\n");
    QCOMPARE(f.Console()->ExportTextByGridRowSelect(), text);
    // The text edit shows the same lines with the CRs removed.
    QCOMPARE(panel->TextEdit()->toPlainText(), QString(text).remove('\r'));
    if (const QString out = qEnvironmentVariable("MIRDO_SCREENSHOT_DIR"); !out.isEmpty()) {
        f.w->setWindowState(Qt::WindowNoState);
        f.w->resize(1280, 800);
        QTest::qWait(200);
        QVERIFY(f.w->grab().save(out + "/export-mode.png"));
    }

    // Saved under the documents folder, UTF-16 LE with a byte-order mark;
    // the log names the whole path.
    QDir().mkpath(f.dir.filePath("docs"));
    panel->FileEdit()->setText("out.txt");
    panel->SaveButton()->click();
    QFile out(f.dir.filePath("docs/out.txt"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    // The two BOM bytes FF FE, then little-endian UTF-16 code units. The decode skips the BOM and
    // takes (size - 2) / 2 units.
    QVERIFY(bytes.startsWith("\xFF\xFE"));
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2), text);
    QVERIFY(f.messages.isEmpty());
    // QTRY keeps polling until the log view holds the full path of the written file.
    QTRY_VERIFY(f.w->LogView()->Model()->PlainText().contains("Exported to " + f.dir.filePath("docs/out.txt")));
    // A folder that is not there: the reason and the path, nothing else written.
    panel->FileEdit()->setText(f.dir.filePath("no/dir/x.txt"));
    panel->SaveButton()->click();
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages[0].contains(f.dir.filePath("no/dir/x.txt")), qPrintable(f.messages[0]));

    // Off: no marks, the caption back.
    exportA->trigger();
    QCOMPARE(params->title(), GetResStr(u"resParamArea"));
    QCOMPARE(grid->GridRowByName("cxGrid_Cmd_MID")->Cell(0)->iImage, -1);
    QVERIFY(!Shown(f.Console()->ExportPanel()));
    QVERIFY(!grid->bExportSelecting);
}

void TestGuiConsole::exportOffersOnlyWithRows()
{
    TFixture f;
    QAction *exportA = f.Action("ActionExport");
    // Export is offered only while the grid has rows: off at start, on after a read, off again
    // after ViewsClear.
    QVERIFY(!exportA->isEnabled());
    f.ReadModule();
    QVERIFY(exportA->isEnabled());
    f.w->ViewsClear();
    QVERIFY(!exportA->isEnabled());
}

void TestGuiConsole::sendBoxLockedWhileSending()
{
    TFixture f;
    f.ReadModule();
    auto *box = f.w->findChild<QPlainTextEdit *>("cxRichEditSend");
    auto *button = f.w->findChild<QPushButton *>("cxButton9");
    QAction *send = f.Action("ActionSend");
    QList<bool> lockedMeanwhile;
    // Called during the send, it records once whether the box, the button and the action were all
    // locked at that moment.
    f.trx->Responder = [&](TRecordingTrx &, TDevice *, const QString &) {
        lockedMeanwhile << (box->isReadOnly() && !button->isEnabled() && !send->isEnabled());
    };
    box->setPlainText("at+ver");
    send->trigger();
    QCOMPARE(f.SentTexts(), QStringList{"at+ver\r\n"});
    QCOMPARE(lockedMeanwhile, QList<bool>{true});
    QVERIFY(!box->isReadOnly() && button->isEnabled() && send->isEnabled());
    // The history holds the text as typed, without the "\r\n" added for sending.
    QCOMPARE(f.Console()->SendHistory()->Entries(), QStringList{"at+ver"});
}

void TestGuiConsole::sendHistoryUpDownAndKept()
{
    TFixture f;
    f.ReadModule();
    auto *box = f.w->findChild<QPlainTextEdit *>("cxRichEditSend");
    QAction *send = f.Action("ActionSend");
    for (const char *t : {"AT+A", "AT+B", "AT+B", "AT+C\nAT+D"}) {
        box->setPlainText(QString::fromLatin1(t));
        send->trigger();
    }
    TSendHistory *h = f.Console()->SendHistory();
    // Stored entries use CR for line breaks; recalling one shows it with LF again.
    QCOMPARE(h->Entries(), (QStringList{"AT+A", "AT+B", "AT+C\rAT+D"})); // a repeat kept once
    box->setPlainText("draft");
    box->setFocus();
    // Up from the unsent "draft" recalls the newest entry.
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->toPlainText(), QStringLiteral("AT+C\nAT+D"));
    // The cursor stands in the last of two lines: Up moves it, not the history.
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->toPlainText(), QStringLiteral("AT+C\nAT+D"));
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->toPlainText(), QStringLiteral("AT+B"));
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_Up); // the oldest stays
    QCOMPARE(box->toPlainText(), QStringLiteral("AT+A"));
    // Down walks back toward newer entries, and going past the newest brings the unsent draft
    // back.
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->toPlainText(), QStringLiteral("draft"));

    // Kept across runs, at most 500.
    for (int i = 0; i < 510; ++i)
        h->Add(QStringLiteral("AT+N%1").arg(i));
    // The old window is destroyed first. The new one is made by the same fixture, so it points at
    // the same SendHistory.json and loads what the old one kept.
    f.w.reset();
    f.w = f.MakeWindow();
    const QStringList kept = f.w->Console()->SendHistory()->Entries();
    QCOMPARE(kept.size(), 500);
    QCOMPARE(kept.first(), QStringLiteral("AT+N10"));
    QCOMPARE(kept.last(), QStringLiteral("AT+N509"));
}

// The panel as a user sees it with a script loaded; with MIRDO_SCREENSHOT_DIR
// set, the picture for the README.
void TestGuiConsole::scriptPanelPicture()
{
    TFixture f;
    // The window is sized before the read, so the panel is laid out at the size the check and
    // picture use.
    f.w->setWindowState(Qt::WindowNoState);
    f.w->resize(1280, 800);
    f.ReadModule();
    f.Action("ActionImport")->trigger();
    const QString file = f.dir.filePath("restart.ini");
    TScriptRows rows = ScriptRowsEmpty();
    rows[0] = TrScriptRow{true, "AT+VER", false, true, "300"};
    rows[1] = TrScriptRow{true, "AT+UART=9600,8,1,NONE,NFC", false, true, "500"};
    rows[2] = TrScriptRow{true, "AT+WANN=STATIC,192.168.0.7,255.255.255.0,192.168.0.1", false, true, "500"};
    rows[3] = TrScriptRow{false, "AT+CFGTF", false, true, ""};
    rows[4] = TrScriptRow{true, "AT", true, true, "100"};
    rows[5] = TrScriptRow{true, "AT+Z", false, true, "3000"};
    QString error;
    // Rows are written straight to a file with ScriptSaveFile. Clicking the file box must then
    // load them back identical.
    QVERIFY2(ScriptSaveFile(file, rows, &error), qPrintable(error));
    f.chosenFile = file;
    QTest::mouseClick(f.Panel()->FileBox()->lineEdit(), Qt::LeftButton);
    QCOMPARE(f.Panel()->Rows(), rows);
    // Every column in sight: the delay box ends inside the panel.
    QLineEdit *delay = f.Panel()->Frame(5)->DelayEdit();
    // Waits for layout, then checks that the delay box's right edge lies within the panel, so no
    // column is cut off.
    QTRY_VERIFY(delay->isVisible() && delay->mapTo(f.Panel(), QPoint(delay->width(), 0)).x() <= f.Panel()->width());
    const QString out = qEnvironmentVariable("MIRDO_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        // Room for the commands: the device list narrower than its default.
        if (auto *main = f.w->findChild<QSplitter *>("SplitterMain"))
            main->setSizes({300, 600, 380});
        QTest::qWait(200);
        QVERIFY(f.w->grab().save(out + "/script-panel.png"));
    }
}

// QTEST_MAIN runs every private slot of TestGuiConsole as a test, with each _data slot feeding its
// matching test.
QTEST_MAIN(TestGuiConsole)
#include "test_gui_console.moc"
