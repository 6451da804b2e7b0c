// Who keeps us from binding a UDP port on given local addresses: a socket on
// the any-address or on one of those addresses does; one on another address
// of this host (a simulator on 127.0.0.2 beside the tool on 127.0.0.1) does not.
#include "platform/portowner.h"

#include <QUdpSocket>
#include <QtTest>

class TestPortOwnerFor : public QObject {
    Q_OBJECT
private slots:
    void owners_data();
    void owners();
};

void TestPortOwnerFor::owners_data()
{
    QTest::addColumn<QString>("held");     // address the test's socket binds
    QTest::addColumn<QStringList>("ours"); // addresses we plan to bind
    QTest::addColumn<bool>("collides");
    QTest::newRow("same address") << "127.0.0.2" << QStringList{"127.0.0.2"} << true;
    QTest::newRow("other address") << "127.0.0.2" << QStringList{"127.0.0.1"} << false;
    QTest::newRow("one of several") << "127.0.0.3" << QStringList{"127.0.0.1", "127.0.0.3"} << true;
    QTest::newRow("any-address") << "0.0.0.0" << QStringList{"127.0.0.1"} << true;
    QTest::newRow("limited broadcast") << "255.255.255.255" << QStringList{"127.0.0.1"} << false;
    QTest::newRow("ipv6 any holds ipv4") << "::" << QStringList{"127.0.0.1"} << true;
}

void TestPortOwnerFor::owners()
{
    QFETCH(QString, held);
    QFETCH(QStringList, ours);
    QFETCH(bool, collides);
    QUdpSocket sock;
    QVERIFY2(sock.bind(QHostAddress(held), 0), qPrintable(sock.errorString()));
    const quint16 port = sock.localPort();
    const qint64 me = QCoreApplication::applicationPid();
    QCOMPARE(GetUdpPortOwnerPidFor(port, ours), collides ? me : qint64(0));
    // Without a filter every holder counts.
    QCOMPARE(GetUdpPortOwnerPid(port), me);
}

QTEST_GUILESS_MAIN(TestPortOwnerFor)
#include "test_portowner_for.moc"
