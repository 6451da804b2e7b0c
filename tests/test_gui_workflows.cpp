// Reading and writing parameters end to end: the grid built from a catalog,
// orders queued on the recording transceiver, simulated modules answering,
// results back in the grid, the device list marks and the log.
#include "app/uDevList.h"
#include "app/uParamGrid.h"
#include "app/uWorkflows.h"
#include "i18n/uLanguageRes.h"
#include "simmodule.h"
#include "testcatalog.h"
#include "testsupport.h"

#include "support/uGlobals.h"
#include "support/uRichEditCtrl.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QDir>
#include <QScrollBar>
#include <QWheelEvent>
#include <QHBoxLayout>
#include <QSplitter>
#include <QTreeWidget>
#include <QtTest>

namespace {

// A small catalog shaped like the shipped one: Basic and Net open, Lan (under
// Net) closed.
void FillCatalog(TTestCatalog &cat)
{
    cat.Catg("Basic", "Dev", 1, 1, "Device");
    // The fourth argument opens a category; Lan's 0 keeps it closed, so its rows are not read
    // until it is expanded.
    cat.Catg("Net", "Dev", 2, 1, "Network");
    cat.Catg("Lan", "Net", 1, 0, "LAN port");
    cat.Cmd("VER", "Basic", 1);
    // Each parameter takes its command, its position, a name, an editor type, any choices, a
    // default and a caption; the caption is what edit log lines show, such as "Mode[WANN]".
    cat.Param("VER", 1, "ver", "TcxTextEditProperties", {}, "", "Firmware version");
    cat.Cmd("MID", "Basic", 2);
    cat.Param("MID", 1, "name", "TcxTextEditProperties", {}, "ZS-M200", "Module name");
    cat.Cmd("WANN", "Net", 1);
    cat.Param("WANN", 1, "mode", "TcxRadioGroupProperties", "STATIC,DHCP", "DHCP", "Mode");
    cat.Param("WANN", 2, "address", "TcxTextEditProperties", {}, "192.168.0.7", "Address");
    cat.Param("WANN", 3, "mask", "TcxTextEditProperties", {}, "255.255.255.0", "Mask");
    cat.Param("WANN", 4, "gateway", "TcxTextEditProperties", {}, "192.168.0.1", "Gateway");
    cat.Cmd("LANN", "Lan", 1);
    // LANN's defaults are what the grid shows while Lan stays closed and unread.
    cat.Param("LANN", 1, "address", "TcxTextEditProperties", {}, "192.168.1.1", "Address");
    cat.Param("LANN", 2, "mask", "TcxTextEditProperties", {}, "255.255.255.0", "Mask");
    cat.Param("LANN", 3, "gateway", "TcxTextEditProperties", {}, "192.168.1.254", "Gateway");
}

void FillModule(TSimModule &m, const QString &tag)
{
    m.Values["VER"] = "V1." + tag;
    m.Values["MID"] = "mod-" + tag;
    m.Values["WANN"] = "STATIC,10.0.0." + tag + ",255.0.0.0,10.0.0.254";
    m.Values["LANN"] = "192.168.5." + tag + ",255.255.255.0,192.168.5.254";
}

// Wires the catalog, the recording transceiver, simulated modules, the log, the grid, the device
// list and the workflows into one flow. The members are built in the order they are declared, so
// modules, log and flows sit below the trx, sink and grid they take.
struct TFlow {
    TTestCatalog cat;
    TRecordingTrx trx;
    TSimModules modules{trx};
    std::shared_ptr<TRecordingSink> sink = std::make_shared<TRecordingSink>();
    TRichEditCtrl log{sink, QString()};
    TParamGrid grid;
    TDevList list;
    TParamWorkflows flows{&grid, &log};
    QList<TDevice *> devs;

    explicit TFlow(int nDevs = 1, int reSend = 1)
    {
        FillCatalog(cat);
        // The first argument is one hour in milliseconds (3,600,000); the second is the test's
        // reSend count, 1 unless a test passes another.
        trx.SetQueueParams(3600 * 1000, reSend);
        flows.SetSend(&trx);
        flows.SetCatalog(&cat.Db());
        flows.SetDevList(&list);
        // Results coming back through the transceiver are routed to the workflows, which then fill
        // the grid and mark the list.
        flows.RegisterResultHandlers(trx);
        grid.SetMainLog(&log);
        grid.resize(700, 600);
        list.SetSend(&trx);
        list.SetGrid(&grid);
        list.SetMainLog(&log);
        // Every address answers the ping; WaitForPings then lets those checks finish before any
        // test begins.
        list.SetPing([](const QString &) { return true; });
        for (int i = 1; i <= nDevs; ++i) {
            TDevice *d = trx.AddTestDev(i);
            // Devices start unticked; tests tick the ones they need with SetItemChecked.
            d->DbChecked = false;
            // Device i answers with values tagged i, so device 2's MID is "mod-2".
            FillModule(modules.Of(d), QString::number(i));
            list.LvDevsAdd(d);
            devs << d;
        }
        list.WaitForPings();
        QCoreApplication::processEvents();
    }
    // One pass of the send timer; the simulated modules answer inside it, so one Tick can carry a
    // whole queue through.
    void Tick() { trx.tmrSendTimer(); }
    // Command rows are found by their name, "cxGrid_Cmd_" followed by the command word.
    TGridRow *Row(const QString &word) const { return grid.GridRowByName("cxGrid_Cmd_" + word); }
    QStringList Values(const QString &word) const
    {
        // The row's cell values come back joined by commas; splitting gives one entry per
        // parameter.
        return TParamGrid::GetsParamsByGridRow(Row(word)).split(',');
    }
    QStringList Log() const
    {
        QStringList t;
        for (const TrLogLine &l : sink->Lines())
            t << l.sText;
        return t;
    }
    QStringList QueueWords(TDevice *d) const
    {
        QStringList w;
        // Lists the command words of the device's queued orders in queue order, casting each order
        // by its class, query or save, to read the word.
        for (int i = 0; i < d->Queue.Count(); ++i) {
            TOrder *o = d->Queue.At(i);
            w << (o->OrderClass() == TOrderClass::Query ? static_cast<TQueryOrder *>(o)->sCmdWord()
                                                        : static_cast<TSaveOrder *>(o)->sCmdWord());
        }
        return w;
    }
    int ImageOf(TDevice *d) const { return list.ItemImage(list.LvItemByDev(d)); }
};

// Builds an expected log line of the form "<resource text>-<MAC>-[WORD]".
QString Line(const char *res, TDevice *d, const QString &word)
{
    return QStringLiteral("%1-%2-[%3]").arg(GetResStr(QString::fromLatin1(res)), d->DsMac, word);
}

} // namespace

class TestGuiWorkflows : public QObject {
    Q_OBJECT
private slots:
    // Each test starts with gbWaitModuleRespond set, so one test cannot leave it changed for the
    // next.
    void init() { gbWaitModuleRespond = true; }
    void fullReadShowsVisibleRows();
    void secondQuickReadRefused();
    void readAThenBWhileARuns();
    void collapsedCategoryReadWhenExpanded();
    void failedReadStopsTheRest_data();
    void failedReadStopsTheRest();
    void editSendsToSelectedDevicesOnly();
    void editOneOfThreeCellsSendsAll();
    void editWithoutSelectionWarns();
    void valuesThatWouldBreakTheLineAreNotSent();
    void setAllIncludesCollapsedAndOnlyShownDevice();
    void setResultsMarkTheList_data();
    void setResultsMarkTheList();
    void badCatalogStopsTheRead();
    void uartQueryAction();
    void strayResultsIgnored();
    void replyWhileTypingDoesNotCommit();
    void unreadableCatalogStopsTheRead();
    void shippedCatalogReadAndShown();
    void valueNotWrittenShowsTheModulesValue_data();
    void valueNotWrittenShowsTheModulesValue();
    void writtenValueStaysAndIsLoggedFirst();
    void shownModulesOwnResultDecides_data();
    void shownModulesOwnResultDecides();
    void userScrollEndsFollowingTheRead_data();
    void userScrollEndsFollowingTheRead();
    void setAllWithShippedCatalogSkipsReadOnly();
};

void TestGuiWorkflows::fullReadShowsVisibleRows()
{
    TFlow f;
    TDevice *a = f.devs[0];
    QList<TDevice *> rebuilt;
    // The hook records which device the grid was rebuilt for.
    f.flows.OnGridRebuilt = [&rebuilt](TDevice *d) { rebuilt << d; };
    f.flows.DevParamsQuery(a);
    // The grid is usable again as soon as the read has been queued.
    QVERIFY(f.grid.isEnabled());
    QCOMPARE(rebuilt, QList<TDevice *>{a});
    QCOMPARE(f.trx.GetCurrentDev(), a);
    // Lan is closed: LANN waits until it is opened.
    QCOMPARE(f.QueueWords(a), QStringList({"VER", "MID", "WANN"}));
    QVERIFY(!a->Orders.FindQueryCmd("LANN")->bExpand);
    QCOMPARE(f.Row("LANN")->ContentStyle, cxStyleWaitQueryResult);
    QVERIFY(f.trx.Sent.isEmpty()); // nothing goes out before the send pass

    // A single pass sends the three queued queries and takes in every answer.
    f.Tick();
    QCOMPARE(f.trx.SentTo(a), QStringList({"AT+VER\r\n", "AT+MID\r\n", "AT+WANN\r\n"}));
    QCOMPARE(f.Values("WANN"), QStringList({"STATIC", "10.0.0.1", "255.0.0.0", "10.0.0.254"}));
    QCOMPARE(f.Values("MID"), QStringList{"mod-1"});
    QCOMPARE(f.Row("WANN")->ContentStyle, cxStyleQueryResultSuccess);
    QCOMPARE(f.Row("LANN")->ContentStyle, cxStyleWaitQueryResult);
    // The unread LANN row still shows the catalog's defaults.
    QCOMPARE(f.Values("LANN"), QStringList({"192.168.1.1", "255.255.255.0", "192.168.1.254"}));
    QVERIFY(f.Log().contains(Line("resQuerySuccess", a, "WANN")));
    QVERIFY(a->Queue.IsEmpty());
}

void TestGuiWorkflows::secondQuickReadRefused()
{
    TFlow f;
    TDevice *a = f.devs[0];
    f.flows.DevParamsQuery(a);
    TOrder *head = a->Queue.Peek();
    const QStringList queued = f.QueueWords(a);
    // A second read while the first read's orders are still queued is refused with the please-wait
    // line.
    f.flows.DevParamsQuery(a);
    QVERIFY(f.Log().contains(TParamWorkflows::sPleaseWait()));
    QCOMPARE(a->Queue.Peek(), head); // the orders were not replaced
    QCOMPARE(f.QueueWords(a), queued);
    QVERIFY(f.grid.isEnabled());
    // Once the read is through, reading again works.
    f.Tick();
    f.flows.DevParamsQuery(a);
    // The new read queues the same words again.
    QCOMPARE(f.QueueWords(a), queued);
}

// B's grid is built while A's queue still runs: A's late replies are logged
// with A's MAC but leave B's rows alone (an edit there would otherwise write
// A's values to the selected devices).
void TestGuiWorkflows::readAThenBWhileARuns()
{
    TFlow f(2);
    TDevice *a = f.devs[0], *b = f.devs[1];
    // B stays silent, so only A's replies arrive during the first pass.
    f.modules.Of(b).bSilent = true;
    f.flows.DevParamsQuery(a);
    f.flows.DevParamsQuery(b);
    QCOMPARE(f.trx.GetCurrentDev(), b);
    QCOMPARE(f.grid.Rows()[1]->sHint, b->DsMac); // the device row is B's
    const QStringList before = f.Values("MID");
    f.Tick();
    QVERIFY(a->Queue.IsEmpty()); // A's whole read went through
    QVERIFY(f.Log().contains(Line("resQuerySuccess", a, "MID")));
    QVERIFY(!f.Log().contains(Line("resQuerySuccess", b, "MID")));
    // A's late MID reply must not land in B's rows; the values shown before the pass are
    // unchanged.
    QCOMPARE(f.Values("MID"), before);
    QVERIFY(!f.Values("MID").contains("mod-1"));
    QCOMPARE(f.Row("MID")->ContentStyle, cxStyleWaitQueryResult);
    // The cells stay bound to B's parameters.
    QCOMPARE(f.Row("MID")->Cell(0)->Param, b->Orders.FindQueryCmd("MID")->Params.GetItem(0));
    // B's own answer does reach its rows.
    f.modules.Of(b).bSilent = false;
    f.Tick();
    f.Tick();
    // B's rows change only through B's own answer.
    QCOMPARE(f.Values("MID"), QStringList{"mod-2"});
    QCOMPARE(f.Row("MID")->ContentStyle, cxStyleQueryResultSuccess);
}

void TestGuiWorkflows::collapsedCategoryReadWhenExpanded()
{
    TFlow f;
    TDevice *a = f.devs[0];
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.flows.DevParamsQuery(a);
    f.Tick();
    QVERIFY(a->Queue.IsEmpty());

    TGridRow *lan = f.grid.GridRowByName("cxGrid_Catg_Lan");
    const QRect r = f.grid.visualRect(f.grid.GridModel()->IndexOf(lan));
    // The expander is clicked half an indentation to the left of the row's rectangle, level with
    // its centre, where the tree draws the branch indicator.
    const QPoint expander(r.left() - f.grid.indentation() / 2, r.center().y());
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, expander);
    QVERIFY(lan->bExpanded);
    // Only the newly shown LANN is queued; rows that were already read are not read again.
    QCOMPARE(f.QueueWords(a), QStringList{"LANN"});
    QCOMPARE(f.Row("LANN")->ContentStyle, cxStyleWaitQueryResult);
    f.Tick();
    QCOMPARE(f.Values("LANN"), QStringList({"192.168.5.1", "255.255.255.0", "192.168.5.254"}));

    // Closing it reads nothing.
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, expander);
    QVERIFY(!lan->bExpanded);
    QVERIFY(a->Queue.IsEmpty());
    // Opening the whole Net category reads what is visible below it.
    TGridRow *net = f.grid.GridRowByName("cxGrid_Catg_Net");
    f.flows.CatgRowParamsQuery(net);
    // With Lan closed again, reading Net queues only WANN.
    QCOMPARE(f.QueueWords(a), QStringList{"WANN"});
}

void TestGuiWorkflows::failedReadStopsTheRest_data()
{
    // One run answers VER with an error, the other sends no answer at all.
    QTest::addColumn<bool>("silent");
    QTest::newRow("error answer") << false;
    QTest::newRow("no answer") << true;
}

void TestGuiWorkflows::failedReadStopsTheRest()
{
    QFETCH(bool, silent);
    TFlow f(1, 1);
    TDevice *a = f.devs[0];
    if (silent)
        f.modules.Of(a).bSilent = true;
    else
        f.modules.Of(a).Failing << "VER";
    f.flows.DevParamsQuery(a);
    // Five passes give the silent case room to resend and then time out.
    for (int i = 0; i < 5; ++i)
        f.Tick();
    QCOMPARE(f.Row("VER")->ContentStyle, cxStyleQueryResultFailure);
    // Once VER fails, MID and WANN stay waiting and their orders leave the queue unsent.
    QCOMPARE(f.Row("MID")->ContentStyle, cxStyleWaitQueryResult);
    QCOMPARE(f.Row("WANN")->ContentStyle, cxStyleWaitQueryResult);
    QVERIFY(f.Log().contains(Line(silent ? "resRequestTimedOut" : "resQueryFail", a, "VER")));
    QVERIFY(a->Queue.IsEmpty());
    // Every text sent was VER's query, even in the silent case where it may have gone out more
    // than once.
    for (const TRecordingTrx::TSent &s : f.trx.Sent)
        QCOMPARE(s.text, QStringLiteral("AT+VER\r\n"));
}

// Two devices selected, a third shown but not selected: the edit goes to the
// two, each result logged with its own MAC and marked on its own item.
void TestGuiWorkflows::editSendsToSelectedDevicesOnly()
{
    TFlow f(3);
    TDevice *a = f.devs[0], *b = f.devs[1], *c = f.devs[2];
    f.flows.DevParamsQuery(a);
    f.Tick();
    f.list.SetItemChecked(f.list.LvItemByDev(b), true);
    f.list.SetItemChecked(f.list.LvItemByDev(c), true);
    // C will refuse the write, so two different results come back for one edit.
    f.modules.Of(c).Failing << "WANN";
    // Sent is cleared so that only the edit's traffic is checked below.
    f.trx.Sent.clear();

    TGridCell *mode = f.Row("WANN")->Cell(0);
    // Changing the mode cell sends the whole WANN line: the new first field joined with the other
    // three fields as read.
    f.grid.CommitCellEdit(mode, "DHCP");
    QCOMPARE(f.QueueWords(b), QStringList{"WANN"});
    QCOMPARE(f.QueueWords(c), QStringList{"WANN"});
    QVERIFY(a->Queue.IsEmpty());
    // Edit lines take the form "Caption[WORD]:old -> new".
    QVERIFY(f.Log().contains("Mode[WANN]:STATIC -> DHCP"));
    f.Tick();
    QVERIFY(f.trx.SentTo(a).isEmpty());
    QCOMPARE(f.trx.SentTo(b), QStringList{"AT+WANN=DHCP,10.0.0.1,255.0.0.0,10.0.0.254\r\n"});
    QCOMPARE(f.trx.SentTo(c), QStringList{"AT+WANN=DHCP,10.0.0.1,255.0.0.0,10.0.0.254\r\n"});
    QCOMPARE(f.modules.Of(b).Values["WANN"], QStringLiteral("DHCP,10.0.0.1,255.0.0.0,10.0.0.254"));
    QCOMPARE(f.modules.Of(a).Values["WANN"], QStringLiteral("STATIC,10.0.0.1,255.0.0.0,10.0.0.254"));
    QVERIFY(f.Log().contains(Line("resSetSuccess", b, "WANN")));
    QVERIFY(f.Log().contains(Line("resSetFail", c, "WANN")));
    QCOMPARE(f.ImageOf(b), TDevList::kImgSelected);
    QCOMPARE(f.ImageOf(c), TDevList::kImgSetFailed);
    // A was shown but not ticked, so its mark is left alone.
    QCOMPARE(f.ImageOf(a), TDevList::kImgNotSelected);
    // Set results never change the grid.
    QCOMPARE(f.Row("WANN")->ContentStyle, cxStyleQueryResultSuccess);
}

void TestGuiWorkflows::editOneOfThreeCellsSendsAll()
{
    TFlow f;
    TDevice *a = f.devs[0];
    f.list.SetItemChecked(f.list.LvItemByDev(a), true);
    // The orders take the catalog defaults and the grid is built from them, with no read.
    f.cat.Db().DefQueryOrders(a->Orders);
    f.grid.GridRowsBuild(a); // defaults shown, nothing read
    f.grid.CommitCellEdit(f.Row("LANN")->Cell(0), "192.168.0.7");
    // Committing the value a cell already holds raises no edit.
    f.grid.CommitCellEdit(f.Row("LANN")->Cell(1), "255.255.255.0"); // unchanged: no event
    QCOMPARE(f.QueueWords(a), QStringList{"LANN"});
    f.Tick();
    // The line joins the edited address with the unread defaults of the other two cells.
    QCOMPARE(f.trx.SentTo(a), QStringList{"AT+LANN=192.168.0.7,255.255.255.0,192.168.1.254\r\n"});
}

void TestGuiWorkflows::editWithoutSelectionWarns()
{
    TFlow f(2);
    f.flows.DevParamsQuery(f.devs[0]);
    f.Tick();
    f.trx.Sent.clear();
    f.grid.CommitCellEdit(f.Row("MID")->Cell(0), "renamed");
    // With no device ticked, the edit is refused with the no-selection hint.
    QVERIFY(f.Log().contains(GetResStr(u"resNoSelectedHint")));
    f.Tick();
    QVERIFY(f.trx.Sent.isEmpty());
    // Nothing was written: the grid shows the module's value again.
    QCOMPARE(f.Values("MID"), QStringList{"mod-1"});
    QCOMPARE(f.Row("MID")->Cell(0)->Mark, cmNotWritten);
}

void TestGuiWorkflows::valuesThatWouldBreakTheLineAreNotSent()
{
    TFlow f;
    TDevice *a = f.devs[0];
    f.list.SetItemChecked(f.list.LvItemByDev(a), true);
    f.flows.DevParamsQuery(a);
    f.Tick();
    f.trx.Sent.clear();
    // A comma would shift the fields that follow it, and a line break would start a second AT
    // command, so neither value is sent.
    f.grid.CommitCellEdit(f.Row("MID")->Cell(0), "a,b");
    f.grid.CommitCellEdit(f.Row("WANN")->Cell(1), "10.0.0.1\r\nAT+RELD");
    f.Tick();
    QVERIFY(f.trx.Sent.isEmpty());
    // Each refused value is logged exactly once, under its caption and command word.
    QVERIFY(f.Log().filter("Module name[MID]: a value may not hold").size() == 1);
    QVERIFY(f.Log().filter("Address[WANN]: a value may not hold").size() == 1);
    QCOMPARE(f.Row("MID")->Cell(0)->ValueText(), QStringLiteral("mod-1"));
    QCOMPARE(f.Row("WANN")->Cell(1)->ValueText(), QStringLiteral("10.0.0.1"));
    // Set-all skips rows holding such a value and sends the rest.
    f.grid.SetCellValue(f.Row("MID")->Cell(0), "a,b");
    f.grid.SetCellValue(f.Row("WANN")->Cell(1), "10.0.0.1\r\nAT+RELD");
    f.flows.btnSetClick();
    // MID and WANN hold refused values and are skipped; VER and LANN are queued.
    QCOMPARE(f.QueueWords(a), QStringList({"VER", "LANN"}));
    QCOMPARE(f.Row("MID")->Cell(0)->ValueText(), QStringLiteral("mod-1"));
    QCOMPARE(f.Row("MID")->Cell(0)->Mark, cmNotWritten);
}

void TestGuiWorkflows::setAllIncludesCollapsedAndOnlyShownDevice()
{
    TFlow f(2);
    TDevice *a = f.devs[0], *b = f.devs[1];
    f.list.SetItemChecked(f.list.LvItemByDev(b), true);
    // A command with no parameters is added; the expected sends below leave it out.
    f.cat.Cmd("NOPARAM", "Basic", 3);
    f.flows.DevParamsQuery(a);
    f.Tick();
    f.trx.Sent.clear();
    // Set-all writes to the shown device A, not to the ticked device B.
    f.flows.btnSetClick();
    // Writing to A through set-all does not tick it.
    QCOMPARE(f.ImageOf(a), TDevList::kImgNotSelected);
    f.Tick();
    QCOMPARE(f.trx.SentTo(a), QStringList({"AT+VER=V1.1\r\n", "AT+MID=mod-1\r\n",
                                           "AT+WANN=STATIC,10.0.0.1,255.0.0.0,10.0.0.254\r\n",
                                           "AT+LANN=192.168.1.1,255.255.255.0,192.168.1.254\r\n"}));
    QVERIFY(f.trx.SentTo(b).isEmpty());
    QVERIFY(f.Log().contains(Line("resSetSuccess", a, "LANN")));
    // It says which module it wrote to.
    QVERIFY2(f.Log().contains(GetResStr(u"resCptbtnSet") + " -> 127.0.0.1 dev1 [ 000000000001 ]"),
             qPrintable(f.Log().join('|')));
    QVERIFY(TParamWorkflows::SetAllHint(a).contains("127.0.0.1 dev1 [ 000000000001 ]"));
}

void TestGuiWorkflows::setResultsMarkTheList_data()
{
    // Each row gives the order status to deliver, whether the device is ticked, the list image
    // expected afterwards, and the resource of the expected log line.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("line"); // resource of the log line, or empty
    QTest::newRow("unexecuted, selected") << int(osUnExecuted) << true << 1 << "";
    QTest::newRow("unexecuted, not selected") << int(osUnExecuted) << false << 0 << "";
    QTest::newRow("failure") << int(osFailure) << true << 5 << "resSetFail";
    QTest::newRow("success, selected") << int(osSuccess) << true << 1 << "resSetSuccess";
    QTest::newRow("success, not selected") << int(osSuccess) << false << 0 << "resSetSuccess";
    QTest::newRow("waiting keeps the mark") << int(osWaitResult) << true << 5 << "";
    QTest::newRow("timed out") << int(osRequestTimedOut) << false << 5 << "resRequestTimedOut";
}

void TestGuiWorkflows::setResultsMarkTheList()
{
    QFETCH(int, status);
    QFETCH(bool, selected);
    QFETCH(int, image);
    QFETCH(QString, line);
    TFlow f;
    TDevice *a = f.devs[0];
    a->DbChecked = selected;
    // The image is first set to kImgSetFailed, so each row shows whether a result replaces that
    // mark or keeps it.
    f.list.SetDevImage(a, TDevList::kImgSetFailed);
    TSaveOrder *o = a->Orders.AddSave("MID", "x");
    o->SetOrderStatus(TOrderStatus(status));
    const int before = f.sink->Lines().size();
    // The save result is delivered straight to the handler, without the transceiver.
    f.flows.DoRcvSave(a, o);
    QCOMPARE(f.ImageOf(a), image);
    if (line.isEmpty())
        QCOMPARE(f.sink->Lines().size(), before);
    else
        QVERIFY(f.Log().contains(Line(qPrintable(line), a, "MID")));
    // Without a list item (serial mode) only the log line remains.
    f.list.LvClear();
    // Once the list is cleared the device has no item, and the handler still runs on the result.
    f.flows.DoRcvSave(a, o);
}

void TestGuiWorkflows::badCatalogStopsTheRead()
{
    TFlow f;
    TDevice *a = f.devs[0];
    // A category name with a space gives the row name "cxGrid_Catg_Bad Name", which the build
    // reports as an error.
    f.cat.Catg("Bad Name", "Dev", 9);
    QStringList errors;
    f.flows.OnBuildError = [&errors](const QString &m) { errors << m; };
    f.flows.DevParamsQuery(a);
    // The error is reported once through OnBuildError and the same text also reaches the log.
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors[0].contains("cxGrid_Catg_Bad Name"));
    QVERIFY(f.Log().contains(errors[0]));
    QVERIFY(a->Queue.IsEmpty());
    // After the error the grid has no rows, nothing is queued and the grid is enabled again.
    QVERIFY(f.grid.Rows().empty());
    QVERIFY(f.grid.isEnabled());
    f.Tick();
    QVERIFY(f.trx.Sent.isEmpty());
}

void TestGuiWorkflows::uartQueryAction()
{
    TFlow f;
    TDevice *a = f.devs[0];
    QAction action("Query Params");
    bool disabledMeanwhile = false;
    // The hook runs inside the action, so it captures whether the action was disabled while the
    // grid was rebuilt.
    f.flows.OnGridRebuilt = [&](TDevice *) { disabledMeanwhile = !action.isEnabled(); };
    f.trx.SetCurrentDev(a);
    f.flows.ActionUartQueryExecute(&action);
    QVERIFY(disabledMeanwhile);
    QVERIFY(action.isEnabled());
    QCOMPARE(f.QueueWords(a), QStringList({"VER", "MID", "WANN"}));
    // No current device: nothing happens, the action comes back.
    f.trx.SetCurrentDev(nullptr);
    f.flows.ActionUartQueryExecute(&action);
    QVERIFY(action.isEnabled());
}

void TestGuiWorkflows::strayResultsIgnored()
{
    TFlow f;
    TDevice *a = f.devs[0];
    f.flows.DevParamsQuery(a);
    // NOROW has no grid row, and the calls that follow pass a null device or a null order; none of
    // them may write to the log.
    TQueryOrder *unknown = a->Orders.AddQuery("NOROW");
    unknown->SetOrderStatus(osFailure);
    const int before = f.sink->Lines().size();
    f.flows.DoRcvQuery(a, unknown);
    f.flows.DoRcvQuery(nullptr, unknown);
    f.flows.DoRcvQuery(a, nullptr);
    f.flows.DoRcvSave(nullptr, nullptr);
    QCOMPARE(f.sink->Lines().size(), before);
    // A reply with fewer values than cells empties the rest.
    TQueryOrder *wann = a->Orders.FindQueryCmd("WANN");
    // The reply fills only the first of WANN's four parameters.
    wann->SetOrderStatus(osUnExecuted);
    for (int i = 0; i < wann->Params.Count(); ++i)
        wann->Params.GetItem(i)->sParamQueried = i == 0 ? "STATIC" : QString();
    f.flows.DoRcvQuery(a, wann);
    // The missing fields come back empty, giving "STATIC,,,", and the row takes the unexecuted
    // style of the order.
    QCOMPARE(TParamGrid::GetsParamsByGridRow(f.Row("WANN")), QStringLiteral("STATIC,,,"));
    QCOMPARE(f.Row("WANN")->ContentStyle, cxStyleUnExecuted);
}

// Replies that arrive while the user types must neither move the current row
// (that would commit the half-typed value and send it) nor overwrite the text
// being typed, even when the reply is for that very row.
void TestGuiWorkflows::replyWhileTypingDoesNotCommit()
{
    TFlow f;
    TDevice *a = f.devs[0];
    f.list.SetItemChecked(f.list.LvItemByDev(a), true);
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    f.flows.DevParamsQuery(a);
    f.Tick();
    TGridCell *name = f.Row("MID")->Cell(0);
    // Clicking column 1 of the MID cell opens an editor, which then holds the focus.
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.grid.CellRect(name, 1).center());
    auto *line = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(line);
    QTest::keyClicks(line, "half-typ");
    // The Basic category is read again: VER and MID answer.
    f.modules.Of(a).Values["MID"] = "mod-new";
    // Reading Basic again queues VER and MID while the editor is still open.
    f.flows.CatgRowParamsQuery(f.grid.GridRowByName("cxGrid_Catg_Basic"));
    f.Tick();
    // Two VER queries in all: the first read and the re-read.
    QCOMPARE(f.trx.SentTo(a).filter("AT+VER").size(), 2);
    // The cell's stored value follows the reply, while the editor keeps the half-typed text and
    // the focus.
    QCOMPARE(name->ValueText(), QStringLiteral("mod-new"));
    QCOMPARE(QApplication::focusWidget(), line);
    QCOMPARE(line->text(), QStringLiteral("half-typ"));
    QVERIFY(f.trx.SentTo(a).filter("AT+MID=").isEmpty());
    QTest::keyClicks(line, "ed");
    QTest::keyClick(line, Qt::Key_Return);
    // Return commits the edit through the event loop, so the test retries until the line appears;
    // the old value logged is the reply, "mod-new".
    QTRY_VERIFY(f.Log().contains("Module name[MID]:mod-new -> half-typed"));
    f.Tick();
    QCOMPARE(f.trx.SentTo(a).filter("AT+MID="), QStringList{"AT+MID=half-typed\r\n"});
}

void TestGuiWorkflows::unreadableCatalogStopsTheRead()
{
    TFlow f;
    TDevice *a = f.devs[0];
    f.flows.DevParamsQuery(a);
    f.Tick();
    QVERIFY(!f.grid.Rows().empty());
    // The category table is dropped, so the next catalog read fails.
    f.cat.Exec("DROP TABLE category");
    QStringList errors;
    f.flows.OnBuildError = [&errors](const QString &m) { errors << m; };
    f.flows.DevParamsQuery(a);
    QCOMPARE(errors.size(), 1);
    // The error names the catalog's file.
    QVERIFY2(errors[0].contains(f.cat.File()), qPrintable(errors[0]));
    QVERIFY(a->Queue.IsEmpty());
    QVERIFY(f.grid.isEnabled());
    // No row is left bound to the orders the failed read replaced.
    QVERIFY(f.grid.Rows().empty());
}

// The catalog the program ships, read from a module that knows every command:
// every row is read once its category is open, and the picture shows it.
void TestGuiWorkflows::shippedCatalogReadAndShown()
{
    // The shipped catalog is expected as data.db beside the test binary and is opened read-only.
    const QString shipped = testsupport::BinDir() + "/data.db";
    QVERIFY2(QFile::exists(shipped), qPrintable(shipped));
    TDmDatabase db(shipped, omReadOnly);
    TFlow f(2);
    f.flows.SetCatalog(&db);
    TDevice *a = f.devs[0];
    f.list.SetItemChecked(f.list.LvItemByDev(a), true);
    // The module answers every command with the catalog's defaults.
    TOrders defaults;
    db.DefQueryOrders(defaults);
    // The module answers each command word with that command's catalog defaults, joined by commas.
    for (int i = 0; i < defaults.Count(); ++i) {
        auto *q = static_cast<TQueryOrder *>(defaults.GetItem(i));
        f.modules.Of(a).Values[q->sCmdWord()] = q->Params.sParamsDef();
    }
    f.modules.Of(a).Values["VER"] = "V2.4.1";
    f.modules.Of(a).Values["MAC"] = a->DsMac;
    f.modules.Of(a).Values["MID"] = "workshop-1";
    f.modules.Of(a).Values["WANN"] = "STATIC,192.168.0.7,255.255.255.0,192.168.0.1";
    f.flows.DevParamsQuery(a);
    f.Tick();
    int catgs = 0, cmds = 0;
    // Rows are counted by kind: category rows and command rows.
    for (TGridRow *r : f.grid.Rows()) {
        catgs += r->Kind == grkCategory;
        cmds += r->Kind == grkCommand;
    }
    // There is one command row for each default order.
    QCOMPARE(cmds, defaults.Count());
    QVERIFY(catgs > 0);
    // Every command row left visible must have been read successfully.
    for (TGridRow *r : f.grid.Rows())
        if (r->Kind == grkCommand && TParamGrid::GetCmdRowVisiable(r))
            QVERIFY2(r->ContentStyle == cxStyleQueryResultSuccess, qPrintable(r->sName));
    QCOMPARE(f.Values("WANN"), QStringList({"STATIC", "192.168.0.7", "255.255.255.0", "192.168.0.1"}));
    // The version, the MAC and the link states are the module's to say.
    for (const char *word : {"VER", "MAC", "SOCKLKA", "SOCKLKB"})
        QVERIFY2(f.Row(word) && f.Row(word)->bReadOnly, word);
    QVERIFY(!f.Row("MID")->bReadOnly);

    // The list and the grid are placed side by side in a splitter, and the window is saved as
    // read.png under the temp directory.
    QWidget window;
    auto *lay = new QHBoxLayout(&window);
    auto *split = new QSplitter(&window);
    lay->addWidget(split);
    f.list.setParent(split);
    f.grid.setParent(split);
    split->addWidget(&f.list);
    split->addWidget(&f.grid);
    split->setSizes({430, 620});
    window.resize(1280, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString dir = QDir::temp().filePath("mirdo-shots");
    QDir().mkpath(dir);
    QVERIFY(window.grab().save(dir + "/read.png"));
    // Both widgets are detached before the window is destroyed; it is declared after f and goes
    // first, and it would otherwise delete members that f deletes again.
    f.list.setParent(nullptr);
    f.grid.setParent(nullptr);
}

// Every way a value can fail to reach the shown module leaves the module's
// value in the cell, marked with the reason, until the next read.
void TestGuiWorkflows::valueNotWrittenShowsTheModulesValue_data()
{
    QTest::addColumn<QString>("how");
    // Each row names how the write is stopped and gives a fragment of the reason.
    QTest::addColumn<QString>("reason"); // a fragment of the mark's reason
    QTest::newRow("nothing ticked") << "none" << GetResStr(u"resNoSelectedHint");
    QTest::newRow("refused value") << "comma" << "may not hold";
    QTest::newRow("control character") << "linebreak" << "may not hold";
    QTest::newRow("module refuses") << "fails" << GetResStr(u"resSetFail") + " (+ERR=-2)";
    QTest::newRow("no answer") << "silent" << GetResStr(u"resRequestTimedOut");
    QTest::newRow("dropped after an earlier failure") << "dropped" << "dropped";
    QTest::newRow("shown module not ticked") << "other" << "not ticked";
}

void TestGuiWorkflows::valueNotWrittenShowsTheModulesValue()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);
    TFlow f(2);
    TDevice *a = f.devs[0], *b = f.devs[1];
    f.flows.DevParamsQuery(a);
    f.Tick();
    // "other" ticks B only; every case except "none" ticks A.
    if (how == "other")
        f.list.SetItemChecked(f.list.LvItemByDev(b), true);
    else if (how != "none")
        f.list.SetItemChecked(f.list.LvItemByDev(a), true);
    if (how == "fails")
        f.modules.Of(a).Failing << "MID";
    if (how == "silent")
        f.modules.Of(a).bSilent = true;
    // A failed WANN write goes ahead of the MID edit, and the reason expected for MID is
    // "dropped".
    if (how == "dropped") {
        f.modules.Of(a).Failing << "WANN";
        f.grid.CommitCellEdit(f.Row("WANN")->Cell(1), "10.0.0.99");
    }
    const QString typed = how == "comma" ? "re,named" : how == "linebreak" ? "re\nnamed" : "renamed";
    TGridCell *name = f.Row("MID")->Cell(0);
    // The value is set on column 1 of the model, as an editor would set it.
    f.grid.GridModel()->setData(f.grid.CellIndex(name, 1), typed);
    for (int i = 0; i < 4; ++i)
        f.Tick();
    QCOMPARE(name->ValueText(), QStringLiteral("mod-1"));
    QCOMPARE(name->Mark, cmNotWritten);
    QVERIFY2(name->sMarkReason.contains(reason), qPrintable(name->sMarkReason));
    const QModelIndex value = f.grid.CellIndex(name, 1);
    QVERIFY2(value.data(Qt::ToolTipRole).toString().contains(reason), qPrintable(value.data(Qt::ToolTipRole).toString()));
    QVERIFY(value.data(Qt::BackgroundRole).isValid());
    // The module still holds its own value.
    QCOMPARE(f.modules.Of(a).Values["MID"], QStringLiteral("mod-1"));
    QVERIFY(a->Queue.IsEmpty());

    // The next read ends the mark.
    f.modules.Of(a).bSilent = false;
    f.modules.Of(a).Failing.clear();
    // Reading Basic again with the module answering clears the mark.
    f.flows.CatgRowParamsQuery(f.grid.GridRowByName("cxGrid_Catg_Basic"));
    f.Tick();
    QCOMPARE(name->Mark, cmNone);
    QCOMPARE(name->ValueText(), QStringLiteral("mod-1"));
}

// A value the module took stays, waits visibly until then, and its log line
// comes before the result line.
void TestGuiWorkflows::writtenValueStaysAndIsLoggedFirst()
{
    TFlow f;
    TDevice *a = f.devs[0];
    f.list.SetItemChecked(f.list.LvItemByDev(a), true);
    f.flows.DevParamsQuery(a);
    f.Tick();
    TGridCell *name = f.Row("MID")->Cell(0);
    f.grid.GridModel()->setData(f.grid.CellIndex(name, 1), "renamed");
    // Before the pass, the cell shows the new value and is marked pending.
    QCOMPARE(name->Mark, cmPending);
    QCOMPARE(name->ValueText(), QStringLiteral("renamed"));
    f.Tick();
    QCOMPARE(name->Mark, cmNone);
    QCOMPARE(name->ValueText(), QStringLiteral("renamed"));
    QCOMPARE(f.modules.Of(a).Values["MID"], QStringLiteral("renamed"));
    // The written value becomes the parameter's queried value, so a later failure falls back to
    // "renamed", not to "mod-1".
    QCOMPARE(name->Param->sParamQueried, QStringLiteral("renamed"));
    const QStringList log = f.Log();
    const qsizetype sent = log.indexOf("Module name[MID]:mod-1 -> renamed");
    const qsizetype result = log.indexOf(Line("resSetSuccess", a, "MID"));
    // The edit line must come before the set result in the log.
    QVERIFY2(sent >= 0 && result > sent, qPrintable(log.join('|')));
    // A later failure goes back to what the module took, not to the first read.
    f.modules.Of(a).Failing << "MID";
    f.grid.GridModel()->setData(f.grid.CellIndex(name, 1), "again");
    f.Tick();
    QCOMPARE(name->ValueText(), QStringLiteral("renamed"));
    QVERIFY(f.Log().contains("Module name[MID]:renamed -> again"));
}

// Two ticked modules, the shown one among them: the cell follows the shown
// module's own result, whatever the other's.
void TestGuiWorkflows::shownModulesOwnResultDecides_data()
{
    // Each row says whether the shown module A fails, whether B fails, and the value A's cell must
    // show.
    QTest::addColumn<bool>("shownFails");
    QTest::addColumn<bool>("otherFails");
    QTest::addColumn<QString>("shown");
    QTest::newRow("both take it") << false << false << "renamed";
    QTest::newRow("the other refuses") << false << true << "renamed";
    QTest::newRow("the shown one refuses") << true << false << "mod-1";
}

void TestGuiWorkflows::shownModulesOwnResultDecides()
{
    QFETCH(bool, shownFails);
    QFETCH(bool, otherFails);
    QFETCH(QString, shown);
    TFlow f(2);
    TDevice *a = f.devs[0], *b = f.devs[1];
    f.list.SetItemChecked(f.list.LvItemByDev(a), true);
    f.list.SetItemChecked(f.list.LvItemByDev(b), true);
    f.flows.DevParamsQuery(a);
    f.Tick();
    if (shownFails)
        f.modules.Of(a).Failing << "MID";
    if (otherFails)
        f.modules.Of(b).Failing << "MID";
    TGridCell *name = f.Row("MID")->Cell(0);
    f.grid.CommitCellEdit(name, "renamed");
    f.Tick();
    QCOMPARE(name->ValueText(), shown);
    QCOMPARE(name->Mark, shownFails ? cmNotWritten : cmNone);
    // B's failure shows only on B's list item.
    QCOMPARE(f.ImageOf(b), otherFails ? TDevList::kImgSetFailed : TDevList::kImgSelected);
}

// The read follows the answered row until the user moves the view; later
// replies do not pull it back.
void TestGuiWorkflows::userScrollEndsFollowingTheRead_data()
{
    QTest::addColumn<QString>("action");
    // Each row names one way the user takes the view.
    QTest::newRow("scroll bar") << "bar";
    QTest::newRow("mouse wheel") << "wheel";
    QTest::newRow("click") << "click";
}

void TestGuiWorkflows::userScrollEndsFollowingTheRead()
{
    QFETCH(QString, action);
    TFlow f;
    // Thirty extra commands are added to Net, numbered after its existing ones, so the rows
    // overflow a 500×300 view.
    for (int i = 1; i <= 30; ++i) {
        const QString word = QStringLiteral("EXTRA%1").arg(i);
        f.cat.Cmd(word, "Net", 10 + i);
        f.cat.Param(word, 1, "v", "TcxTextEditProperties", {}, "0", "Value " + QString::number(i));
        f.modules.Of(f.devs[0]).Values[word] = QString::number(i);
    }
    TDevice *a = f.devs[0];
    f.grid.resize(500, 300);
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    QScrollBar *bar = f.grid.verticalScrollBar();

    // Undisturbed, the view ends at the last answer.
    f.flows.DevParamsQuery(a);
    f.Tick();
    QVERIFY(a->Queue.IsEmpty());
    QVERIFY(bar->value() > 0);
    // With nobody touching the view, the current row ends on EXTRA30, the last answer.
    QCOMPARE(f.grid.currentIndex(), f.grid.GridModel()->IndexOf(f.Row("EXTRA30")));

    // After the fifth answer the user takes the view: back to the top with
    // the scroll bar, a turn of the wheel, or a click on the header row.
    f.grid.scrollToTop();
    QCOMPARE(bar->value(), 0);
    int answers = 0;
    int userValue = -1;
    // The module's responder is wrapped: it answers first, and on the fifth answer the user action
    // runs and the scroll bar value is recorded.
    auto module = f.trx.Responder;
    f.trx.Responder = [&](TRecordingTrx &t, TDevice *d, const QString &text) {
        module(t, d, text);
        if (++answers != 5)
            return;
        if (action == "bar") {
            bar->triggerAction(QAbstractSlider::SliderToMinimum);
        } else if (action == "wheel") {
            const QPointF at(50, 50);
            // An angle delta of 120 on the y axis is one notch of the wheel, upward.
            QWheelEvent wheel(at, f.grid.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(f.grid.viewport(), &wheel);
        } else {
            // A click five pixels below the top of the viewport.
            QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, QPoint(50, 5));
        }
        userValue = bar->value();
    };
    // Reading Net queues WANN and the 30 extras, 31 answers in all, which is more than the 20
    // checked below.
    f.flows.CatgRowParamsQuery(f.grid.GridRowByName("cxGrid_Catg_Net"));
    f.Tick();
    QVERIFY(a->Queue.IsEmpty());
    QVERIFY(answers > 20);
    QVERIFY(userValue >= 0);
    // Later answers left the scroll bar where the user put it.
    QCOMPARE(bar->value(), userValue);
    QVERIFY(!f.grid.IsFollowingRead());
    // A new read is followed again.
    f.flows.CatgRowParamsQuery(f.grid.GridRowByName("cxGrid_Catg_Net"));
    // Starting a new read turns following back on.
    QVERIFY(f.grid.IsFollowingRead());
}

// "[Set all parameters]" with the shipped catalog against a module that
// refuses writes of its status values: everything else is written, nothing
// read-only is sent, and the module keeps its mark.
void TestGuiWorkflows::setAllWithShippedCatalogSkipsReadOnly()
{
    const QString shipped = testsupport::BinDir() + "/data.db";
    TDmDatabase db(shipped, omReadOnly);
    TFlow f(2);
    f.flows.SetCatalog(&db);
    TDevice *a = f.devs[0];
    TOrders defaults;
    db.DefQueryOrders(defaults);
    TSimModule &m = f.modules.Of(a);
    for (int i = 0; i < defaults.Count(); ++i) {
        auto *q = static_cast<TQueryOrder *>(defaults.GetItem(i));
        m.Values[q->sCmdWord()] = q->Params.sParamsDef();
    }
    m.Values["VER"] = "V2.4.1";
    m.Values["MAC"] = a->DsMac;
    // The module refuses writes to these words; set-all must not send them.
    m.ReadOnly = {"VER", "MAC", "SOCKLKA", "SOCKLKB"};
    f.flows.DevParamsQuery(a);
    f.Tick();
    f.trx.Sent.clear();
    f.flows.btnSetClick();
    // Up to five passes are given, stopping once the queue is empty.
    for (int i = 0; i < 5 && !a->Queue.IsEmpty(); ++i)
        f.Tick();
    QVERIFY(a->Queue.IsEmpty());
    const QStringList sent = f.trx.SentTo(a);
    QVERIFY(sent.size() > 20);
    for (const QString &t : sent)
        for (const QString &word : m.ReadOnly)
            QVERIFY2(!t.startsWith("AT+" + word + "="), qPrintable(t));
    QVERIFY(sent.contains("AT+MODTCP=" + m.Values["MODTCP"] + "\r\n")); // the last command got there too
    // No set failure is logged, since no refused word was sent.
    QVERIFY2(f.Log().filter(GetResStr(u"resSetFail")).isEmpty(), qPrintable(f.Log().join('|')));
    // Set-all does not tick the shown device.
    QCOMPARE(f.ImageOf(a), TDevList::kImgNotSelected);
}

QTEST_MAIN(TestGuiWorkflows)
#include "test_gui_workflows.moc"
