// The device list's address mark: a module sharing its address with another
// and a module outside every local subnet get a mark and a tool tip on the
// IP column; a plain one gets neither; the row listed first is told when a
// second module turns up at its address.
#include "app/uDevListModel.h"
#include "comm/uDevice.h"

#include <QPixmap>
#include <QSignalSpy>
#include <QtTest>

class TestGuiAddrNote : public QObject {
    Q_OBJECT
private slots:
    void marksAndToolTips();
};

void TestGuiAddrNote::marksAndToolTips()
{
    TDevices devs;
    TrBinding b;
    b.sLocalIp = QStringLiteral("10.70.1.1");
    b.wLocalPort = 48899;
    b.sPeerIp = QStringLiteral("10.70.1.2");
    b.wPeerPort = 48899;
    TDevice *plain = devs.AddEx(QStringLiteral("10.70.1.9"), QStringLiteral("ACCF23000009"), QStringLiteral("p"), QStringLiteral("1"), b);
    TDevice *first = devs.AddEx(QStringLiteral("10.70.1.2"), QStringLiteral("ACCF23000001"), QStringLiteral("a"), QStringLiteral("1"), b);
    b.sPeerIp = QStringLiteral("192.168.0.7");
    TDevice *foreign = devs.AddEx(QStringLiteral("192.168.0.7"), QStringLiteral("ACCF23000007"), QStringLiteral("f"), QStringLiteral("1"), b);
    foreign->sOutsideNote = QStringLiteral("outside 10.70.1.0/24 of eth0, reached on the link");

    TDevListModel model;
    model.SetDevices(&devs);
    model.Append(plain);
    model.Append(first);
    model.Append(foreign);
    const auto tip = [&](int row) { return model.data(model.index(row, TDevListModel::colIp), Qt::ToolTipRole).toString(); };
    const auto marked = [&](int row) {
        return !model.data(model.index(row, TDevListModel::colIp), Qt::DecorationRole).value<QPixmap>().isNull();
    };
    QVERIFY(!marked(0) && tip(0).isEmpty());
    QVERIFY(!marked(1) && tip(1).isEmpty());
    QVERIFY(marked(2));
    QCOMPARE(tip(2), QStringLiteral("outside 10.70.1.0/24 of eth0, reached on the link"));

    // A second module answers from the first one's address.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    b.sPeerIp = QStringLiteral("10.70.1.2");
    TDevice *second = devs.AddEx(QStringLiteral("10.70.1.2"), QStringLiteral("ACCF23000002"), QStringLiteral("b"), QStringLiteral("1"), b);
    first->SharedWith = {second->DsMac};
    second->SharedWith = {first->DsMac};
    model.Append(second);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].value<QModelIndex>().row(), 1);
    QVERIFY(marked(1) && marked(3));
    QVERIFY2(tip(1).contains(QLatin1String("10.70.1.2")) && tip(1).contains(QLatin1String("ACCF23000002")), qPrintable(tip(1)));
    QVERIFY2(tip(3).contains(QLatin1String("ACCF23000001")) && tip(3).contains(QLatin1String("reaches only one")), qPrintable(tip(3)));
    QVERIFY(!marked(0));
}

QTEST_MAIN(TestGuiAddrNote)
#include "test_gui_addrnote.moc"
