// Address blocks for a search by unicast: what is accepted, in which order,
// and what is refused with which reason.
#include "comm/uAddrBlock.h"

#include <QHostAddress>
#include <QtTest>

// Data-driven checks of ParseAddrBlocks for accepted blocks and refusals, plus the largest block
// taken whole.
class TestAddrBlock : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void largestBlock();
};

void TestAddrBlock::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("want"); // first, last and count; or empty for a refusal
    QTest::addColumn<QString>("error");
    QTest::newRow("one address") << "10.1.2.3" << QStringList{"10.1.2.3", "10.1.2.3", "1"} << "";
    // Both ends are included: 3 through 40 is 38 addresses.
    QTest::newRow("range") << "10.1.2.3-10.1.2.40" << QStringList{"10.1.2.3", "10.1.2.40", "38"} << "";
    // Spaces around the dash are accepted. 250 to 255 is 6 addresses and 3.0 to 3.4 is 5, so 11 in
    // all.
    QTest::newRow("range over a byte") << "10.1.2.250 - 10.1.3.4" << QStringList{"10.1.2.250", "10.1.3.4", "11"} << "";
    // The host bits are masked off: .77/24 covers .0 to .255.
    QTest::newRow("cidr from a host address") << "10.1.2.77/24" << QStringList{"10.1.2.0", "10.1.2.255", "256"} << "";
    QTest::newRow("/32") << "10.1.2.3/32" << QStringList{"10.1.2.3", "10.1.2.3", "1"} << "";
    // 1 address, then .0 to .3, then .2 to .5, where .2 and .3 repeat, gives 1 + 4 + 2 = 7. The
    // first and last results show the output keeps input order and is not sorted.
    QTest::newRow("mix, overlaps once") << "10.9.0.1, 10.1.2.0/30,10.1.2.2-10.1.2.5"
                                        << QStringList{"10.9.0.1", "10.1.2.5", "7"} << "";
    QTest::newRow("backwards range") << "10.1.2.40-10.1.2.3" << QStringList{} << "runs backwards";
    QTest::newRow("bad address") << "10.1.2" << QStringList{} << "is not an IPv4 address";
    QTest::newRow("bad prefix") << "10.1.2.0/33" << QStringList{} << "is not an address block";
    QTest::newRow("bad range end") << "10.1.2.3-x" << QStringList{} << "is not an address range";
    QTest::newRow("nothing") << " , " << QStringList{} << "no address given";
    // A /15 is 131072 addresses.
    QTest::newRow("/15 refused") << "10.0.0.0/15" << QStringList{} << "at most 65536";
    // The limit is on the total: 65536 + 1 is refused.
    QTest::newRow("/16 plus one refused") << "10.0.0.0/16,10.2.0.0" << QStringList{} << "at most 65536";
    QTest::newRow("/0 refused") << "0.0.0.0/0" << QStringList{} << "at most 65536";
}

void TestAddrBlock::parse()
{
    QFETCH(QString, text);
    QFETCH(QStringList, want);
    QFETCH(QString, error);
    QList<quint32> addrs;
    QString why;
    const bool ok = ParseAddrBlocks(text, addrs, &why);
    // An empty want marks a refusal; only a substring of the reason is checked.
    if (want.isEmpty()) {
        QVERIFY(!ok);
        QVERIFY2(why.contains(error), qPrintable(why));
        return;
    }
    QVERIFY2(ok, qPrintable(why));
    QCOMPARE(QHostAddress(addrs.first()).toString(), want[0]);
    QCOMPARE(QHostAddress(addrs.last()).toString(), want[1]);
    // Compared as text because the column is a QStringList.
    QCOMPARE(QString::number(addrs.size()), want[2]);
}

// A /16 is the largest block taken: every address once, in order.
void TestAddrBlock::largestBlock()
{
    QList<quint32> addrs;
    QString why;
    QVERIFY(ParseAddrBlocks(QStringLiteral("172.16.0.0/16"), addrs, &why));
    QCOMPARE(addrs.size(), 65536);
    // Each address follows the previous one by exactly one, so there are no gaps, repeats or
    // reordering.
    for (qsizetype i = 1; i < addrs.size(); ++i)
        QCOMPARE(addrs[i], addrs[i - 1] + 1);
}

QTEST_GUILESS_MAIN(TestAddrBlock)
#include "test_addrblock.moc"
