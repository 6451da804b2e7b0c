// The parameter grid: row placement and naming, one item per value under its
// command, the editors by kind, keyboard editing, read-only commands,
// captions by language, the header row, the editing event, mouse marks and
// the row-header width, against catalogs built by the tests.
#include "app/uDevRows.h"
#include "app/uParamGrid.h"
#include "i18n/uLanguageRes.h"
#include "recordingtrx.h"
#include "testcatalog.h"

#include "support/uRichEditCtrl.h"

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

namespace {

// Returns mirdo-shots under the system temporary folder, creating it first if needed, for the
// screenshot test to save into.
QString ShotDir()
{
    const QString dir = QDir::temp().filePath(QStringLiteral("mirdo-shots"));
    QDir().mkpath(dir);
    return dir;
}

// A catalog, a transceiver with one device whose orders come from that
// catalog, a grid over both and a log that keeps its lines.
struct TGridFixture {
    // cat is the catalog each test fills. Its Db is what the grid reads captions from and what
    // Build turns into the device's orders.
    TTestCatalog cat;
    TRecordingTrx trx;
    // sink is declared before log, and members are built in declaration order, so log's
    // initializer receives a sink that already exists.
    std::shared_ptr<TRecordingSink> sink = std::make_shared<TRecordingSink>();
    TRichEditCtrl log{sink, QString()};
    TParamGrid grid;
    TDevice *dev = nullptr;

    TGridFixture()
    {
        trx.SetQueueParams(3600 * 1000, 3);
        // The grid sends through the recording transceiver, reads the test catalog and writes to
        // log, whose lines end up in sink.
        grid.SetSend(&trx);
        grid.SetCatalog(&cat.Db());
        grid.SetMainLog(&log);
        grid.resize(600, 500);
        dev = trx.AddTestDev(1);
    }
    // Catalog changes made after a Build need another Build: the orders are refilled from the
    // catalog and the rows rebuilt from those orders.
    void Build()
    {
        cat.Db().DefQueryOrders(dev->Orders);
        grid.GridRowsBuild(dev);
    }
    // The lookup ignores ASCII case and gives null for an unknown name, as rowsAndNames checks.
    TGridRow *Row(const QString &name) const { return grid.GridRowByName(name); }
    // Gives only the text of each recorded log line, in order.
    QStringList LogTexts() const
    {
        QStringList t;
        for (const TrLogLine &l : sink->Lines())
            t << l.sText;
        return t;
    }
    // The WANN command of the shipped catalog: a radio and three texts.
    void AddWann(const QString &catg = QStringLiteral("Net"))
    {
        cat.Cmd("WANN", catg, 1);
        cat.Param("WANN", 1, "mode", "TcxRadioGroupProperties", "STATIC,DHCP", "STATIC", "Mode");
        cat.Param("WANN", 2, "address", "TcxTextEditProperties", {}, "192.168.0.7", "Address");
        cat.Param("WANN", 3, "mask", "TcxTextEditProperties", {}, "255.255.255.0", "Mask");
        cat.Param("WANN", 4, "gateway", "TcxTextEditProperties", {}, "192.168.0.1", "Gateway");
    }
};

// "<top>" stands both for a null row and for a row without a parent, so a failed compare prints a
// readable name.
QString ParentName(const TGridRow *r)
{
    return r && r->Parent() ? r->Parent()->sName : QStringLiteral("<top>");
}

} // namespace

class TestGuiGrid : public QObject {
    Q_OBJECT
private slots:
    void categoryPlacement();
    void rowsAndNames();
    void paramsTextOfRow_data();
    void paramsTextOfRow();
    void editorKinds_data();
    void editorKinds();
    void expandColumn_data();
    void expandColumn();
    void invalidNamesStopTheBuild_data();
    void invalidNamesStopTheBuild();
    void captionsByLanguage_data();
    void captionsByLanguage();
    void devsHeaderRow();
    void valuesAreItemsUnderTheirCommand();
    void editingThroughTheEditors();
    void tabShiftTabEnterEscape();
    void readOnlyCommands();
    void editingEventForwards();
    void mouseMarksAndExpander();
    void rowHeaderWidthIsHalf();
    void screenshot();
};

// Owners are processed in text order: Serial (owned by Basic) comes before
// Basic exists and lands at the top; Lan (owned by Net) finds Net.
void TestGuiGrid::categoryPlacement()
{
    TGridFixture f;
    // Catg takes the name, the owning category and the order. "Dev" as owner places a category
    // under the device row.
    f.cat.Catg("Basic", "Dev", 1);
    f.cat.Catg("Serial", "Basic", 1);
    f.cat.Catg("Net", "Dev", 2);
    f.cat.Catg("Lan", "Net", 1);
    // Orphan's owner "Nowhere" is not a category at all, so Orphan also lands at the top.
    f.cat.Catg("Orphan", "Nowhere", 1);
    f.cat.Cmd("UART", "Serial", 1);
    f.cat.Param("UART", 1, "baud", "TcxComboBoxProperties", "9600,115200", "9600");
    f.cat.Cmd("LANN", "Lan", 1);
    f.cat.Param("LANN", 1, "address", "TcxTextEditProperties", {}, "192.168.1.1");
    // LOST's category does not exist. The catalog leaves LOST out of the orders, which is why the
    // later check adds LOST2 by hand.
    f.cat.Cmd("LOST", "NoSuchCatg", 1);
    f.cat.Param("LOST", 1, "x", "TcxTextEditProperties", {}, "1");
    f.Build();

    // The device row's name is derived from the device's MAC by GetDevRowName.
    const QString dev = GetDevRowName(f.dev->DsMac);
    QCOMPARE(ParentName(f.Row("cxGrid_Catg_Serial")), QStringLiteral("<top>"));
    QCOMPARE(ParentName(f.Row("cxGrid_Catg_Basic")), dev);
    QCOMPARE(ParentName(f.Row("cxGrid_Catg_Net")), dev);
    QCOMPARE(ParentName(f.Row("cxGrid_Catg_Lan")), QStringLiteral("cxGrid_Catg_Net"));
    QCOMPARE(ParentName(f.Row("cxGrid_Catg_Orphan")), QStringLiteral("<top>"));
    QCOMPARE(ParentName(f.Row("cxGrid_Cmd_UART")), QStringLiteral("cxGrid_Catg_Serial"));
    QCOMPARE(ParentName(f.Row("cxGrid_Cmd_LANN")), QStringLiteral("cxGrid_Catg_Lan"));
    // A command of a category the catalog does not list: top level. (The
    // catalog's own join leaves such a command out; the grid copes anyway.)
    TQueryOrder *lost = f.dev->Orders.AddQuery("LOST2");
    lost->sCatg = "NoSuchCatg";
    lost->Params.Add()->sParamOwnCmd = "LOST2";
    f.grid.GridRowsBuild(f.dev);
    QCOMPARE(ParentName(f.Row("cxGrid_Cmd_LOST2")), QStringLiteral("<top>"));
}

void TestGuiGrid::rowsAndNames()
{
    TGridFixture f;
    // WANN from AddWann is order 1 in Net, DNS order 2 and NOPARAM order 3, the last with no
    // parameters.
    f.cat.Catg("Net", "Dev", 1);
    f.AddWann();
    f.cat.Cmd("DNS", "Net", 2);
    f.cat.Param("DNS", 1, "dns", "TcxTextEditProperties", {}, "8.8.8.8");
    f.cat.Cmd("NOPARAM", "Net", 3);
    f.Build();
    // Duplicate word in the orders (differing only in case): the later gets no row.
    TQueryOrder *dup = f.dev->Orders.AddQuery("wann");
    dup->sCatg = "Net";
    dup->Params.Add()->sParamOwnCmd = "wann";
    f.grid.GridRowsBuild(f.dev);

    // Creation order: header, device row, category, commands in order order.
    QStringList names;
    // The header row comes first, then the device row, then categories and commands.
    for (TGridRow *r : f.grid.Rows())
        names << r->sName;
    QCOMPARE(names, QStringList({"cxGrid_Devs_SelectedCount", GetDevRowName(f.dev->DsMac),
                                 "cxGrid_Catg_Net", "cxGrid_Cmd_WANN", "cxGrid_Cmd_DNS", "cxGrid_Cmd_NOPARAM"}));
    // The header row is also the model's first top-level row.
    QCOMPARE(f.grid.GridModel()->Top(0)->sName, QStringLiteral("cxGrid_Devs_SelectedCount"));

    // Names are found without regard to ASCII case; unknown names give none.
    QCOMPARE(f.grid.GridRowByName("CXGRID_CMD_wann"), f.Row("cxGrid_Cmd_WANN"));
    // A name that is only a prefix of a row's name finds nothing.
    QVERIFY(!f.grid.GridRowByName("cxGrid_Cmd_WAN"));
    // WANN has one cell for each of its four parameters.
    QCOMPARE(f.Row("cxGrid_Cmd_WANN")->CellCount(), 4);

    // Only a command row with parameters yields a word. A category row, NOPARAM and null all give
    // an empty string, and NOPARAM's parameter text is empty too.
    QCOMPARE(TParamGrid::GetsCmdWordByGridRow(f.Row("cxGrid_Cmd_WANN")), QStringLiteral("WANN"));
    QCOMPARE(TParamGrid::GetsCmdWordByGridRow(f.Row("cxGrid_Catg_Net")), QString());
    QCOMPARE(TParamGrid::GetsCmdWordByGridRow(f.Row("cxGrid_Cmd_NOPARAM")), QString());
    QCOMPARE(TParamGrid::GetsCmdWordByGridRow(nullptr), QString());
    QCOMPARE(TParamGrid::GetsParamsByGridRow(f.Row("cxGrid_Cmd_NOPARAM")), QString());

    // The device row names the module by address, name and MAC; hint the
    // MAC, image 0, not focusable.
    TGridRow *devRow = f.Row(GetDevRowName(f.dev->DsMac));
    // The caption is the resource text, " : ", the address, two blanks, the name, two blanks, and
    // the MAC in brackets.
    QCOMPARE(devRow->sCaption, GetResStr(u"resParamsQueryFromDevice") + " : 127.0.0.1  dev1  [ 000000000001 ]");
    QVERIFY(devRow->sCaption.contains("[ 000000000001 ]"));
    QCOMPARE(devRow->sHint, f.dev->DsMac);
    QCOMPARE(devRow->iImage, 0);
    QVERIFY(!devRow->bFocusable);
    // The device row takes the category header style, while a command row starts with the content
    // style cxStyleWaitQueryResult.
    QCOMPARE(devRow->HeaderStyle, cxStyleCatgDef);
    QCOMPARE(f.Row("cxGrid_Cmd_DNS")->ContentStyle, cxStyleWaitQueryResult);

    // No device: the grid stays empty.
    f.grid.GridRowsBuild(nullptr);
    QVERIFY(f.grid.Rows().empty());
    QCOMPARE(f.grid.model()->rowCount(), 0);
}

void TestGuiGrid::paramsTextOfRow_data()
{
    QTest::addColumn<QStringList>("values"); // a null entry leaves the cell without value
    QTest::addColumn<QString>("expected");
    // Values are joined with commas as they are. An empty and a null value both give an empty
    // field, and blanks and quotes pass through without quoting.
    QTest::newRow("three addresses") << QStringList{"192.168.0.7", "255.255.255.0", "192.168.0.1"}
                                     << "192.168.0.7,255.255.255.0,192.168.0.1";
    QTest::newRow("empty middle") << QStringList{"a", "", "c"} << "a,,c";
    QTest::newRow("null middle") << QStringList{"a", QString(), "c"} << "a,,c";
    QTest::newRow("blanks kept, no quoting") << QStringList{" a b ", "\"q\"", "c"} << " a b ,\"q\",c";
}

void TestGuiGrid::paramsTextOfRow()
{
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    TGridFixture f;
    f.cat.Catg("Net", "Dev", 1);
    f.cat.Cmd("LANN", "Net", 1);
    f.cat.Param("LANN", 1, "a", "TcxTextEditProperties", {}, "192.168.0.7");
    f.cat.Param("LANN", 2, "b", "TcxTextEditProperties", {}, "255.255.255.0");
    f.cat.Param("LANN", 3, "c", "TcxTextEditProperties", {}, "192.168.0.1");
    f.Build();
    TGridRow *row = f.Row("cxGrid_Cmd_LANN");
    // Before any change, the row's text joins the three defaults.
    QCOMPARE(TParamGrid::GetsParamsByGridRow(row), QStringLiteral("192.168.0.7,255.255.255.0,192.168.0.1"));
    for (int i = 0; i < 3; ++i)
        f.grid.SetCellValue(row->Cell(i), values.at(i).isNull() ? QVariant() : QVariant(values.at(i)));
    QCOMPARE(TParamGrid::GetsParamsByGridRow(row), expected);
}

void TestGuiGrid::editorKinds_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("editor");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("hasValue");
    // Combo options split at commas and at blanks unless an item is quoted: "No parity,Odd" gives
    // three items. The quoted form keeps "No parity" whole, drops the blank before " Odd" and
    // turns doubled quotes inside quotes into one.
    QTest::newRow("combo two") << "TcxComboBoxProperties" << "9600,115200" << int(ceCombo)
                               << QStringList{"9600", "115200"} << true;
    QTest::newRow("combo split at blanks") << "TcxComboBoxProperties" << "No parity,Odd" << int(ceCombo)
                                           << QStringList{"No", "parity", "Odd"} << true;
    QTest::newRow("combo quoted item") << "TcxComboBoxProperties" << "\"No parity\", Odd,\"say \"\"hi\"\"\""
                                       << int(ceCombo) << QStringList{"No parity", "Odd", "say \"hi\""} << true;
    // A trailing comma gives an empty last item, and no options give no items.
    QTest::newRow("combo trailing comma") << "TcxComboBoxProperties" << "1,2," << int(ceCombo)
                                          << QStringList{"1", "2", ""} << true;
    QTest::newRow("combo no options") << "TcxComboBoxProperties" << "" << int(ceCombo) << QStringList{} << true;
    // Radio options split at blanks too, but keep quotes as literal characters.
    QTest::newRow("radio split at blanks") << "TcxRadioGroupProperties" << "No parity,Odd" << int(ceRadio)
                                           << QStringList{"No", "parity", "Odd"} << true;
    QTest::newRow("radio keeps quotes") << "TcxRadioGroupProperties" << "\"A\",B" << int(ceRadio)
                                        << QStringList{"\"A\"", "B"} << true;
    // A text editor ignores the options. Any other kind, or none, gets ceOther and starts without
    // a value.
    QTest::newRow("text") << "TcxTextEditProperties" << "ignored,items" << int(ceText) << QStringList{} << true;
    QTest::newRow("other kind") << "TcxSpinEditProperties" << "1,2" << int(ceOther) << QStringList{} << false;
    QTest::newRow("no kind") << "" << "" << int(ceOther) << QStringList{} << false;
}

void TestGuiGrid::editorKinds()
{
    QFETCH(QString, type);
    QFETCH(QString, options);
    QFETCH(int, editor);
    QFETCH(QStringList, items);
    QFETCH(bool, hasValue);
    TGridFixture f;
    f.cat.Catg("Uart", "Dev", 1);
    f.cat.Cmd("UART", "Uart", 1);
    // Param takes the order, name, editor kind, options, default, two captions and a hint. The
    // first caption is the one shown here.
    f.cat.Param("UART", 1, "p", type, options, "DEF", "Param", "参数", "the hint");
    f.cat.Param("UART", 2, "q", "TcxTextEditProperties", {}, "Q");
    f.Build();
    TGridCell *cell = f.Row("cxGrid_Cmd_UART")->Cell(0);
    QCOMPARE(int(cell->Editor), editor);
    QCOMPARE(cell->Items, items);
    QCOMPARE(cell->Value.isValid(), hasValue);
    QCOMPARE(cell->sHint, QStringLiteral("the hint"));
    QCOMPARE(cell->sCaption, QStringLiteral("Param"));
    // The cell points at the parameter object in the device's orders.
    QCOMPARE(cell->Param, f.dev->Orders.FindQueryCmd("UART")->Params.GetItem(0));
    // Kinds without a value still take part in the row's text.
    QCOMPARE(TParamGrid::GetsParamsByGridRow(cell->Row), hasValue ? QStringLiteral("DEF,Q") : QStringLiteral(",Q"));
}

void TestGuiGrid::expandColumn_data()
{
    // Only 1 and 2 expand a category. 0, an empty string, a null value and text that is no number
    // leave it collapsed.
    QTest::addColumn<QVariant>("expand");
    QTest::addColumn<bool>("expanded");
    QTest::newRow("1") << QVariant(1) << true;
    QTest::newRow("2") << QVariant(2) << true;
    QTest::newRow("0") << QVariant(0) << false;
    QTest::newRow("empty") << QVariant(QString("")) << false;
    QTest::newRow("NULL") << QVariant() << false;
    QTest::newRow("not a number") << QVariant(QString("yes")) << false;
}

void TestGuiGrid::expandColumn()
{
    QFETCH(QVariant, expand);
    QFETCH(bool, expanded);
    TGridFixture f;
    // The fourth Catg argument is the expand value. Net is always expanded, so only Lan's value
    // decides.
    f.cat.Catg("Net", "Dev", 1, 1);
    f.cat.Catg("Lan", "Net", 1, expand);
    f.cat.Cmd("LANN", "Lan", 1);
    f.cat.Param("LANN", 1, "address", "TcxTextEditProperties", {}, "192.168.1.1");
    f.cat.Cmd("WANN", "Net", 1);
    f.cat.Param("WANN", 1, "mode", "TcxTextEditProperties", {}, "DHCP");
    f.Build();
    TGridRow *lan = f.Row("cxGrid_Catg_Lan");
    QCOMPARE(lan->bExpanded, expanded);
    // The row's flag and the view's expanded state agree after the build.
    QCOMPARE(f.grid.isExpanded(f.grid.GridModel()->IndexOf(lan)), expanded);
    // LANN sits under Lan and shows only when Lan is expanded. WANN sits directly under the
    // expanded Net and is always visible.
    QCOMPARE(TParamGrid::GetCmdRowVisiable(f.Row("cxGrid_Cmd_LANN")), expanded);
    QVERIFY(TParamGrid::GetCmdRowVisiable(f.Row("cxGrid_Cmd_WANN")));
    // The row's own state does not count, only its ancestors'.
    QVERIFY(TParamGrid::GetCmdRowVisiable(lan));
    // The header row has no collapsed ancestor, so it counts as visible.
    QVERIFY(TParamGrid::GetCmdRowVisiable(f.Row("cxGrid_Devs_SelectedCount")));
    // Collapsing Net hides both commands; the view's change reaches the rows.
    f.grid.collapse(f.grid.GridModel()->IndexOf(f.Row("cxGrid_Catg_Net")));
    QVERIFY(!TParamGrid::GetCmdRowVisiable(f.Row("cxGrid_Cmd_WANN")));
    QVERIFY(!TParamGrid::GetCmdRowVisiable(f.Row("cxGrid_Cmd_LANN")));
}

void TestGuiGrid::invalidNamesStopTheBuild_data()
{
    // A row name is "cxGrid_Catg_" or "cxGrid_Cmd_" plus the catalog name. A blank, a dash, a dot
    // or a plus in it stops the build, while letters and digits of other scripts pass.
    QTest::addColumn<QString>("catg");
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<QStringList>("bad");
    QTest::newRow("blank in category") << "Serial Port" << "UART" << QStringList{"cxGrid_Catg_Serial Port"};
    QTest::newRow("dash in command") << "Serial" << "SOCK-A" << QStringList{"cxGrid_Cmd_SOCK-A"};
    // Both bad names are collected in one exception, the category's before the command's.
    QTest::newRow("both named") << "a.b" << "X+" << QStringList{"cxGrid_Catg_a.b", "cxGrid_Cmd_X+"};
    QTest::newRow("other scripts are fine") << QString::fromUtf8("串口设置") << QString::fromUtf8("ÄBC٣")
                                            << QStringList{};
}

void TestGuiGrid::invalidNamesStopTheBuild()
{
    QFETCH(QString, catg);
    QFETCH(QString, cmd);
    QFETCH(QStringList, bad);
    TGridFixture f;
    f.cat.Catg(catg, "Dev", 1);
    f.cat.Cmd(cmd, catg, 1);
    f.cat.Param(cmd, 1, "p", "TcxTextEditProperties", {}, "1");
    // The orders are filled here instead of through Build, so that the throwing GridRowsBuild call
    // can sit inside the try.
    f.cat.Db().DefQueryOrders(f.dev->Orders);
    if (bad.isEmpty()) {
        f.grid.GridRowsBuild(f.dev);
        QVERIFY(f.Row("cxGrid_Cmd_" + cmd));
        QCOMPARE(ParentName(f.Row("cxGrid_Cmd_" + cmd)), "cxGrid_Catg_" + catg);
        return;
    }
    try {
        f.grid.GridRowsBuild(f.dev);
        // QFAIL is reached only if no exception was thrown.
        QFAIL("the build went through");
    } catch (const EGridRowName &e) {
        // The exception lists the bad names, and its message contains each one; QVERIFY2 prints
        // the message if not.
        QCOMPARE(e.BadNames(), bad);
        for (const QString &b : bad)
            QVERIFY2(e.Message().contains(b), qPrintable(e.Message()));
    }
    // A stopped build leaves no rows behind.
    QVERIFY(f.grid.Rows().empty());
}

void TestGuiGrid::captionsByLanguage_data()
{
    QTest::addColumn<int>("locale");
    QTest::addColumn<bool>("translated"); // the locale's table holds the keys
    QTest::addColumn<QString>("catg");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QStringList>("added");
    // Locales 0 and 1033 show the first caption, and 2052 the second. 1031 looks each key up in
    // its table. When a key is missing, it shows the first caption and adds the key with that
    // caption through Add, the category first and then the values in order.
    QTest::newRow("none") << 0 << false << "Network" << "Mode" << QStringList{};
    QTest::newRow("1033") << 1033 << false << "Network" << "Mode" << QStringList{};
    QTest::newRow("2052") << 2052 << false << QString::fromUtf8("网络设置") << QString::fromUtf8("模式")
                          << QStringList{};
    QTest::newRow("1031 without keys")
        << 1031 << false << "Network" << "Mode"
        << QStringList{"cxGrid_Catg_Net=Network", "cxGrid_Cmd_WANN-mode=Mode", "cxGrid_Cmd_WANN-address=Address",
                       "cxGrid_Cmd_WANN-mask=Mask", "cxGrid_Cmd_WANN-gateway=Gateway"};
    QTest::newRow("1031 with keys") << 1031 << true << "Netzwerk" << "Modus" << QStringList{};
}

void TestGuiGrid::captionsByLanguage()
{
    QFETCH(int, locale);
    QFETCH(bool, translated);
    QFETCH(QString, catg);
    QFETCH(QString, cell);
    QFETCH(QStringList, added);
    TGridFixture f;
    // Net is expanded and has two captions: the first is used for 0 and 1033, the second for 2052.
    f.cat.Catg("Net", "Dev", 1, 1, "Network", QString::fromUtf8("网络设置"));
    f.cat.Cmd("WANN", "Net", 1);
    f.cat.Param("WANN", 1, "mode", "TcxRadioGroupProperties", "STATIC,DHCP", "STATIC", "Mode",
                QString::fromUtf8("模式"));
    f.cat.Param("WANN", 2, "address", "TcxTextEditProperties", {}, "1", "Address");
    f.cat.Param("WANN", 3, "mask", "TcxTextEditProperties", {}, "1", "Mask");
    f.cat.Param("WANN", 4, "gateway", "TcxTextEditProperties", {}, "1", "Gateway");
    // table plays the locale's table. It is filled only for the "with keys" row.
    QHash<QString, QString> table;
    if (translated) {
        table["cxGrid_Catg_Net"] = "Netzwerk";
        table["cxGrid_Cmd_WANN-mode"] = "Modus";
        table["cxGrid_Cmd_WANN-address"] = "Adresse";
        table["cxGrid_Cmd_WANN-mask"] = "Maske";
        table["cxGrid_Cmd_WANN-gateway"] = "Gateway";
    }
    QStringList adds;
    TGridLang lang;
    lang.iLocale = locale;
    // Lookup returns an empty string for a key the table does not hold.
    lang.Lookup = [&table](const QString &k) { return table.contains(k) ? table.value(k) : QString(); };
    // Add writes into the same table, so the second Build below finds every key the first one
    // added.
    lang.Add = [&table, &adds](const QString &k, const QString &v) {
        table.insert(k, v);
        adds << k + "=" + v;
    };
    f.grid.SetLanguage(lang);
    f.Build();
    QCOMPARE(f.Row("cxGrid_Catg_Net")->sCaption, catg);
    QCOMPARE(f.Row("cxGrid_Cmd_WANN")->Cell(0)->sCaption, cell);
    QCOMPARE(adds, added);
    // A second build finds the keys the first one added: nothing more is added.
    adds.clear();
    f.Build();
    QCOMPARE(adds, QStringList{});
}

void TestGuiGrid::devsHeaderRow()
{
    TGridFixture f;
    f.cat.Catg("Net", "Dev", 1);
    f.AddWann();
    TDevice *dev2 = f.trx.AddTestDev(2);
    // Both devices start unticked, so the first update reports that none is ticked.
    f.dev->DbChecked = false;
    dev2->DbChecked = false;
    QList<bool> updates;
    // OnDevsRowUpdated receives whether any device is ticked; Build calls it once.
    f.grid.OnDevsRowUpdated = [&updates](bool any) { updates << any; };
    f.Build();
    TGridRow *hdr = f.Row("cxGrid_Devs_SelectedCount");
    QVERIFY(hdr);
    // The header row is first among its siblings, with image 1 and style cxStyleImp, and its
    // caption is the transceiver's devices hint.
    QCOMPARE(hdr->IndexInParent(), 0);
    QCOMPARE(hdr->iImage, 1);
    QCOMPARE(hdr->HeaderStyle, cxStyleImp);
    QCOMPARE(hdr->sCaption, f.trx.GetDevsHint());
    QCOMPARE(updates, QList<bool>{false});

    f.dev->DbChecked = true;
    dev2->DbChecked = true;
    // Ticking alone changes nothing shown. GridDevsRowUpdate refreshes the caption, which now
    // shows the MAC range of the two ticked devices, and reports true.
    f.grid.GridDevsRowUpdate();
    QCOMPARE(hdr->sCaption, f.trx.GetDevsHint());
    QVERIFY(hdr->sCaption.contains("[ 000000000001 .. 000000000002 ]"));
    QCOMPARE(updates, (QList<bool>{false, true}));
    // The update changes the existing header row instead of adding another one.
    QCOMPARE(f.grid.GridModel()->Top(0), hdr);
    // The model and the view agree after an update outside a build.
    QCOMPARE(f.grid.model()->index(0, 0).data().toString(), hdr->sCaption);

    // Without any row yet the header row is created at the top.
    f.grid.ClearRows();
    f.grid.GridDevsRowUpdate();
    QCOMPARE(f.grid.model()->rowCount(), 1);
    QVERIFY(f.Row("cxGrid_Devs_SelectedCount"));
}

// The model's shape: a category lists its own commands before its
// sub-categories; each command's parameters are items under it, one value
// each, and setData on a value is the edit.
void TestGuiGrid::valuesAreItemsUnderTheirCommand()
{
    TGridFixture f;
    f.cat.Catg("Net", "Dev", 1);
    f.cat.Catg("Lan", "Net", 1);
    f.cat.Cmd("LANN", "Lan", 1);
    f.cat.Param("LANN", 1, "address", "TcxTextEditProperties", {}, "192.168.1.1", "Address");
    f.AddWann();
    f.cat.Cmd("DNS", "Net", 2);
    f.cat.Param("DNS", 1, "dns", "TcxTextEditProperties", {}, "8.8.8.8", "DNS");
    f.Build();
    QList<TGridCell *> edits;
    f.grid.OnParamEdited = [&edits](TGridRow *, TGridCell *c) { edits << c; };
    TParamGridModel *m = f.grid.GridModel();
    // Under Net the commands come in their order, WANN then DNS, and the sub-category Lan comes
    // after them although its order is also 1. Command rows show their word, a category row its
    // caption.
    const QModelIndex net = m->IndexOf(f.Row("cxGrid_Catg_Net"));
    QStringList under;
    for (int i = 0; i < m->rowCount(net); ++i)
        under << m->index(i, 0, net).data().toString();
    QCOMPARE(under, QStringList({"WANN", "DNS", f.Row("cxGrid_Catg_Lan")->sCaption}));

    TGridRow *wann = f.Row("cxGrid_Cmd_WANN");
    const QModelIndex cmd = m->IndexOf(wann);
    // A command's children are its values: column 0 holds the caption, column 1 the value. CellOf
    // maps a value's index back to its cell, and a value has no children of its own.
    QCOMPARE(m->rowCount(cmd), 4);
    QCOMPARE(m->index(1, 0, cmd).data().toString(), QStringLiteral("Address"));
    QCOMPARE(m->index(1, 1, cmd).data().toString(), QStringLiteral("192.168.0.7"));
    QCOMPARE(m->CellOf(m->index(1, 1, cmd)), wann->Cell(1));
    QCOMPARE(m->parent(m->index(1, 1, cmd)), cmd);
    QCOMPARE(m->rowCount(m->index(1, 0, cmd)), 0);
    // The command's own row shows the values as they travel.
    QCOMPARE(m->index(cmd.row(), 1, net).data().toString(), QStringLiteral("STATIC,192.168.0.7,255.255.255.0,192.168.0.1"));
    // Only a value's column 1 is editable. The caption column and the command's joined text are
    // not.
    QVERIFY(m->flags(m->index(1, 1, cmd)) & Qt::ItemIsEditable);
    QVERIFY(!(m->flags(m->index(1, 0, cmd)) & Qt::ItemIsEditable));
    QVERIFY(!(m->flags(cmd.siblingAtColumn(1)) & Qt::ItemIsEditable));

    // setData with the default edit role is the edit: it stores the value as the parameter's
    // sParamChanged and runs OnParamEdited once with that cell.
    QVERIFY(m->setData(m->index(1, 1, cmd), QStringLiteral("10.0.0.9")));
    QCOMPARE(edits, QList<TGridCell *>{wann->Cell(1)});
    QCOMPARE(wann->Cell(1)->Param->sParamChanged, QStringLiteral("10.0.0.9"));
    // The same value again, or another role, is no edit.
    QVERIFY(!m->setData(m->index(1, 1, cmd), QStringLiteral("10.0.0.9")));
    QVERIFY(!m->setData(m->index(1, 1, cmd), QStringLiteral("x"), Qt::DisplayRole));
    // A write to the caption column is refused as well, and the edit count stays at one.
    QVERIFY(!m->setData(m->index(1, 0, cmd), QStringLiteral("x")));
    QCOMPARE(edits.size(), 1);
}

// The user's way: click a value, type, Enter; pick from a drop-down; click
// a radio choice. Each change runs the editing event once.
void TestGuiGrid::editingThroughTheEditors()
{
    TGridFixture f;
    f.cat.Catg("Net", "Dev", 1);
    f.AddWann();
    f.cat.Cmd("UART", "Net", 2);
    f.cat.Param("UART", 1, "baud", "TcxComboBoxProperties", "9600,115200", "9600", "Baud");
    f.Build();
    QList<TGridCell *> edits;
    f.grid.OnParamEdited = [&edits](TGridRow *, TGridCell *c) { edits << c; };
    // The grid is shown and exposed, so clicks reach its viewport and editors can take focus.
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));

    TGridRow *wann = f.Row("cxGrid_Cmd_WANN");
    // Text value: click, type over, Enter.
    TGridCell *addr = wann->Cell(1);
    // CellRect(cell, 1) is the value column of that cell's row. A click there opens a line edit,
    // which takes the focus.
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.grid.CellRect(addr, 1).center());
    auto *line = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(line);
    line->selectAll();
    QTest::keyClicks(line, "10.0.0.9");
    QTest::keyClick(line, Qt::Key_Return);
    // QTRY_COMPARE waits for the commit, which may land after Return is handled.
    QTRY_COMPARE(addr->ValueText(), QStringLiteral("10.0.0.9"));
    QCOMPARE(edits, QList<TGridCell *>{addr});
    QCOMPARE(addr->Param->sParamChanged, QStringLiteral("10.0.0.9"));
    // The row's joined text now carries the new address in second place.
    QCOMPARE(TParamGrid::GetsParamsByGridRow(wann), QStringLiteral("STATIC,10.0.0.9,255.255.255.0,192.168.0.1"));

    // Same value again: no event. (The editor is opened directly: a second
    // click on the current value counts as a double click on a slow machine.)
    static_cast<QAbstractItemView &>(f.grid).edit(f.grid.CellIndex(addr, 1));
    QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    line = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QTest::keyClick(line, Qt::Key_Return);
    QTRY_VERIFY(!f.grid.IsEditing());
    QCOMPARE(edits.size(), 1);

    // Radio value: its choices side by side; a click on one chooses it.
    TGridCell *mode = wann->Cell(0);
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.grid.CellRect(mode, 1).center());
    // The radio editor is named "gridRadioChoices" and has one button per option, two for
    // "STATIC,DHCP", with the current value checked.
    QWidget *radios = f.grid.viewport()->findChild<QWidget *>("gridRadioChoices");
    QVERIFY(radios);
    const QList<QRadioButton *> choices = radios->findChildren<QRadioButton *>();
    QCOMPARE(choices.size(), 2);
    QCOMPARE(choices.at(0)->text(), QStringLiteral("STATIC"));
    QVERIFY(choices.at(0)->isChecked());
    // A click on a choice commits it at once, without Enter.
    QTest::mouseClick(choices.at(1), Qt::LeftButton);
    QCOMPARE(mode->ValueText(), QStringLiteral("DHCP"));
    QCOMPARE(edits.size(), 2);

    // Drop-down value: the editor lists the options and takes typed text too.
    TGridCell *baud = f.Row("cxGrid_Cmd_UART")->Cell(0);
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.grid.CellRect(baud, 1).center());
    // The drop-down editor is named "gridComboEditor", lists the two options and is editable.
    auto *combo = f.grid.viewport()->findChild<QComboBox *>("gridComboEditor");
    QVERIFY(combo);
    QCOMPARE(combo->count(), 2);
    QVERIFY(combo->isEditable());
    combo->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which QComboBox sends only for a user's choice, so
    // the test emits it to commit the way a pick would.
    emit combo->activated(1);
    QCOMPARE(baud->ValueText(), QStringLiteral("115200"));
    QCOMPARE(edits.size(), 3);
    // After a pick the editor closes. A new click opens another, and typed text that is not in the
    // list ("12345") commits too.
    QTRY_VERIFY(!f.grid.viewport()->findChild<QComboBox *>("gridComboEditor"));
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.grid.CellRect(baud, 1).center());
    QTRY_VERIFY(f.grid.viewport()->findChild<QComboBox *>("gridComboEditor"));
    combo = f.grid.viewport()->findChild<QComboBox *>("gridComboEditor");
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), "12345");
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE(baud->ValueText(), QStringLiteral("12345"));
    QCOMPARE(edits.size(), 4);

    // From the keyboard: F2 on a command's row edits its first value.
    f.grid.setFocus();
    f.grid.setCurrentIndex(f.grid.GridModel()->IndexOf(wann, 0));
    f.grid.FPrevHitEdt = nullptr;
    QTest::keyClick(&f.grid, Qt::Key_F2);
    QTRY_VERIFY(f.grid.viewport()->findChild<QWidget *>("gridRadioChoices"));
    // The current index moves to the first value's column 1, where the radio editor opened.
    QCOMPARE(f.grid.currentIndex(), f.grid.CellIndex(mode, 1));
}

// Tab and Shift+Tab go from value to value across commands and categories
// (captions and read-only values are skipped), Enter commits, Escape puts
// the value back as it was.
void TestGuiGrid::tabShiftTabEnterEscape()
{
    TGridFixture f;
    f.cat.Catg("Basic", "Dev", 1);
    f.cat.Catg("Net", "Dev", 2);
    f.cat.Cmd("MID", "Basic", 1);
    f.cat.Param("MID", 1, "name", "TcxTextEditProperties", {}, "m1", "Name");
    f.cat.Cmd("VER", "Basic", 2);
    f.cat.Param("VER", 1, "ver", "TcxTextEditProperties", {}, "1.0", "Version");
    f.cat.Cmd("LANN", "Net", 1);
    f.cat.Param("LANN", 1, "address", "TcxTextEditProperties", {}, "192.168.1.1", "Address");
    f.cat.Param("LANN", 2, "mask", "TcxTextEditProperties", {}, "255.255.255.0", "Mask");
    // The catalog's cmd table marks VER read-only before Build, so VER's row is built read-only.
    f.cat.Exec("UPDATE cmd SET cmd_readonly = 1 WHERE cmd_name = 'VER'");
    f.Build();
    QList<QString> edits;
    // Each edit records the committed value text, to show what reached the event.
    f.grid.OnParamEdited = [&edits](TGridRow *, TGridCell *c) { edits << c->ValueText(); };
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    TGridCell *name = f.Row("cxGrid_Cmd_MID")->Cell(0);
    TGridCell *addr = f.Row("cxGrid_Cmd_LANN")->Cell(0);
    TGridCell *mask = f.Row("cxGrid_Cmd_LANN")->Cell(1);
    // When the focus is not on a line edit, the lambda gives "<no editor>", so a compare fails
    // with a readable text.
    auto editorText = [] {
        auto *l = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        return l ? l->text() : QStringLiteral("<no editor>");
    };

    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.grid.CellRect(name, 1).center());
    QCOMPARE(editorText(), QStringLiteral("m1"));
    // Tab from MID's name skips VER's read-only value and the Net caption, and lands on LANN's
    // address with its editor open on the value.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(f.grid.currentIndex(), f.grid.CellIndex(addr, 1)); // VER is read-only
    QTRY_COMPARE(editorText(), QStringLiteral("192.168.1.1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(f.grid.currentIndex(), f.grid.CellIndex(mask, 1));
    QTRY_COMPARE(editorText(), QStringLiteral("255.255.255.0"));
    // Shift+Tab goes back one value, to the address.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_COMPARE(f.grid.currentIndex(), f.grid.CellIndex(addr, 1));
    QTRY_COMPARE(editorText(), QStringLiteral("192.168.1.1"));
    QVERIFY(edits.isEmpty()); // nothing changed on the way

    // Escape: the typed text is dropped.
    auto *line = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(line);
    line->selectAll();
    QTest::keyClicks(line, "10.9.9.9");
    QTest::keyClick(line, Qt::Key_Escape);
    QTRY_VERIFY(!f.grid.IsEditing());
    QCOMPARE(addr->ValueText(), QStringLiteral("192.168.1.1"));
    QVERIFY(edits.isEmpty());

    // Tab commits what was typed and goes on.
    QTest::keyClick(&f.grid, Qt::Key_F2);
    line = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(line);
    line->selectAll();
    QTest::keyClicks(line, "10.0.0.1");
    QTest::keyClick(line, Qt::Key_Tab);
    QTRY_COMPARE(f.grid.currentIndex(), f.grid.CellIndex(mask, 1));
    QCOMPARE(edits, QList<QString>{"10.0.0.1"});
}

// A command the catalog marks read-only: its values show, greyed, with a
// note, and no editor opens on them.
void TestGuiGrid::readOnlyCommands()
{
    TGridFixture f;
    f.cat.Catg("Basic", "Dev", 1);
    f.cat.Cmd("VER", "Basic", 1);
    f.cat.Param("VER", 1, "ver", "TcxTextEditProperties", {}, "1.0", "Version");
    f.cat.Cmd("MID", "Basic", 2);
    f.cat.Param("MID", 1, "name", "TcxTextEditProperties", {}, "m1", "Name");
    f.cat.Exec("UPDATE cmd SET cmd_readonly = 1 WHERE cmd_name = 'VER'");
    f.Build();
    int edits = 0;
    f.grid.OnParamEdited = [&edits](TGridRow *, TGridCell *) { ++edits; };
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    TGridRow *ver = f.Row("cxGrid_Cmd_VER");
    QVERIFY(ver->bReadOnly);
    QVERIFY(!f.Row("cxGrid_Cmd_MID")->bReadOnly);
    // The read-only value has no editable flag, carries GridReadOnlyNote in its tooltip and has a
    // foreground colour of its own.
    const QModelIndex value = f.grid.CellIndex(ver->Cell(0), 1);
    QVERIFY(!(value.flags() & Qt::ItemIsEditable));
    QVERIFY(value.data(Qt::ToolTipRole).toString().contains(GridReadOnlyNote()));
    QVERIFY(value.data(Qt::ForegroundRole).isValid());
    // Neither a click nor F2 opens an editor on it, and setData through the model is refused too.
    // The value stays "1.0" and no event runs.
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.grid.CellRect(ver->Cell(0), 1).center());
    QTest::keyClick(&f.grid, Qt::Key_F2);
    QVERIFY(!f.grid.IsEditing());
    QVERIFY(!f.grid.GridModel()->setData(value, QStringLiteral("2.0")));
    QCOMPARE(ver->Cell(0)->ValueText(), QStringLiteral("1.0"));
    QCOMPARE(edits, 0);
}

void TestGuiGrid::editingEventForwards()
{
    TGridFixture f;
    f.cat.Catg("Net", "Dev", 1);
    f.AddWann();
    f.cat.Cmd("ODD", "Net", 2);
    f.cat.Param("ODD", 1, "x", "TcxSpinEditProperties", {}, "5", "Odd");
    f.Build();
    int forwarded = 0;
    f.grid.OnParamEdited = [&forwarded](TGridRow *, TGridCell *) { ++forwarded; };
    // CommitCellEdit stores the value as sParamChanged and runs OnParamEdited once.
    TGridCell *mode = f.Row("cxGrid_Cmd_WANN")->Cell(0);
    // sParamQueried is set the way a reply would set it.
    mode->Param->sParamQueried = "STATIC";
    f.grid.CommitCellEdit(mode, QStringLiteral("DHCP"));
    QCOMPARE(mode->Param->sParamChanged, QStringLiteral("DHCP"));
    QCOMPARE(forwarded, 1);
    // The log line belongs to the write, once it is sent: the grid logs nothing.
    QVERIFY2(f.LogTexts().isEmpty(), qPrintable(f.LogTexts().join('|')));

    // A cell of another kind, emptied to null: the changed value falls back
    // to the queried one.
    TGridCell *odd = f.Row("cxGrid_Cmd_ODD")->Cell(0);
    odd->Param->sParamQueried = "7";
    // Two commits run the event twice, three times in all. The null commit leaves sParamChanged at
    // the queried "7".
    f.grid.CommitCellEdit(odd, QStringLiteral("9"));
    f.grid.CommitCellEdit(odd, QVariant());
    QCOMPARE(odd->Param->sParamChanged, QStringLiteral("7"));
    QCOMPARE(forwarded, 3);

    // Values set by the program (replies) are no edits.
    f.grid.SetCellValue(mode, QStringLiteral("STATIC"));
    QCOMPARE(forwarded, 3);
}

void TestGuiGrid::mouseMarksAndExpander()
{
    TGridFixture f;
    // Net is expanded and Lan collapsed, so LANN starts hidden.
    f.cat.Catg("Net", "Dev", 1, 1);
    f.cat.Catg("Lan", "Net", 1, 0);
    f.AddWann();
    f.cat.Cmd("LANN", "Lan", 1);
    f.cat.Param("LANN", 1, "address", "TcxTextEditProperties", {}, "192.168.1.1");
    f.Build();
    QList<TGridRow *> expanders;
    f.grid.OnCatgRowExpanderClicked = [&expanders](TGridRow *r) { expanders << r; };
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));

    // Header click on a cell: that cell shows image 6; the next click moves it.
    TGridRow *wann = f.Row("cxGrid_Cmd_WANN");
    // CellRect(cell, 0) is the caption column. The click records the cell as last hit, with image
    // kImgLastHit, and its row as the last hit command row. A click on another cell of the row
    // moves the mark and resets the old one to -1.
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.grid.CellRect(wann->Cell(2), 0).center());
    QCOMPARE(f.grid.FPrevHitEdt, wann->Cell(2));
    QCOMPARE(wann->Cell(2)->iImage, TParamGrid::kImgLastHit);
    QCOMPARE(f.grid.FPrevHitCmdRow, wann);
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.grid.CellRect(wann->Cell(0), 0).center());
    QCOMPARE(wann->Cell(2)->iImage, -1);
    QCOMPARE(wann->Cell(0)->iImage, TParamGrid::kImgLastHit);

    // A click on a category row's caption is no expander press.
    TGridRow *lan = f.Row("cxGrid_Catg_Lan");
    const QRect lanRect = f.grid.visualRect(f.grid.GridModel()->IndexOf(lan));
    // A click in the middle of a category's caption makes it the last hit category row. It clears
    // the last hit command row and that row's cell mark, and runs no expander callback.
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, lanRect.center());
    QVERIFY(expanders.isEmpty());
    QCOMPARE(f.grid.FPrevHitCagtRow, lan);
    QCOMPARE(f.grid.FPrevHitCmdRow, nullptr);
    QCOMPARE(wann->Cell(0)->iImage, -1);

    // The expander: the row opens and the callback hears of it.
    const QPoint expander(lanRect.left() - f.grid.indentation() / 2, lanRect.center().y());
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, expander);
    QCOMPARE(expanders, QList<TGridRow *>{lan});
    QVERIFY(lan->bExpanded);
    QVERIFY(TParamGrid::GetCmdRowVisiable(f.Row("cxGrid_Cmd_LANN")));

    // Export selection: clicks toggle the first cell's mark, which survives
    // the last-clicked mark's clean-up.
    int exportChanges = 0;
    f.grid.OnExportMarksChanged = [&exportChanges] { ++exportChanges; };
    // With bExportSelecting on, a click on any caption of a row toggles the mark on the row's
    // first cell, on and then off. Each toggle notifies once.
    f.grid.bExportSelecting = true;
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.grid.CellRect(wann->Cell(1), 0).center());
    QCOMPARE(wann->Cell(0)->iImage, TParamGrid::kImgExportOn);
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.grid.CellRect(wann->Cell(1), 0).center());
    QCOMPARE(wann->Cell(0)->iImage, TParamGrid::kImgExportOff);
    QCOMPARE(exportChanges, 2);
}

void TestGuiGrid::rowHeaderWidthIsHalf()
{
    TGridFixture f;
    f.grid.show();
    // 417 is odd: half of it gives 208 in integer division, and a width of 600 gives 300.
    f.grid.resize(417, 300);
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    QCOMPARE(f.grid.header()->sectionSize(0), 208);
    f.grid.resize(600, 300);
    // processEvents lets the resize be handled before the second check.
    QApplication::processEvents();
    QCOMPARE(f.grid.header()->sectionSize(0), 300);
}

void TestGuiGrid::screenshot()
{
    TGridFixture f;
    f.cat.Catg("Basic", "Dev", 1, 1, "Device");
    f.cat.Catg("Net", "Dev", 2, 1, "Network");
    f.cat.Catg("Lan", "Net", 1, 0, "LAN port");
    f.cat.Catg("Uart", "Dev", 3, 1, "Serial port");
    f.cat.Cmd("MID", "Basic", 1);
    f.cat.Param("MID", 1, "name", "TcxTextEditProperties", {}, "ZS-M200", "Module name");
    f.AddWann();
    f.cat.Cmd("LANN", "Lan", 1);
    f.cat.Param("LANN", 1, "address", "TcxTextEditProperties", {}, "192.168.1.1", "Address");
    f.cat.Cmd("UART", "Uart", 1);
    f.cat.Param("UART", 1, "baud", "TcxComboBoxProperties", "9600,115200", "115200", "Baud rate");
    f.cat.Param("UART", 2, "data", "TcxComboBoxProperties", "7,8", "8", "Data bits");
    f.cat.Param("UART", 3, "parity", "TcxComboBoxProperties", "NONE,ODD,EVEN", "NONE", "Parity");
    f.cat.Param("UART", 4, "stop", "TcxRadioGroupProperties", "1,2", "1", "Stop bits");
    f.cat.Param("UART", 5, "flow", "TcxRadioGroupProperties", "NFC,FC,485", "NFC", "Flow control");
    f.Build();
    // The rows get the success and failure styles and the baud value a not-written mark with a
    // note, so the picture shows each look.
    f.grid.SetRowContentStyle(f.Row("cxGrid_Cmd_MID"), cxStyleQueryResultSuccess);
    f.grid.SetRowContentStyle(f.Row("cxGrid_Cmd_WANN"), cxStyleQueryResultFailure);
    f.grid.SetCellMark(f.Row("cxGrid_Cmd_UART")->Cell(0), cmNotWritten, "Set fail (+ERR=-4)");
    f.grid.resize(1280, 800);
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    // The stop bits' choices open, as a click shows them.
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {},
                      f.grid.CellRect(f.Row("cxGrid_Cmd_UART")->Cell(3), 1).center());
    QVERIFY(f.grid.viewport()->findChild<QWidget *>("gridRadioChoices"));
    const QString file = ShotDir() + "/grid.png";
    QVERIFY(f.grid.grab().save(file));
    // The path is printed so the picture can be found after the run.
    qInfo("grid screenshot: %s", qPrintable(file));
}

QTEST_MAIN(TestGuiGrid)
#include "test_gui_grid.moc"
