// The result line of a finished order, by kind and status.
#include "comm/uOrderResult.h"

#include <QtTest>

// Each test pair works the same way: lines_data lists one row per order kind and status, and lines
// builds a matching order and compares the text it produces.
class TestOrderResult : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
};

void TestOrderResult::lines_data()
{
    QTest::addColumn<bool>("isSet");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");
    QTest::newRow("read ok") << false << int(osSuccess) << "Query success-ACCF23001122-[WANN]";
    QTest::newRow("read failed") << false << int(osFailure) << "Query fail-ACCF23001122-[WANN]";
    QTest::newRow("read timed out") << false << int(osRequestTimedOut) << "Request Timed Out-ACCF23001122-[WANN]";
    QTest::newRow("set ok") << true << int(osSuccess) << "Set success-ACCF23001122-[WANN]";
    QTest::newRow("set failed") << true << int(osFailure) << "Set fail-ACCF23001122-[WANN]";
    // A timed-out order gives the same line whether it reads or sets. Success and failure lines
    // start with the kind.
    QTest::newRow("set timed out") << true << int(osRequestTimedOut) << "Request Timed Out-ACCF23001122-[WANN]";
}

void TestOrderResult::lines()
{
    QFETCH(bool, isSet);
    QFETCH(int, status);
    QFETCH(QString, line);
    TOrders orders;
    // The cast gives both arms of the conditional the same TOrder pointer type. None of the
    // expected lines contains the save's parameter text DHCP.
    TOrder *o = isSet ? static_cast<TOrder *>(orders.AddSave("WANN", "DHCP")) : orders.AddQuery("WANN");
    o->SetOrderStatus(static_cast<TOrderStatus>(status));
    QCOMPARE(OrderResultLine(*o, "ACCF23001122"), line);
}

QTEST_GUILESS_MAIN(TestOrderResult)
#include "test_orderresult.moc"
