// The device list: rows and columns, the background reachability test and
// its result (and a host that cannot ping at all), selection by clicks, keys
// and buttons, the marks beside the check box, the count, sorting, the popup
// menu, find, and clearing the list, with the ping replaced by the tests.
#include "app/uDevList.h"
#include "app/uMain.h"
#include "app/uParamGrid.h"
#include "app/uWorkflows.h"
#include "catalog/uDmDatabase.h"
#include "recordingtrx.h"
#include "testcatalog.h"

#include "i18n/uLanguageRes.h"
#include "support/uRichEditCtrl.h"

#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QtTest>

#include <map>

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
    TDevice *Add(int n, const QString &mac = QString(), const QString &name = QString(),
                 const QString &ver = QStringLiteral("1.0"))
    {
        TrBinding b;
        b.sLocalIp = "127.0.0.1";
        b.sPeerIp = QStringLiteral("127.0.0.%1").arg(n);
        b.wPeerPort = 48899;
        TDevice *d = trx.GetDevices().AddEx(b.sPeerIp,
                                            mac.isEmpty() ? QStringLiteral("0000000000%1").arg(n, 2, 10, QChar('0')) : mac,
                                            name.isEmpty() ? QStringLiteral("dev%1").arg(n) : name, ver, b);
        list.LvDevsAdd(d);
        return d;
    }
    void Settle()
    {
        list.WaitForPings();
        QCoreApplication::processEvents();
    }
    QTreeView *View() const { return list.findChild<QTreeView *>("cxListViewDevs"); }
    QLineEdit *FindBox() const { return list.findChild<QLineEdit *>("cxTextEditPos"); }
    QLabel *CountLabel() const { return list.findChild<QLabel *>("cxLabelDevsCount"); }
    template <class T> T *Widget(const char *name) const { return list.findChild<T *>(QString::fromLatin1(name)); }
    QAction *Action(const char *name) const
    {
        return list.findChild<QMenu *>("dxBarPopupMenuLv")->findChild<QAction *>(QString::fromLatin1(name));
    }
    void Show()
    {
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
    }
    QRect CellRect(TDevice *d, int column) const { return View()->visualRect(list.ViewIndexOf(d, column)); }
    // A click on the row in a column (by the cell's centre).
    void Click(TDevice *d, int column)
    {
        QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, CellRect(d, column).center());
    }
    void Key(int key)
    {
        View()->setFocus();
        QTest::keyClick(View(), Qt::Key(key));
    }
    QVariant Data(TDevice *d, int column, int role) const { return View()->model()->data(list.ViewIndexOf(d, column), role); }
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
    // The devices in the order the view shows them (filtered ones left out).
    QList<TDevice *> Shown() const
    {
        std::map<int, TDevice *> byRow;
        for (int i = 0; i < trx.Devices().Count(); ++i) {
            TDevice *d = trx.Devices().GetItem(i);
            if (const QModelIndex idx = list.ViewIndexOf(d); idx.isValid())
                byRow[idx.row()] = d;
        }
        QList<TDevice *> out;
        for (const auto &[row, d] : byRow)
            out << d;
        return out;
    }
    void ClickHeader(int column)
    {
        QHeaderView *h = View()->header();
        const int x = h->sectionViewportPosition(column) + h->sectionSize(column) / 2;
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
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
    void pingUnavailableKeepsDevicesUsable();
    void autoSingle();
    void selColumnTogglesOtherColumnsRead();
    void checkRoleIsTheDevicesSelection();
    void keyboard();
    void readMakesItsRowCurrent();
    void bothMarksAtOnce();
    void count();
    void sorting_data();
    void sorting();
    void selectAllAndInvert();
    void findAndFindNext();
    void popupMenu();
    void clearListThenSetAllSendsNothing();
    void columnsFitTheDefaultWindow();
    void screenshot();
};

void TestGuiDevList::itemsAndColumns()
{
    TListFixture f;
    TDevice *d = f.Add(7, "0A1B2C3D4E5F", "gateway", "V2.10.3");
    f.Settle();
    f.Show();
    QTreeView *lv = f.View();
    QCOMPARE(lv->model()->rowCount(), 1);
    QCOMPARE(f.Data(d, TDevList::colSel, Qt::DisplayRole), QVariant());
    QCOMPARE(f.Data(d, TDevList::colIp, Qt::DisplayRole).toString(), QStringLiteral("127.0.0.7"));
    QCOMPARE(f.Data(d, TDevList::colName, Qt::DisplayRole).toString(), QStringLiteral("gateway"));
    QCOMPARE(f.Data(d, TDevList::colMac, Qt::DisplayRole).toString(), QStringLiteral("0A1B2C3D4E5F"));
    QCOMPARE(f.Data(d, TDevList::colVer, Qt::DisplayRole).toString(), QStringLiteral("V2.10.3"));
    QCOMPARE(f.list.ItemImage(d), TDevList::kImgNotSelected);
    QVERIFY(!f.list.IsItemChecked(d));
    QVERIFY(f.list.PingReply(d));
    QVERIFY(lv->isColumnHidden(TDevList::colOp));
    QCOMPARE(lv->model()->headerData(TDevList::colSel, Qt::Horizontal).toString(), GetResStr(u"resCptLvDevSel"));
    QCOMPARE(lv->model()->headerData(TDevList::colVer, Qt::Horizontal).toString(), GetResStr(u"resCptLvDevVer"));
    // The columns take the width of what they hold.
    const QHeaderView *h = lv->header();
    const QFontMetrics fm = lv->fontMetrics();
    QVERIFY(h->sectionSize(TDevList::colMac) > fm.horizontalAdvance(d->DsMac));
    QVERIFY(h->sectionSize(TDevList::colVer) > fm.horizontalAdvance(d->DsVer));
    QVERIFY(h->sectionSize(TDevList::colIp) > fm.horizontalAdvance(d->DsIp));
    // The row is found by MAC and IP together.
    TDevice other;
    other.DsMac = d->DsMac;
    other.DsIp = "127.0.0.8";
    QVERIFY(!f.list.LvItemByDev(&other));
    other.DsIp = d->DsIp;
    QCOMPARE(f.list.LvItemByDev(&other), d);
}

void TestGuiDevList::columnAtX_data()
{
    QTest::addColumn<int>("x"); // -1, -2, -3: the edges measured at run time
    QTest::addColumn<int>("column");
    QTest::newRow("negative") << -100 << 0;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("end of Sel") << -1 << 0;
    QTest::newRow("start of IP") << -2 << 1;
    QTest::newRow("start of Name") << -3 << 2;
    QTest::newRow("far right") << 100000 << 5;
}

void TestGuiDevList::columnAtX()
{
    QFETCH(int, x);
    QFETCH(int, column);
    TListFixture f;
    f.Add(1);
    f.Show();
    const QHeaderView *h = f.View()->header();
    const int selEnd = h->sectionSize(TDevList::colSel);
    const int ipEnd = selEnd + h->sectionSize(TDevList::colIp);
    if (x == -1)
        x = selEnd - 1;
    else if (x == -2)
        x = selEnd;
    else if (x == -3)
        x = ipEnd;
    QCOMPARE(f.list.LvColumnAtX(x), column);
}

// No answer to the ping: a warning naming the device, the red cross, and the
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
    QCOMPARE(f.list.ItemImage(bad), TDevList::kImgUnreachable);
    QCOMPARE(f.Data(bad, TDevList::colSel, TDevListModel::kMarkRole).toInt(), int(TDevListModel::mkUnreachable));
    QVERIFY(!f.Data(bad, TDevList::colSel, Qt::DecorationRole).value<QPixmap>().isNull());
    QCOMPARE(f.list.ItemImage(ok), TDevList::kImgNotSelected);
    QCOMPARE(f.Data(ok, TDevList::colSel, Qt::DecorationRole), QVariant());

    f.list.SetItemChecked(bad, true);
    QVERIFY(!bad->DbChecked);
    QCOMPARE(f.list.ItemImage(bad), TDevList::kImgUnreachable);
    f.list.LvCheckAll(1);
    QCOMPARE(f.Checked(), QList<TDevice *>{ok});
    f.Click(bad, TDevList::colIp);
    f.Click(bad, TDevList::colSel);
    QVERIFY(f.reads.isEmpty());
    QCOMPARE(f.Checked(), QList<TDevice *>{ok});

    QVERIFY(!f.list.PopupAt(f.CellRect(bad, TDevList::colIp).center()));
    QVERIFY(f.list.PopupAt(f.CellRect(ok, TDevList::colIp).center()));
    QVERIFY(!f.list.PopupAt(QPoint(5, 390))); // below the rows
    QVERIFY(!f.list.DevPingCheck(bad, false));
    // Asking again pings again.
    f.unreachable.clear();
    QVERIFY(f.list.DevPingCheck(bad, true));
    // The new answer is kept: the device can now be selected and operated.
    QVERIFY(f.list.PingReply(bad));
    QVERIFY(f.list.DevPingCheck(bad, false));
    f.list.SetItemChecked(bad, true);
    QVERIFY(bad->DbChecked);
    QCOMPARE(f.Data(bad, TDevList::colSel, Qt::DecorationRole), QVariant());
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

    // Removed from the registry while the row stays: dropped too, and the
    // row no longer reads the device.
    TDevice *d2 = f.Add(2);
    QVERIFY(started.tryAcquire(1, 5000));
    f.trx.GetDevices().Delete(f.trx.GetDevices().IndexOf(d2));
    release.release();
    f.Settle();
    QVERIFY(f.Log().isEmpty());
    QTreeView *lv = f.View();
    QCOMPARE(lv->model()->rowCount(), 1);
    QCOMPARE(lv->model()->data(lv->model()->index(0, TDevList::colIp)).toString(), QStringLiteral("127.0.0.2"));
    QCOMPARE(lv->model()->data(lv->model()->index(0, TDevList::colSel), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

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
    f.list.SetItemChecked(d, true); // chosen before the answer came
    QVERIFY(d->DbChecked);
    const int changes = f.selectionChanges;
    release.release();
    f.Settle();
    QVERIFY(!d->DbChecked);
    QVERIFY(!f.list.IsItemChecked(d));
    QCOMPARE(f.Data(d, TDevList::colSel, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(f.list.ItemImage(d), TDevList::kImgUnreachable);
    QCOMPARE(f.selectionChanges, changes + 1);
    QVERIFY(f.grid.GridRowByName("cxGrid_Devs_SelectedCount")->sCaption.contains(" : 0 "));
}

// A host where no way of pinging is allowed knows nothing about the modules:
// they stay usable, and the log says so once, not once per module.
void TestGuiDevList::pingUnavailableKeepsDevicesUsable()
{
    TListFixture f;
    std::atomic<int> probes{0};
    f.list.SetPingProbe([&](const QString &ip) {
        ++probes;
        return ip == QLatin1String("127.0.0.3") ? prNoReply : prUnavailable;
    });
    TDevice *a = f.Add(1);
    TDevice *b = f.Add(2);
    TDevice *silent = f.Add(3);
    f.Settle();
    f.Show();
    QCOMPARE(probes.load(), 3);
    const QString unavailable = GetResStr(u"resPingUnavailable");
    QCOMPARE(f.Log().filter(unavailable).size(), 1);
    // A module that was reached and did not answer is still told apart.
    QCOMPARE(f.Log().filter(GetResStr(u"resDevDiffNetwork")), QStringList{Warning(silent)});
    QVERIFY(f.list.PingReply(a));
    QVERIFY(f.list.PingReply(b));
    QCOMPARE(f.list.ItemImage(a), TDevList::kImgNotSelected);
    QCOMPARE(f.Data(a, TDevList::colSel, Qt::DecorationRole), QVariant());

    f.list.LvCheckAll(1);
    QCOMPARE(f.Checked(), (QList<TDevice *>{a, b}));
    f.Click(b, TDevList::colIp);
    QCOMPARE(f.reads, QList<TDevice *>{b});
    QVERIFY(f.list.PopupAt(f.CellRect(a, TDevList::colIp).center()));
    // Pinging again on demand: still usable, still said only once.
    QVERIFY(f.list.DevPingCheck(a, true));
    QCOMPARE(f.Log().filter(unavailable).size(), 1);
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
    f.Widget<QCheckBox>("cxCheckBoxAutoSingle")->setChecked(true);
    const int changes = f.selectionChanges;
    f.Click(devs[2], TDevList::colIp);
    QCOMPARE(f.Checked(), QList<TDevice *>{devs[2]});
    QCOMPARE(f.reads, QList<TDevice *>{devs[2]});
    // Four rows changed in one step: the grid and the window hear once.
    QCOMPARE(f.selectionChanges, changes + 1);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(f.list.ItemImage(devs[i]), i == 2 ? TDevList::kImgSelected : TDevList::kImgNotSelected);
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
    QTest::mouseClick(f.View()->viewport(), Qt::RightButton, {}, f.CellRect(a, TDevList::colIp).center());
    QCOMPARE(f.reads.size(), 2);
    QVERIFY(f.Checked().isEmpty());
}

// The check box is the device's DbChecked: set through the view's model it
// selects the device; changed on the device, the view shows it.
void TestGuiDevList::checkRoleIsTheDevicesSelection()
{
    TListFixture f;
    TDevice *a = f.Add(1);
    TDevice *b = f.Add(2);
    f.Settle();
    QAbstractItemModel *m = f.View()->model();
    QVERIFY(m->setData(f.list.ViewIndexOf(a, TDevList::colSel), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(a->DbChecked);
    QCOMPARE(f.selectionChanges, 1);
    QVERIFY(f.grid.GridRowByName("cxGrid_Devs_SelectedCount")->sCaption.contains("[ 000000000001 ]"));
    QCOMPARE(f.Data(a, TDevList::colSel, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // Setting the same state again changes nothing and tells nobody.
    QVERIFY(m->setData(f.list.ViewIndexOf(a, TDevList::colSel), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(f.selectionChanges, 1);
    b->DbChecked = true;
    QCOMPARE(f.Data(b, TDevList::colSel, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(f.list.IsItemChecked(b));
    // Other roles are not a way to change the selection.
    QVERIFY(!m->setData(f.list.ViewIndexOf(a, TDevList::colSel), Qt::Unchecked, Qt::EditRole));
    QVERIFY(a->DbChecked);
}

void TestGuiDevList::keyboard()
{
    TListFixture f;
    f.unreachable << "127.0.0.4";
    TDevice *a = f.Add(1);
    TDevice *b = f.Add(2);
    TDevice *c = f.Add(3);
    TDevice *bad = f.Add(4);
    f.Settle();
    f.Show();
    f.Click(a, TDevList::colIp);
    QCOMPARE(f.reads, QList<TDevice *>{a});
    // Arrows move the current row and read nothing.
    f.Key(Qt::Key_Down);
    QCOMPARE(f.list.CurrentDev(), b);
    f.Key(Qt::Key_Down);
    QCOMPARE(f.list.CurrentDev(), c);
    f.Key(Qt::Key_Up);
    QCOMPARE(f.list.CurrentDev(), b);
    QCOMPARE(f.reads.size(), 1);
    // Space ticks and unticks the current row.
    f.Key(Qt::Key_Space);
    QCOMPARE(f.Checked(), QList<TDevice *>{b});
    QCOMPARE(f.Data(b, TDevList::colSel, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    f.Key(Qt::Key_Space);
    QVERIFY(f.Checked().isEmpty());
    f.Key(Qt::Key_Space);
    // Enter reads the current row, as a click does; the selection stays.
    f.Key(Qt::Key_Return);
    QCOMPARE(f.reads, (QList<TDevice *>{a, b}));
    QCOMPARE(f.Checked(), QList<TDevice *>{b});
    f.Key(Qt::Key_Down);
    f.Key(Qt::Key_Enter);
    QCOMPARE(f.reads.last(), c);
    // With auto single, Enter leaves only the read module ticked.
    f.Widget<QCheckBox>("cxCheckBoxAutoSingle")->setChecked(true);
    f.Key(Qt::Key_Up);
    f.Key(Qt::Key_Return);
    QCOMPARE(f.reads.last(), b);
    QCOMPARE(f.Checked(), QList<TDevice *>{b});
    // The unreachable module: neither key does anything but warn.
    f.Key(Qt::Key_End);
    QCOMPARE(f.list.CurrentDev(), bad);
    const int reads = f.reads.size();
    f.Key(Qt::Key_Space);
    f.Key(Qt::Key_Return);
    QCOMPARE(f.reads.size(), reads);
    QCOMPARE(f.Checked(), QList<TDevice *>{b});
}

// The highlighted row and the module the grid shows agree: whatever starts a
// read makes its row current and bold.
void TestGuiDevList::readMakesItsRowCurrent()
{
    TListFixture f;
    TDevice *a = f.Add(1);
    TDevice *b = f.Add(2);
    f.Settle();
    f.Show();
    f.Click(a, TDevList::colIp);
    QCOMPARE(f.list.CurrentDev(), a);
    QVERIFY(f.Data(a, TDevList::colIp, Qt::FontRole).value<QFont>().bold());
    QVERIFY(f.list.PopupAt(f.CellRect(b, TDevList::colIp).center()));
    f.Action("dxBarLargeButtonLvQuery")->trigger();
    QCOMPARE(f.reads.last(), b);
    QCOMPARE(f.list.CurrentDev(), b);
    QVERIFY(f.Data(b, TDevList::colMac, Qt::FontRole).value<QFont>().bold());
    QVERIFY(!f.Data(a, TDevList::colIp, Qt::FontRole).value<QFont>().bold());
    // A read started elsewhere (the window) says so.
    f.list.ShowDev(a);
    QCOMPARE(f.list.CurrentDev(), a);
    QVERIFY(f.Data(a, TDevList::colIp, Qt::FontRole).value<QFont>().bold());
}

// A failed write no longer hides the selection: the check box and the red
// "!" show together; a later successful write clears the "!" only.
void TestGuiDevList::bothMarksAtOnce()
{
    TListFixture f;
    TDevice *a = f.Add(1);
    TDevice *b = f.Add(2);
    f.Settle();
    f.list.SetItemChecked(a, true);
    f.list.SetDevImage(a, TDevList::kImgSetFailed);
    f.list.SetDevImage(b, TDevList::kImgSetFailed);
    QCOMPARE(f.Data(a, TDevList::colSel, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(f.Data(a, TDevList::colSel, TDevListModel::kMarkRole).toInt(), int(TDevListModel::mkSetFailed));
    QVERIFY(!f.Data(a, TDevList::colSel, Qt::DecorationRole).value<QPixmap>().isNull());
    QCOMPARE(f.Data(b, TDevList::colSel, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(f.list.ItemImage(a), TDevList::kImgSetFailed);
    // Ticking does not pretend the write went through.
    f.list.SetItemChecked(b, true);
    QCOMPARE(f.Data(b, TDevList::colSel, TDevListModel::kMarkRole).toInt(), int(TDevListModel::mkSetFailed));
    f.list.SetDevImage(a, TDevList::kImgSelected);
    QCOMPARE(f.Data(a, TDevList::colSel, TDevListModel::kMarkRole).toInt(), int(TDevListModel::mkNone));
    QCOMPARE(f.Data(a, TDevList::colSel, Qt::DecorationRole), QVariant());
    QCOMPARE(f.Data(a, TDevList::colSel, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(f.list.ItemImage(a), TDevList::kImgSelected);

    // Both drawn: the cell of a ticked, failed row differs from a ticked one
    // and from a failed, unticked one.
    f.list.SetDevImage(a, TDevList::kImgSetFailed);
    TDevice *c = f.Add(3);
    f.Settle();
    f.list.SetItemChecked(c, true);
    f.list.SetItemChecked(b, false);
    f.Show();
    const QImage shot = f.View()->viewport()->grab().toImage();
    auto cell = [&](TDevice *d) { return shot.copy(f.CellRect(d, TDevList::colSel)); };
    const QImage both = cell(a), tickOnly = cell(c), markOnly = cell(b);
    QVERIFY(both != tickOnly);
    QVERIFY(both != markOnly);
    // The mark's red is in the cell beside the box.
    auto hasRed = [](const QImage &img) {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor px = img.pixelColor(x, y);
                if (px.red() > 180 && px.green() < 90 && px.blue() < 90)
                    return true;
            }
        return false;
    };
    QVERIFY(hasRed(both));
    QVERIFY(!hasRed(tickOnly));
}

void TestGuiDevList::count()
{
    TListFixture f;
    auto text = [&](int total, int selected) { return GetResStr(u"resDevListCount").arg(total).arg(selected); };
    QCOMPARE(f.CountLabel()->text(), text(0, 0));
    TDevice *a = f.Add(1);
    f.Add(2, QString(), "gateway");
    TDevice *c = f.Add(3, QString(), "gateway-2");
    f.Settle();
    QCOMPARE(f.CountLabel()->text(), text(3, 0));
    f.list.SetItemChecked(a, true);
    f.list.SetItemChecked(c, true);
    QCOMPARE(f.CountLabel()->text(), text(3, 2));
    QCOMPARE(f.list.CountText(), f.CountLabel()->text());
    f.FindBox()->setText("GATEWAY");
    QCOMPARE(f.CountLabel()->text(), text(3, 2) + "   " + GetResStr(u"resDevListShown").arg(2));
    f.FindBox()->clear();
    QCOMPARE(f.CountLabel()->text(), text(3, 2));
    // An unreachable module loses its tick and the count follows.
    f.unreachable << "127.0.0.4";
    TDevice *d = f.Add(4);
    f.list.SetItemChecked(d, true);
    QCOMPARE(f.CountLabel()->text(), text(4, 3));
    f.Settle();
    QCOMPARE(f.CountLabel()->text(), text(4, 2));
    f.Widget<QPushButton>("cxButton4")->click();
    QCOMPARE(f.CountLabel()->text(), text(4, 1));
    f.Widget<QPushButton>("cxButtonClearLvDevs")->click();
    QCOMPARE(f.CountLabel()->text(), text(0, 0));
}

void TestGuiDevList::sorting_data()
{
    // Devices 1..4 are added as below; the expected orders list their numbers.
    QTest::addColumn<int>("column");
    QTest::addColumn<QList<int>>("ascending");
    QTest::newRow("Sel: unticked, then ticked; marked last") << int(TDevList::colSel) << QList<int>{2, 4, 1, 3};
    QTest::newRow("IP as a number") << int(TDevList::colIp) << QList<int>{2, 3, 4, 1};
    QTest::newRow("Name, any case") << int(TDevList::colName) << QList<int>{3, 4, 2, 1};
    QTest::newRow("MAC") << int(TDevList::colMac) << QList<int>{4, 3, 1, 2};
    QTest::newRow("Ver") << int(TDevList::colVer) << QList<int>{1, 4, 3, 2};
}

void TestGuiDevList::sorting()
{
    QFETCH(int, column);
    QFETCH(QList<int>, ascending);
    TListFixture f;
    QList<TDevice *> devs;
    devs << f.Add(10, "CC0000000001", "zeta", "1.0");
    devs << f.Add(2, "DD0000000002", "beta", "3.1");
    devs << f.Add(3, "BB0000000003", "Alpha", "2.5");
    devs << f.Add(9, "AA0000000004", "alpha2", "2.0");
    f.Settle();
    f.list.SetItemChecked(devs[0], true);
    f.list.SetItemChecked(devs[2], true);
    f.list.SetDevImage(devs[2], TDevList::kImgSetFailed);
    f.list.SetDevImage(devs[3], TDevList::kImgSetFailed);
    f.Show();
    const QList<TDevice *> found = f.Shown();
    QCOMPARE(found, devs);
    QList<TDevice *> want;
    for (int n : ascending)
        want << devs[n - 1];
    f.ClickHeader(column);
    QCOMPARE(f.Shown(), want);
    QCOMPARE(f.View()->header()->sortIndicatorSection(), column);
    f.ClickHeader(column);
    std::reverse(want.begin(), want.end());
    QCOMPARE(f.Shown(), want);
    // A third click goes back to the order the modules answered in.
    f.ClickHeader(column);
    QCOMPARE(f.Shown(), devs);
    // A module found while sorted takes its sorted place.
    f.ClickHeader(TDevList::colIp);
    TDevice *late = f.Add(1, "EE0000000005", "late", "0.1");
    f.Settle();
    QCOMPARE(f.Shown().first(), late);
}

void TestGuiDevList::selectAllAndInvert()
{
    TListFixture f;
    TDevice *a = f.Add(1);
    TDevice *b = f.Add(2);
    TDevice *c = f.Add(3, QString(), "gateway");
    f.Settle();
    f.list.SetItemChecked(b, true);
    f.selectionChanges = 0;
    f.Widget<QPushButton>("cxButton4")->click(); // invert
    QCOMPARE(f.Checked(), (QList<TDevice *>{a, c}));
    QCOMPARE(f.selectionChanges, 1);
    f.Widget<QPushButton>("cxButton8")->click(); // select all
    QCOMPARE(f.Checked(), (QList<TDevice *>{a, b, c}));
    QVERIFY(f.grid.GridRowByName("cxGrid_Devs_SelectedCount")->sCaption.contains(": 3  [ 000000000001 .. 000000000003 ]"));
    f.list.LvCheckAll(-1);
    QVERIFY(f.Checked().isEmpty());
    QCOMPARE(f.list.ItemImage(b), TDevList::kImgNotSelected);
    // Nothing to change: nobody is told.
    f.selectionChanges = 0;
    f.list.LvCheckAll(-1);
    QCOMPARE(f.selectionChanges, 0);
    // While the find box narrows the rows, the buttons act on what is shown.
    f.FindBox()->setText("gate");
    f.Widget<QPushButton>("cxButton8")->click();
    QCOMPARE(f.Checked(), QList<TDevice *>{c});
    f.FindBox()->clear();
    f.Widget<QPushButton>("cxButton4")->click();
    QCOMPARE(f.Checked(), (QList<TDevice *>{a, b}));
}

void TestGuiDevList::findAndFindNext()
{
    TListFixture f;
    TDevice *d1 = f.Add(1, "0A1B00000001");
    TDevice *d2 = f.Add(2, "FFFF00000002", "box-0a1b");
    TDevice *d3 = f.Add(3, "0a1b00000003");
    TDevice *d4 = f.Add(4, "123456789012", QString(), "V0A1B");
    TDevice *d5 = f.Add(5, "123456789013");
    f.Settle();
    f.Show();
    QLineEdit *box = f.FindBox();
    box->setText("0a1b");
    // Letter case ignored; address, name, MAC and version are searched; the
    // rows narrow to the matches and the first becomes current.
    QCOMPARE(f.Shown(), (QList<TDevice *>{d1, d2, d3, d4}));
    QCOMPARE(f.list.CurrentDev(), d1);
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(f.list.CurrentDev(), d2);
    f.Widget<QToolButton>("cxButtonFindNext")->click();
    QCOMPARE(f.list.CurrentDev(), d3);
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(f.list.CurrentDev(), d4);
    QTest::keyClick(box, Qt::Key_Return); // no more matches: no wrap, the row stays
    QCOMPARE(f.list.CurrentDev(), d4);
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(f.list.CurrentDev(), d3);
    // A new text starts again from the top; no match leaves no current row.
    box->setText("127.0.0.5");
    QCOMPARE(f.Shown(), QList<TDevice *>{d5});
    QCOMPARE(f.list.CurrentDev(), d5);
    box->setText("nothing like it");
    QVERIFY(f.Shown().isEmpty());
    QCOMPARE(f.list.CurrentDev(), nullptr);
    box->clear();
    QCOMPARE(f.Shown().size(), 5);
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

    QVERIFY(f.list.PopupAt(f.CellRect(a, TDevList::colName).center()));
    QCOMPARE(f.Action("dxBarPopupMenuLvTitle")->text(), a->DsMac);
    QCOMPARE(f.list.PopupDev(), a);
    f.Action("dxBarLargeButtonLvQuery")->trigger();
    QCOMPARE(f.reads, QList<TDevice *>{a});
    f.Action("dxBarLargeButtonLvWeb")->trigger();
    QCOMPARE(opened, QList<QUrl>{QUrl("http://127.0.0.1")});
    f.Action("dxBarLargeButtonLvFwUp")->trigger();
    QCOMPARE(upgrades, QList<TDevice *>{a});
    pfm->trigger();
    QCOMPARE(f.trx.SentTo(a), QStringList{"AT+Z\r\n"});
    f.list.SetFwUpVisible(false);
    QVERIFY(!f.Action("dxBarLargeButtonLvFwUp")->isVisible());

    // The menu's device left the registry: its entries do nothing.
    f.list.ClearList();
    f.Action("dxBarLargeButtonLvQuery")->trigger();
    f.Action("dxBarLargeButtonLvWeb")->trigger();
    f.Action("dxBarLargeButtonLvFwUp")->trigger();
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
    f.list.SetItemChecked(a, true);
    QList<bool> toolbar;
    f.grid.OnDevsRowUpdated = [&toolbar](bool any) { toolbar << any; };
    flows.DevParamsQuery(a);
    f.trx.tmrSendTimer(); // no responder: the read waits
    QVERIFY(!f.grid.Rows().empty());
    QCOMPARE(f.trx.GetCurrentDev(), a);

    f.Widget<QPushButton>("cxButtonClearLvDevs")->click();
    QVERIFY(f.grid.Rows().empty());
    QCOMPARE(f.View()->model()->rowCount(), 0);
    QCOMPARE(f.trx.GetDevices().Count(), 0);
    QCOMPARE(f.trx.GetCurrentDev(), nullptr);
    QCOMPARE(toolbar.last(), false);
    const int sent = f.trx.Sent.size();
    flows.btnSetClick();
    for (int i = 0; i < 5; ++i)
        f.trx.tmrSendTimer();
    QCOMPARE(f.trx.Sent.size(), sent);
}

// In the window at its default size, the MAC and the version are shown in
// full without scrolling, and the name keeps some room.
void TestGuiDevList::columnsFitTheDefaultWindow()
{
    QTemporaryDir dir;
    TDmDatabase db(dir.filePath("data.db"));
    db.InsOptItem(QStringLiteral("default_use_udp"), true, QString(), QStringLiteral("bool"));
    TMainEnv env;
    env.sSoftCfgFile = dir.filePath("SoftCfg.ini");
    env.FirewallQuery = [] { return QString(); };
    env.Ping = [](const QString &ip) { return ip != QLatin1String("192.168.100.202"); };
    TRecordingTrx *trx = nullptr;
    env.MakeTrx = [&trx](bool) -> std::unique_ptr<TTrx> {
        auto t = std::make_unique<TRecordingTrx>();
        trx = t.get();
        return t;
    };
    TfrmMain w(std::move(env));
    w.SetCatalog(&db);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The window's own default size (the offscreen screen is smaller and
    // would cut a maximised window down).
    w.setWindowState(Qt::WindowNoState);
    w.resize(1280, 800);
    QTRY_COMPARE(w.width(), 1280);
    QVERIFY(trx);
    auto *list = w.findChild<TDevList *>("lvDevs");
    QVERIFY(list && list->isVisible());
    const QStringList names{"serial-server-1", "can-gateway", "far-away", "workshop"};
    QList<TDevice *> devs;
    for (int i = 0; i < names.size(); ++i) {
        TrBinding b;
        b.sLocalIp = "192.168.100.1";
        b.sPeerIp = QStringLiteral("192.168.100.%1").arg(200 + i);
        b.wPeerPort = 48899;
        devs << trx->GetDevices().AddEx(b.sPeerIp, QStringLiteral("0A1B2C3D4E%1").arg(i, 2, 10, QChar('0')), names[i],
                                        QStringLiteral("V2.10.%1").arg(i), b);
        list->LvDevsAdd(devs.last());
    }
    list->WaitForPings();
    QCoreApplication::processEvents();
    list->SetItemChecked(devs[0], true);
    list->SetItemChecked(devs[3], true);
    list->SetDevImage(devs[3], TDevList::kImgSetFailed);
    list->ShowDev(devs[1]);

    auto *lv = list->findChild<QTreeView *>("cxListViewDevs");
    const QHeaderView *h = lv->header();
    const QFontMetrics fm = lv->fontMetrics();
    // The header sizes its sections on a zero timer: wait until it has.
    QTRY_VERIFY(h->sectionSize(TDevList::colMac) > fm.horizontalAdvance(QStringLiteral("0A1B2C3D4E00")));
    const int viewport = lv->viewport()->width();
    for (int c : {int(TDevList::colSel), int(TDevList::colIp), int(TDevList::colMac), int(TDevList::colVer)}) {
        QVERIFY2(h->sectionViewportPosition(c) + h->sectionSize(c) <= viewport,
                 qPrintable(QStringLiteral("column %1 ends at %2, beyond %3").arg(c).arg(h->sectionViewportPosition(c) + h->sectionSize(c)).arg(viewport)));
    }
    QVERIFY(h->sectionSize(TDevList::colMac) > fm.horizontalAdvance(QStringLiteral("0A1B2C3D4E00")));
    QVERIFY(h->sectionSize(TDevList::colVer) > fm.horizontalAdvance(QStringLiteral("V2.10.3")));
    QVERIFY(h->sectionSize(TDevList::colIp) > fm.horizontalAdvance(QStringLiteral("192.168.100.203")));
    QVERIFY(h->sectionSize(TDevList::colName) >= 60);
    QVERIFY(!lv->horizontalScrollBar()->isVisible());

    const QString shots = QDir::temp().filePath("mirdo-shots");
    QDir().mkpath(shots);
    QVERIFY(w.grab().save(shots + "/devlist-window.png"));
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
    f.list.SetItemChecked(a, true);
    f.list.SetItemChecked(d, true);
    f.list.SetDevImage(d, TDevList::kImgSetFailed);
    f.Show();
    const QString dir = QDir::temp().filePath("mirdo-shots");
    QDir().mkpath(dir);
    QVERIFY(f.list.grab().save(dir + "/devlist.png"));
    QVERIFY(f.list.PopupAt(f.CellRect(a, TDevList::colIp).center()));
    QMenu *menu = f.Widget<QMenu>("dxBarPopupMenuLv");
    menu->popup(f.list.mapToGlobal(QPoint(50, 80)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QVERIFY(menu->grab().save(dir + "/devlist-menu.png"));
    menu->close();
}

QTEST_MAIN(TestGuiDevList)
#include "test_gui_devlist.moc"
