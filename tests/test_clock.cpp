// The manual clock the tests drive time with: timers fire in due order, at
// their moment, also when armed or dropped by another timer's handler.
#include "platform/manualclock.h"

#include <QtTest>

class TestClock : public QObject {
    Q_OBJECT
private slots:
    void firesInDueOrderAtTheirMoment();
    void handlersMayArmAndDrop();
    void advanceToNextAndStop();
    void timersOutliveTheClock();
    void systemClockMoves();
};

void TestClock::firesInDueOrderAtTheirMoment()
{
    TManualClock clock;
    QStringList fired;
    auto a = clock.CreateTimer(), b = clock.CreateTimer(), c = clock.CreateTimer();
    a->OnTimeout = [&] { fired << QStringLiteral("a@%1").arg(clock.NowMs()); };
    b->OnTimeout = [&] { fired << QStringLiteral("b@%1").arg(clock.NowMs()); };
    c->OnTimeout = [&] { fired << QStringLiteral("c@%1").arg(clock.NowMs()); };
    a->Start(300);
    b->Start(100);
    c->Start(300); // same moment as a: armed later, fires later
    clock.Advance(99);
    QVERIFY(fired.isEmpty());
    clock.Advance(250);
    QCOMPARE(fired, (QStringList{"b@100", "a@300", "c@300"}));
    QCOMPARE(clock.NowMs(), qint64(349));
    QVERIFY(!a->IsActive());
    a->Start(100); // re-armed: counts from now
    a->Start(200); // re-arming replaces the pending shot
    clock.Advance(199);
    QCOMPARE(fired.size(), 3);
    clock.Advance(1);
    QCOMPARE(fired.last(), QStringLiteral("a@549"));
}

void TestClock::handlersMayArmAndDrop()
{
    TManualClock clock;
    QList<qint64> ticks;
    auto repeat = clock.CreateTimer();
    std::unique_ptr<TClockTimer> victim = clock.CreateTimer();
    bool victimFired = false;
    victim->OnTimeout = [&] { victimFired = true; };
    repeat->OnTimeout = [&] {
        ticks << clock.NowMs();
        repeat->Start(100);
        victim.reset(); // dropped before its moment comes
    };
    repeat->Start(100);
    victim->Start(150);
    clock.Advance(450);
    QCOMPARE(ticks, (QList<qint64>{100, 200, 300, 400}));
    QVERIFY(!victimFired);
}

void TestClock::advanceToNextAndStop()
{
    TManualClock clock;
    QVERIFY(!clock.AdvanceToNext());
    int n = 0;
    auto t = clock.CreateTimer();
    t->OnTimeout = [&] { ++n; };
    t->Start(5000);
    QCOMPARE(clock.PendingCount(), 1);
    QVERIFY(clock.AdvanceToNext());
    QCOMPARE(n, 1);
    QCOMPARE(clock.NowMs(), qint64(5000));
    t->Start(10);
    t->Stop();
    QCOMPARE(clock.PendingCount(), 0);
    clock.Advance(100);
    QCOMPARE(n, 1);
}

void TestClock::timersOutliveTheClock()
{
    std::unique_ptr<TClockTimer> t;
    {
        TManualClock clock;
        t = clock.CreateTimer();
        t->Start(10);
    }
    t->Start(10); // inert, and no access to the gone clock (sanitizer build)
    t->Stop();
    QVERIFY(!t->IsActive());
}

void TestClock::systemClockMoves()
{
    TClock &clock = TClock::System();
    const qint64 start = clock.NowMs();
    auto t = clock.CreateTimer();
    bool fired = false;
    t->OnTimeout = [&] { fired = true; };
    t->Start(20);
    QVERIFY(QTest::qWaitFor([&] { return fired; }, 5000));
    QVERIFY(clock.NowMs() - start >= 20);
}

QTEST_GUILESS_MAIN(TestClock)
#include "test_clock.moc"
