// The device registry: accepting search replies, selection and look-ups.
#include "queuefortest.h"
#include "comm/uDevice.h"

#include <QtTest>

// Checks TDevices, the list search replies are added to: AddEx validates the IPv4 text and the
// 12-hex-digit MAC, swaps the MAC and name fields when only the name holds a MAC, copies the
// binding, and returns null on rejection. Entries are then found by index, by their DbChecked
// selection flag, by peer address or by exact MAC. Delete by index removes an entry, including one
// that still has queued orders, and the list refuses additions beyond TDevices::kMaxCount until
// one is deleted.
class TestDevice : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the ip, mac and name passed to AddEx, whether an entry is expected, and the
    // DsMac and DsName it should hold; rejected rows expect empty strings, which are never
    // compared.
    void addEx_data();
    void addEx();
    void selection();
    void lookups();
    void deleteDropsQueue();
    void floodIsBounded();
};

void TestDevice::addEx_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("added");
    QTest::addColumn<QString>("dsMac");
    QTest::addColumn<QString>("dsName");
    QTest::newRow("valid") << "192.168.1.20" << "ACCF23A1B2C3" << "GW" << true << "ACCF23A1B2C3" << "GW";
    QTest::newRow("lower-case MAC") << "192.168.1.20" << "accf23a1b2c3" << "GW" << true << "accf23a1b2c3" << "GW";
    // "my-dev" is not a MAC but the name is, so the two are exchanged: DsMac becomes
    // "ACCF23A1B2C3" and DsName "my-dev".
    QTest::newRow("swapped") << "192.168.1.20" << "my-dev" << "ACCF23A1B2C3" << true << "ACCF23A1B2C3" << "my-dev";
    // When both fields look like MACs, nothing is swapped and each keeps its place.
    QTest::newRow("both MACs: first wins") << "1.2.3.4" << "000000000001" << "000000000002" << true << "000000000001" << "000000000002";
    // Each of the four parts must be at most 255, so 256 in the last part rejects the reply.
    QTest::newRow("last part 256") << "192.168.1.256" << "ACCF23A1B2C3" << "GW" << false << "" << "";
    QTest::newRow("three parts") << "192.168.1" << "ACCF23A1B2C3" << "GW" << false << "" << "";
    QTest::newRow("MAC with dashes") << "192.168.1.20" << "AC-CF-23-A1-B2-C3" << "GW" << false << "" << "";
    QTest::newRow("MAC of 11 digits") << "192.168.1.20" << "ACCF23A1B2C" << "GW" << false << "" << "";
    QTest::newRow("MAC not hex") << "192.168.1.20" << "ACCF23A1B2CG" << "GW" << false << "" << "";
    QTest::newRow("empty") << "" << "" << "" << false << "" << "";
}

void TestDevice::addEx()
{
    QFETCH(QString, ip);
    QFETCH(QString, mac);
    QFETCH(QString, name);
    QFETCH(bool, added);
    QFETCH(QString, dsMac);
    QFETCH(QString, dsName);
    TDevices devs;
    // The binding fields are, in order, local IP, local port, peer IP, peer port and index, as the
    // Bind* getters below confirm.
    TrBinding b{"192.168.1.2", 48899, "192.168.1.20", 1025, 2};
    TDevice *d = devs.AddEx(ip, mac, name, "V1.3", b);
    QCOMPARE(d != nullptr, added);
    QCOMPARE(devs.Count(), added ? 1 : 0);
    if (!d)
        return;
    QCOMPARE(d->DsIp, ip);
    QCOMPARE(d->DsMac, dsMac);
    QCOMPARE(d->DsName, dsName);
    QCOMPARE(d->DsVer, QStringLiteral("V1.3"));
    QCOMPARE(d->BindIP(), QStringLiteral("192.168.1.2"));
    QCOMPARE(d->BindPort(), uint16_t(48899));
    QCOMPARE(d->BindPeerIP(), QStringLiteral("192.168.1.20"));
    QCOMPARE(d->BindPeerPort(), uint16_t(1025));
    QCOMPARE(d->BindIndex(), 2);
    // A new entry starts unselected.
    QCOMPARE(d->DbChecked, false);
    // A second reply from the same module is a second entry: merging is the
    // transport's job (it looks the sender up first).
    QVERIFY(devs.AddEx(ip, mac, name, "V1.3", b));
    QCOMPARE(devs.Count(), 2);
}

void TestDevice::selection()
{
    TDevices devs;
    // Three entries with MACs 000000000000 to 000000000002 and a default binding.
    for (int i = 0; i < 3; ++i)
        devs.AddEx(QStringLiteral("10.0.0.%1").arg(i + 1), QStringLiteral("00000000000%1").arg(i), "m", "v", {});
    QCOMPARE(devs.SelectedCount(), 0);
    QCOMPARE(devs.GetSelectedItem(0), nullptr);
    devs.GetItem(0)->DbChecked = true;
    devs.GetItem(2)->DbChecked = true;
    QCOMPARE(devs.SelectedCount(), 2);
    // GetSelectedItem counts only the checked entries, so selected index 1 is list item 2; a
    // selected index past the checked count or below zero gives null.
    QCOMPARE(devs.GetSelectedItem(0), devs.GetItem(0));
    QCOMPARE(devs.GetSelectedItem(1), devs.GetItem(2));
    QCOMPARE(devs.GetSelectedItem(2), nullptr);
    QCOMPARE(devs.GetSelectedItem(-1), nullptr);
    QCOMPARE(devs.GetItem(3), nullptr);
    QCOMPARE(devs.GetItem(-1), nullptr);
}

void TestDevice::lookups()
{
    TDevices devs;
    TDevice *a = devs.AddEx("10.0.0.1", "ACCF23000001", "a", "v", TrBinding{"10.0.0.2", 48899, "10.0.0.1", 48899, 0});
    TDevice *b = devs.AddEx("10.0.0.1", "ACCF23000002", "b", "v", TrBinding{"10.0.0.2", 48899, "10.0.0.1", 5000, 0});
    // The peer match uses only the peer IP and peer port: local address, local port and index 7
    // differ from b's binding, yet b is found.
    QCOMPARE(devs.GetDevByPeer(TrBinding{"x", 1, "10.0.0.1", 5000, 7}), b);
    QCOMPARE(devs.GetDevByPeer(TrBinding{"", 0, "10.0.0.1", 48899, 0}), a);
    QCOMPARE(devs.GetDevByPeer(TrBinding{"", 0, "10.0.0.01", 48899, 0}), nullptr); // exact text
    QCOMPARE(devs.GetDevByMac("ACCF23000002"), b);
    QCOMPARE(devs.GetDevByMac("accf23000002"), nullptr); // case-sensitive

    // Two modules at one peer (a shared factory address): both, in list
    // order; once one is deleted, the other alone; after Clear, none.
    TDevice *c = devs.AddEx("10.0.0.1", "ACCF23000003", "c", "v", TrBinding{"10.0.0.2", 48899, "10.0.0.1", 48899, 0});
    // All entries at that peer are returned in list order, so a comes before c.
    QCOMPARE(devs.GetDevsByPeer(TrBinding{"", 0, "10.0.0.1", 48899, 0}), (QList<TDevice *>{a, c}));
    // IndexOf turns the pointer into the position that Delete takes.
    devs.Delete(devs.IndexOf(a));
    QCOMPARE(devs.GetDevByPeer(TrBinding{"", 0, "10.0.0.1", 48899, 0}), c);
    QCOMPARE(devs.GetDevsByPeer(TrBinding{"", 0, "10.0.0.1", 48899, 0}), QList<TDevice *>{c});
    QCOMPARE(devs.GetDevByPeer(TrBinding{"", 0, "10.0.0.1", 5000, 0}), b);
    devs.Clear();
    QCOMPARE(devs.GetDevByPeer(TrBinding{"", 0, "10.0.0.1", 5000, 0}), nullptr);
    QVERIFY(devs.GetDevsByPeer(TrBinding{"", 0, "10.0.0.1", 48899, 0}).isEmpty());
}

void TestDevice::deleteDropsQueue()
{
    TDevices devs;
    TDevice *d = devs.AddEx("10.0.0.1", "ACCF23000001", "a", "v", {});
    // Three queries from d's order list are queued against d, so the Delete below removes an entry
    // that the queue still holds work for.
    TQueueForTest queue;
    for (int i = 0; i < 3; ++i)
        queue.Push(*d, d->Orders.AddQuery(QStringLiteral("C%1").arg(i)));
    devs.AddEx("10.0.0.2", "ACCF23000002", "b", "v", {});
    devs.Delete(0);
    devs.Delete(5); // out of range: nothing
    QCOMPARE(devs.Count(), 1);
    QCOMPARE(devs.GetItem(0)->DsName, QStringLiteral("b"));
}

void TestDevice::floodIsBounded()
{
    TDevices devs;
    // Every entry gets a different peer port, and the same MAC does not stop an addition.
    for (int i = 0; i < TDevices::kMaxCount; ++i)
        QVERIFY(devs.AddEx("10.0.0.1", "ACCF23000001", "m", "v", TrBinding{"", 0, "10.0.0.1", uint16_t(i), 0}));
    QCOMPARE(devs.AddEx("10.0.0.2", "ACCF23000002", "m", "v", {}), nullptr);
    QCOMPARE(devs.Count(), TDevices::kMaxCount);
    // Deleting one entry frees a slot, so the next reply is accepted again.
    devs.Delete(0);
    QVERIFY(devs.AddEx("10.0.0.2", "ACCF23000002", "m", "v", {}));
}

QTEST_GUILESS_MAIN(TestDevice)
#include "test_device.moc"
