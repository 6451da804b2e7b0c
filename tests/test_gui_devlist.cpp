// The device list: items and columns, the background reachability test and
// its result, selection by clicks and buttons, the popup menu, find, and
// clearing the list, with the ping replaced by the tests.
#include "app/uDevList.h"
#include "app/uParamGrid.h"
#include "app/uWorkflows.h"
#include "recordingtrx.h"
#include "testcatalog.h"

#include "i18n/uLanguageRes.h"
#include "support/uRichEditCtrl.h"

#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSemaphore>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

namespace {

struct TListFixture {
    TRecordingTrx trx;
    std::shared_ptr<TRecordingSink> sink = std::make_shared<TRecordingSink>();
    TRichEditCtrl log{sink, QString()};
    TParamGrid grid;
    TDevList list;
    QSet<QString> unreachable; // addresses the ping does not reach
    QList<TDevice *> reads;
    int selectionChanges = 0;

    TListFixture()
    {
        trx.SetQueueParams(3600 * 1000, 1);
        grid.SetSend(&trx);
        list.SetSend(&trx);
        list.SetGrid(&grid);
        list.SetMainLog(&log);
        list.SetPing([this](const QString &ip) { return !unreachable.contains(ip); });
        list.OnDevParamsQuery = [this](TDevice *d) { reads << d; };
        list.OnSelectionChanged = [this] { ++selectionChanges; };
        list.resize(460, 400);
    }
    // A device as the search would add it: not selected.
    TDevice *Add(int n, const QString &mac = QString(), const QString &name = QString())
    {
        TrBinding b;
        b.sLocalIp = "127.0.0.1";
        b.sPeerIp = QStringLiteral("127.0.0.%1").arg(n);
        b.wPeerPort = 48899;
        TDevice *d = trx.GetDevices().AddEx(b.sPeerIp,
                                            mac.isEmpty() ? QStringLiteral("0000000000%1").arg(n, 2, 10, QChar('0')) : mac,
                                            name.isEmpty() ? QStringLiteral("dev%1").arg(n) : name, "1.0", b);
        list.LvDevsAdd(d);
        return d;
    }
    void Settle()
    {
        list.WaitForPings();
        QCoreApplication::processEvents();
    }
    QTreeWidgetItem *Item(TDevice *d) const { return list.LvItemByDev(d); }
    void Show()
    {
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
    }
    // A click on the item in a column (by its centre).
    void Click(TDevice *d, int column)
    {
        QTreeWidget *lv = list.cxListViewDevs;
        const QRect r = lv->visualItemRect(Item(d));
        const int x = lv->header()->sectionViewportPosition(column) + lv->header()->sectionSize(column) / 2;
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, QPoint(x, r.center().y()));
    }
    QStringList Log() const
    {
        QStringList t;
        for (const TrLogLine &l : sink->Lines())
            t << l.sText;
        return t;
    }
    QList<TDevice *> Checked() const
    {
        QList<TDevice *> c;
        for (int i = 0; i < trx.Devices().Count(); ++i)
            if (trx.Devices().GetItem(i)->DbChecked)
                c << trx.Devices().GetItem(i);
        return c;
    }
    QTreeWidgetItem *Selected() const
    {
        const auto s = list.cxListViewDevs->selectedItems();
        return s.isEmpty() ? nullptr : s.first();
    }
};

QString Warning(TDevice *d)
{
    return QStringLiteral("%1:\r\n[%2,%3,%4]").arg(GetResStr(u"resDevDiffNetwork"), d->DsIp, d->DsName, d->DsMac);
}

} // namespace

class TestGuiDevList : public QObject {
    Q_OBJECT
private slots:
    void itemsAndColumns();
    void columnAtX_data();
    void columnAtX();
    void unreachableDevice();
    void pingResultAfterTheItemIsGoneIsDropped();
    void pingFailureUnselects();
    void autoSingle();
    void selColumnTogglesOtherColumnsRead();
    void selectAllAndInvert();
    void findAndFindNext();
    void popupMenu();
    void clearListThenSetAllSendsNothing();
    void screenshot();
};

void TestGuiDevList::itemsAndColumns()
{
    TListFixture f;
    TDevice *d = f.Add(7, "0A1B2C3D4E5F", "gateway");
    d->DsVer = "2.1";
    f.Settle();
    QTreeWidget *lv = f.list.cxListViewDevs;
    QCOMPARE(lv->topLevelItemCount(), 1);
    QTreeWidgetItem *it = lv->topLevelItem(0);
    QCOMPARE(it->text(TDevList::colSel), QString());
    QCOMPARE(it->text(TDevList::colIp), QStringLiteral("127.0.0.7"));
    QCOMPARE(it->text(TDevList::colName), QStringLiteral("gateway"));
    QCOMPARE(it->text(TDevList::colMac), QStringLiteral("0A1B2C3D4E5F"));
    QCOMPARE(it->text(TDevList::colVer), QStringLiteral("1.0"));
    QCOMPARE(f.list.DevOfItem(it), d);
    QCOMPARE(f.list.ItemImage(it), TDevList::kImgNotSelected);
    QVERIFY(!f.list.IsItemChecked(it));
    QVERIFY(f.list.PingReply(d));
    QCOMPARE(lv->header()->sectionSize(TDevList::colSel), 38);
    QVERIFY(lv->header()->sectionSize(TDevList::colIp) >= 100);
    QVERIFY(lv->header()->sectionSize(TDevList::colMac) >= 90);
    QVERIFY(lv->header()->sectionSize(TDevList::colMac) > lv->fontMetrics().horizontalAdvance(d->DsMac));
    QCOMPARE(lv->header()->sectionSize(TDevList::colVer), 60);
    QVERIFY(lv->isColumnHidden(TDevList::colOp));
    QCOMPARE(lv->headerItem()->text(TDevList::colSel), GetResStr(u"resCptLvDevSel"));
    // The item is found by MAC and IP together.
    TDevice other;
    other.DsMac = d->DsMac;
    other.DsIp = "127.0.0.8";
    QVERIFY(!f.list.LvItemByDev(&other));
    other.DsIp = d->DsIp;
    QCOMPARE(f.list.LvItemByDev(&other), it);
}

void TestGuiDevList::columnAtX_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("column");
    QTest::newRow("negative") << -5 << 0;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("37") << 37 << 0;
    QTest::newRow("38") << 38 << 1;
    QTest::newRow("end of IP") << -1 << 1;
    QTest::newRow("start of Name") << -2 << 2;
    QTest::newRow("far right") << 100000 << 5;
}

void TestGuiDevList::columnAtX()
{
    QFETCH(int, x);
    QFETCH(int, column);
    TListFixture f;
    const int ipEnd = 38 + f.list.cxListViewDevs->header()->sectionSize(TDevList::colIp);
    if (x == -1)
        x = ipEnd - 1;
    else if (x == -2)
        x = ipEnd;
    QCOMPARE(f.list.LvColumnAtX(x), column);
}

// No answer to the ping: a warning naming the device, image 4, and the
// device can be neither selected nor operated from its menu.
void TestGuiDevList::unreachableDevice()
{
    TListFixture f;
    f.unreachable << "127.0.0.2";
    TDevice *ok = f.Add(1);
    TDevice *bad = f.Add(2);
    f.Settle();
    f.Show();
    QVERIFY(f.list.PingReply(ok));
    QVERIFY(!f.list.PingReply(bad));
    QCOMPARE(f.Log().filter(GetResStr(u"resDevDiffNetwork")), QStringList{Warning(bad)});
    QVERIFY(Warning(bad).contains("[127.0.0.2,dev2,000000000002]"));
    QCOMPARE(f.list.ItemImage(f.Item(bad)), TDevList::kImgUnreachable);
    QCOMPARE(f.list.ItemImage(f.Item(ok)), TDevList::kImgNotSelected);

    f.list.SetItemChecked(f.Item(bad), true);
    QVERIFY(!bad->DbChecked);
    QCOMPARE(f.list.ItemImage(f.Item(bad)), TDevList::kImgUnreachable);
    f.list.LvCheckAll(1);
    QCOMPARE(f.Checked(), QList<TDevice *>{ok});
    f.Click(bad, TDevList::colIp);
    QVERIFY(f.reads.isEmpty());

    const QPoint inBad = f.list.cxListViewDevs->visualItemRect(f.Item(bad)).center();
    QVERIFY(!f.list.PopupAt(inBad));
    const QPoint inOk = f.list.cxListViewDevs->visualItemRect(f.Item(ok)).center();
    QVERIFY(f.list.PopupAt(inOk));
    QVERIFY(!f.list.PopupAt(QPoint(5, 390))); // below the items
    QVERIFY(!f.list.DevPingCheck(bad, false));
    // Asking again pings again.
    f.unreachable.clear();
    QVERIFY(f.list.DevPingCheck(bad, true));
    // The new answer is kept: the device can now be selected and operated.
    QVERIFY(f.list.PingReply(bad));
    QVERIFY(f.list.DevPingCheck(bad, false));
    f.list.SetItemChecked(f.Item(bad), true);
    QVERIFY(bad->DbChecked);
}

// A result that arrives after the list was cleared (or the device removed)
// belongs to nothing shown any more and is dropped.
void TestGuiDevList::pingResultAfterTheItemIsGoneIsDropped()
{
    TListFixture f;
    QSemaphore started, release;
    f.list.SetPing([&](const QString &) {
        started.release();
        release.acquire();
        return false;
    });
    f.Add(1);
    QVERIFY(started.tryAcquire(1, 5000));
    f.list.ClearList();
    release.release();
    f.Settle();
    QVERIFY(f.Log().isEmpty());
    QCOMPARE(f.trx.GetDevices().Count(), 0);

    // Removed from the registry while the item stays: dropped too.
    TDevice *d2 = f.Add(2);
    QVERIFY(started.tryAcquire(1, 5000));
    f.trx.GetDevices().Delete(f.trx.GetDevices().IndexOf(d2));
    release.release();
    f.Settle();
    QVERIFY(f.Log().isEmpty());

    // The list goes away while a ping runs: nothing is applied, nothing crashes.
    {
        TListFixture g;
        g.list.SetPing([&](const QString &) {
            started.release();
            release.acquire();
            return false;
        });
        g.Add(3);
        QVERIFY(started.tryAcquire(1, 5000));
        release.release();
    }
    QCoreApplication::processEvents();
}

void TestGuiDevList::pingFailureUnselects()
{
    TListFixture f;
    QSemaphore release;
    f.list.SetPing([&](const QString &) {
        release.acquire();
        return false;
    });
    TDevice *d = f.Add(1);
    f.list.SetItemChecked(f.Item(d), true); // chosen before the answer came
    QVERIFY(d->DbChecked);
    release.release();
    f.Settle();
    QVERIFY(!d->DbChecked);
    QVERIFY(!f.list.IsItemChecked(f.Item(d)));
    QCOMPARE(f.list.ItemImage(f.Item(d)), TDevList::kImgUnreachable);
    QVERIFY(f.grid.GridRowByName("cxGrid_Devs_SelectedCount")->sCaption.contains(" : 0 "));
}

void TestGuiDevList::autoSingle()
{
    TListFixture f;
    QList<TDevice *> devs;
    for (int i = 1; i <= 5; ++i)
        devs << f.Add(i);
    f.Settle();
    f.Show();
    f.list.LvCheckAll(1);
    QCOMPARE(f.Checked().size(), 5);
    f.list.cxCheckBoxAutoSingle->setChecked(true);
    f.Click(devs[2], TDevList::colIp);
    QCOMPARE(f.Checked(), QList<TDevice *>{devs[2]});
    QCOMPARE(f.reads, QList<TDevice *>{devs[2]});
    for (int i = 0; i < 5; ++i)
        QCOMPARE(f.list.ItemImage(f.Item(devs[i])), i == 2 ? TDevList::kImgSelected : TDevList::kImgNotSelected);
    // In the Sel column too: auto single wins.
    f.Click(devs[4], TDevList::colSel);
    QCOMPARE(f.Checked(), QList<TDevice *>{devs[4]});
    QCOMPARE(f.reads.size(), 2);
}

void TestGuiDevList::selColumnTogglesOtherColumnsRead()
{
    TListFixture f;
    TDevice *a = f.Add(1);
    TDevice *b = f.Add(2);
    f.Settle();
    f.Show();
    f.Click(a, TDevList::colSel);
    QCOMPARE(f.Checked(), QList<TDevice *>{a});
    QVERIFY(f.reads.isEmpty());
    QCOMPARE(f.selectionChanges, 1);
    QVERIFY(f.grid.GridRowByName("cxGrid_Devs_SelectedCount")->sCaption.contains("[ 000000000001 ]"));
    f.Click(a, TDevList::colSel);
    QVERIFY(f.Checked().isEmpty());
    f.Click(b, TDevList::colIp);
    QCOMPARE(f.reads, QList<TDevice *>{b});
    QVERIFY(f.Checked().isEmpty());
    f.Click(b, TDevList::colMac);
    QCOMPARE(f.reads.size(), 2);
    // Right button: no read, no toggle.
    QTreeWidget *lv = f.list.cxListViewDevs;
    QTest::mouseClick(lv->viewport(), Qt::RightButton, {}, lv->visualItemRect(f.Item(a)).center());
    QCOMPARE(f.reads.size(), 2);
    QVERIFY(f.Checked().isEmpty());
}

void TestGuiDevList::selectAllAndInvert()
{
    TListFixture f;
    TDevice *a = f.Add(1);
    TDevice *b = f.Add(2);
    TDevice *c = f.Add(3);
    f.Settle();
    f.list.SetItemChecked(f.Item(b), true);
    f.list.cxButton4->click(); // invert
    QCOMPARE(f.Checked(), (QList<TDevice *>{a, c}));
    f.list.cxButton8->click(); // select all
    QCOMPARE(f.Checked(), (QList<TDevice *>{a, b, c}));
    QVERIFY(f.grid.GridRowByName("cxGrid_Devs_SelectedCount")->sCaption.contains(": 3  [ 000000000001 .. 000000000003 ]"));
    f.list.LvCheckAll(-1);
    QVERIFY(f.Checked().isEmpty());
    QCOMPARE(f.list.ItemImage(f.Item(b)), TDevList::kImgNotSelected);
}

void TestGuiDevList::findAndFindNext()
{
    TListFixture f;
    TDevice *d1 = f.Add(1, "0A1B00000001");
    TDevice *d2 = f.Add(2, "FFFF00000002", "box-0a1b");
    TDevice *d3 = f.Add(3, "0a1b00000003");
    f.Add(4, "123456789012");
    f.Settle();
    f.Show();
    QLineEdit *box = f.list.cxTextEditPos;
    box->setText("0a1b");
    QCOMPARE(f.Selected(), f.Item(d1));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(f.Selected(), f.Item(d2)); // the name matches too
    f.list.cxButtonFindNext->click();
    QCOMPARE(f.Selected(), f.Item(d3));
    QTest::keyClick(box, Qt::Key_Return); // no more matches: no wrap, selection stays
    QCOMPARE(f.Selected(), f.Item(d3));
    // A new text starts again from the top; no match clears the selection.
    box->setText("127.0.0.2");
    QCOMPARE(f.Selected(), f.Item(d2));
    box->setText("nothing like it");
    QCOMPARE(f.Selected(), nullptr);
    // Finding reads nothing and selects no device.
    QVERIFY(f.reads.isEmpty());
    QVERIFY(f.Checked().isEmpty());

    QList<bool> debug;
    f.list.OnDebugSwitch = [&debug](bool on) { debug << on; };
    box->setText("debug=on");
    box->setText("debug=off");
    QCOMPARE(debug, (QList<bool>{true, false}));
}

void TestGuiDevList::popupMenu()
{
    TListFixture f;
    TDevice *a = f.Add(1);
    f.Settle();
    f.Show();
    QList<QUrl> opened;
    QList<TDevice *> upgrades;
    f.list.OpenUrl = [&opened](const QUrl &u) {
        opened << u;
        return true;
    };
    f.list.OnFwUpgrade = [&upgrades](TDevice *d) { upgrades << d; };
    QAction *pfm = f.list.AddPerformEntry("Restart", "AT+Z\r\n");

    QVERIFY(f.list.PopupAt(f.list.cxListViewDevs->visualItemRect(f.Item(a)).center()));
    QCOMPARE(f.list.FPopupTitle->text(), a->DsMac);
    QCOMPARE(f.list.PopupDev(), a);
    f.list.dxBarLargeButtonLvQuery->trigger();
    QCOMPARE(f.reads, QList<TDevice *>{a});
    f.list.dxBarLargeButtonLvWeb->trigger();
    QCOMPARE(opened, QList<QUrl>{QUrl("http://127.0.0.1")});
    f.list.dxBarLargeButtonLvFwUp->trigger();
    QCOMPARE(upgrades, QList<TDevice *>{a});
    pfm->trigger();
    QCOMPARE(f.trx.SentTo(a), QStringList{"AT+Z\r\n"});
    f.list.SetFwUpVisible(false);
    QVERIFY(!f.list.dxBarLargeButtonLvFwUp->isVisible());

    // The menu's device left the registry: its entries do nothing.
    f.list.ClearList();
    f.list.dxBarLargeButtonLvQuery->trigger();
    f.list.dxBarLargeButtonLvWeb->trigger();
    f.list.dxBarLargeButtonLvFwUp->trigger();
    pfm->trigger();
    QCOMPARE(f.reads.size(), 1);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(upgrades.size(), 1);
    QCOMPARE(f.trx.Sent.size(), 1);
}

void TestGuiDevList::clearListThenSetAllSendsNothing()
{
    TTestCatalog cat;
    cat.Catg("Net", "Dev", 1);
    cat.Cmd("MID", "Net", 1);
    cat.Param("MID", 1, "name", "TcxTextEditProperties", {}, "x");
    TListFixture f;
    TParamWorkflows flows(&f.grid, &f.log);
    flows.SetSend(&f.trx);
    flows.SetCatalog(&cat.Db());
    flows.SetDevList(&f.list);
    TDevice *a = f.Add(1);
    f.Settle();
    f.list.SetItemChecked(f.Item(a), true);
    QList<bool> toolbar;
    f.grid.OnDevsRowUpdated = [&toolbar](bool any) { toolbar << any; };
    flows.DevParamsQuery(a);
    f.trx.tmrSendTimer(); // no responder: the read waits
    QVERIFY(!f.grid.Rows().empty());
    QCOMPARE(f.trx.GetCurrentDev(), a);

    f.list.cxButtonClearLvDevs->click();
    QVERIFY(f.grid.Rows().empty());
    QCOMPARE(f.list.cxListViewDevs->topLevelItemCount(), 0);
    QCOMPARE(f.trx.GetDevices().Count(), 0);
    QCOMPARE(f.trx.GetCurrentDev(), nullptr);
    QCOMPARE(toolbar.last(), false);
    const int sent = f.trx.Sent.size();
    flows.btnSetClick();
    for (int i = 0; i < 5; ++i)
        f.trx.tmrSendTimer();
    QCOMPARE(f.trx.Sent.size(), sent);
}

void TestGuiDevList::screenshot()
{
    TListFixture f;
    f.unreachable << "127.0.0.3";
    TDevice *a = f.Add(1, "0A1B2C3D4E01", "serial-server-1");
    f.Add(2, "0A1B2C3D4E02", "can-gateway");
    f.Add(3, "0A1B2C3D4E03", "far-away");
    TDevice *d = f.Add(4, "0A1B2C3D4E04", "workshop");
    f.Settle();
    f.list.SetItemChecked(f.Item(a), true);
    f.list.SetItemChecked(f.Item(d), true);
    f.list.SetDevImage(d, TDevList::kImgSetFailed);
    f.Show();
    const QString dir = QDir::temp().filePath("mirdo-shots");
    QDir().mkpath(dir);
    QVERIFY(f.list.grab().save(dir + "/devlist.png"));
    QVERIFY(f.list.PopupAt(f.list.cxListViewDevs->visualItemRect(f.Item(a)).center()));
    f.list.dxBarPopupMenuLv->popup(f.list.mapToGlobal(QPoint(50, 80)));
    QVERIFY(QTest::qWaitForWindowExposed(f.list.dxBarPopupMenuLv));
    QVERIFY(f.list.dxBarPopupMenuLv->grab().save(dir + "/devlist-menu.png"));
    f.list.dxBarPopupMenuLv->close();
}

QTEST_MAIN(TestGuiDevList)
#include "test_gui_devlist.moc"
