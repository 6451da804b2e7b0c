// The order runner on a manual clock: when orders go out, resend and time
// out to the millisecond, the pause the wire asks for, and the signals that
// tell front ends a device, or everything, is done.
#include "comm/uOrderRunner.h"
#include "platform/manualclock.h"

#include <QtTest>

namespace {

// A wire that records what goes out and when, can answer through a callback,
// and asks for a pause after each send when told to.
struct TFixture : IOrderWire {
    TManualClock clock;
    TDevices devs;
    TOrderRunner runner{devs, *this, clock};
    int pauseMs = 0;
    qint64 lastSendMs = -1;
    struct TSent { TDevice *dev; QString word; qint64 atMs; };
    QList<TSent> sent;
    std::function<void(TDevice *, TOrder *)> onSend;
    QStringList events; // "done A", "drained", "finished A:VER:status"

    TFixture(unsigned intervalMs = 1000, int reSend = 2)
    {
        runner.SetQueueParams(intervalMs, reSend);
        QObject::connect(&runner, &TOrderRunner::orderFinished, [this](TDevice *d, TOrder *o, TOrderStatus st) {
            events << QStringLiteral("finished %1:%2:%3").arg(d->DsName, Word(o)).arg(int(st));
        });
        QObject::connect(&runner, &TOrderRunner::deviceDone, [this](TDevice *d) { events << "done " + d->DsName; });
        QObject::connect(&runner, &TOrderRunner::drained, [this] { events << QStringLiteral("drained"); });
    }
    static QString Word(const TOrder *o) { return static_cast<const TQueryOrder *>(o)->sCmdWord(); }
    TDevice *Dev(const QString &name, int n)
    {
        TDevice *d = devs.AddEx(QStringLiteral("127.0.0.%1").arg(n), QStringLiteral("0000000000%1").arg(n, 2, 10, QLatin1Char('0')),
                                name, QStringLiteral("1"), {});
        d->DsName = name;
        return d;
    }
    TQueryOrder *Queue(TDevice *d, const QString &word)
    {
        TQueryOrder *o = d->Orders.AddQuery(word);
        runner.Enqueue(d, o);
        return o;
    }
    QList<qint64> SendTimes(const QString &word) const
    {
        QList<qint64> t;
        for (const TSent &s : sent)
            if (s.word == word)
                t << s.atMs;
        return t;
    }

    void SendOrder(TDevice *d, TOrder *o) override
    {
        lastSendMs = clock.NowMs();
        sent << TSent{d, Word(o), clock.NowMs()};
        if (onSend)
            onSend(d, o);
    }
    qint64 ReadyAtMs(const TDevice *) const override { return lastSendMs < 0 ? 0 : lastSendMs + pauseMs; }
};

QString Finished(const QString &dev, const QString &word, TOrderStatus st)
{
    return QStringLiteral("finished %1:%2:%3").arg(dev, word).arg(int(st));
}

} // namespace

class TestOrderRunner : public QObject {
    Q_OBJECT
private slots:
    void unansweredOrderOnTheClock();
    void answersSendTheNextAtOnce();
    void pauseAfterASend();
    void doneAndDrained();
    void failureDropsTheRestAndReportsDoneOnce();
    void listenerMayQueueMore();
    void removedDeviceStillDrains();
    void foreignOrdersAndCancel();
};

// Interval 1000, two resends: sent at 1000, 2000 and 3000, marked timed out at
// 4000, reported at 5000 with the device done and everything drained.
void TestOrderRunner::unansweredOrderOnTheClock()
{
    TFixture f;
    TDevice *a = f.Dev("A", 1);
    TQueryOrder *ver = f.Queue(a, "VER");
    f.Queue(a, "MAC");
    QVERIFY(f.runner.IsBusy(a));
    f.clock.Advance(999);
    QVERIFY(f.sent.isEmpty());
    f.clock.Advance(1);
    QCOMPARE(f.SendTimes("VER"), QList<qint64>{1000});
    f.clock.Advance(2999);
    QCOMPARE(f.SendTimes("VER"), (QList<qint64>{1000, 2000, 3000}));
    QCOMPARE(ver->OrderStatus(), osWaitResult);
    f.clock.Advance(1);
    QCOMPARE(ver->OrderStatus(), osRequestTimedOut);
    QVERIFY(f.events.isEmpty());
    f.clock.Advance(999);
    QVERIFY(f.events.isEmpty());
    f.clock.Advance(1);
    QCOMPARE(f.events, (QStringList{Finished("A", "VER", osRequestTimedOut), "done A", "drained"}));
    QVERIFY(f.SendTimes("MAC").isEmpty()); // the rest was dropped unsent
    QVERIFY(!f.runner.IsBusy(a));
    QVERIFY(f.runner.IsDrained());
    f.clock.Advance(100000);
    QCOMPARE(f.events.size(), 3);
}

// An answer sends the next order at once; only ticks resend, and an order
// sent between ticks gets the whole next interval.
void TestOrderRunner::answersSendTheNextAtOnce()
{
    TFixture f;
    TDevice *a = f.Dev("A", 1);
    f.Queue(a, "VER");
    TQueryOrder *mac = f.Queue(a, "MAC");
    f.clock.Advance(1000);
    f.clock.Advance(300);
    f.runner.Finish(a, a->Orders.GetItem(0), osSuccess); // answered at 1300
    QCOMPARE(f.SendTimes("MAC"), QList<qint64>{1300});
    f.clock.Advance(700); // the tick at 2000 leaves MAC alone
    QCOMPARE(f.SendTimes("MAC"), QList<qint64>{1300});
    f.clock.Advance(1000); // resent at 3000
    QCOMPARE(f.SendTimes("MAC"), (QList<qint64>{1300, 3000}));
    f.runner.Finish(a, mac, osSuccess);
    QCOMPARE(f.events, (QStringList{Finished("A", "VER", osSuccess), Finished("A", "MAC", osSuccess), "done A", "drained"}));
}

// A wire that needs a pause after each text: the next order leaves exactly
// when the pause is over, not at the next tick.
void TestOrderRunner::pauseAfterASend()
{
    TFixture f(1200, 3);
    f.pauseMs = 200;
    TDevice *a = f.Dev("A", 1);
    std::vector<std::unique_ptr<TClockTimer>> answers;
    f.onSend = [&](TDevice *d, TOrder *o) {
        // The module answers 50 ms later.
        answers.push_back(f.clock.CreateTimer());
        answers.back()->OnTimeout = [&f, d, o] { f.runner.Finish(d, o, osSuccess); };
        answers.back()->Start(50);
    };
    for (const char *w : {"A1", "A2", "A3"})
        f.Queue(a, QString::fromLatin1(w));
    f.clock.Advance(1200);
    f.clock.Advance(2000);
    QCOMPARE(f.SendTimes("A1"), QList<qint64>{1200});
    QCOMPARE(f.SendTimes("A2"), QList<qint64>{1400});
    QCOMPARE(f.SendTimes("A3"), QList<qint64>{1600});
    QCOMPARE(f.events.last(), QStringLiteral("drained"));
}

void TestOrderRunner::doneAndDrained()
{
    TFixture f;
    TDevice *a = f.Dev("A", 1);
    TDevice *b = f.Dev("B", 2);
    TQueryOrder *oa = f.Queue(a, "VER");
    TQueryOrder *ob = f.Queue(b, "VER");
    f.clock.Advance(1000);
    f.runner.Finish(a, oa, osSuccess);
    QCOMPARE(f.events, (QStringList{Finished("A", "VER", osSuccess), "done A"}));
    QVERIFY(!f.runner.IsDrained());
    f.runner.Finish(b, ob, osSuccess);
    QCOMPARE(f.events.mid(2), (QStringList{Finished("B", "VER", osSuccess), "done B", "drained"}));
    // A stray answer for a finished order reports again but does not make a
    // second "done" or "drained" out of nothing.
    f.events.clear();
    f.runner.Finish(a, oa, osSuccess);
    QCOMPARE(f.events, QStringList{Finished("A", "VER", osSuccess)});
}

void TestOrderRunner::failureDropsTheRestAndReportsDoneOnce()
{
    TFixture f;
    TDevice *a = f.Dev("A", 1);
    TQueryOrder *first = f.Queue(a, "C0");
    QList<TQueryOrder *> rest;
    for (int i = 1; i < 5; ++i)
        rest << f.Queue(a, QStringLiteral("C%1").arg(i));
    f.clock.Advance(1000);
    f.runner.Finish(a, first, osFailure);
    QCOMPARE(f.events, (QStringList{Finished("A", "C0", osFailure), "done A", "drained"}));
    for (TQueryOrder *o : rest)
        QCOMPARE(o->OrderStatus(), osUnExecuted);
    f.clock.Advance(10000);
    QCOMPARE(f.sent.size(), 1);
}

// A listener queues more when a device is done: "drained" waits for those.
void TestOrderRunner::listenerMayQueueMore()
{
    TFixture f;
    TDevice *a = f.Dev("A", 1);
    f.onSend = [&](TDevice *d, TOrder *o) { f.runner.Finish(d, o, osSuccess); };
    int round = 0;
    QObject::connect(&f.runner, &TOrderRunner::deviceDone, [&](TDevice *d) {
        if (++round < 3)
            f.Queue(d, QStringLiteral("R%1").arg(round));
    });
    f.Queue(a, "R0");
    f.clock.Advance(1000); // R0 answered in the send; R1 queued from "done"
    f.clock.Advance(1000);
    f.clock.Advance(1000);
    QCOMPARE(f.events.count(QStringLiteral("drained")), 1);
    QCOMPARE(f.events.last(), QStringLiteral("drained"));
    QCOMPARE(f.events.count(QStringLiteral("done A")), 3);
    QCOMPARE(f.sent.size(), 3);
}

// The registry loses a busy device (the list was cleared): no "done" for a
// device that is gone, but the runner still says it has drained.
void TestOrderRunner::removedDeviceStillDrains()
{
    TFixture f;
    TDevice *a = f.Dev("A", 1);
    f.Queue(a, "VER");
    f.clock.Advance(1000);
    f.devs.Clear();
    f.clock.Advance(1000);
    QCOMPARE(f.events, QStringList{"drained"});
}

void TestOrderRunner::foreignOrdersAndCancel()
{
    TFixture f;
    TDevice *a = f.Dev("A", 1);
    TDevice *b = f.Dev("B", 2);
    TQueryOrder *ofB = b->Orders.AddQuery("VER");
    f.runner.Enqueue(a, ofB); // not A's: ignored
    f.runner.Enqueue(a, nullptr);
    f.runner.Enqueue(nullptr, ofB);
    QVERIFY(!f.runner.IsBusy(a));
    QVERIFY(f.runner.IsDrained());
    f.Queue(a, "VER");
    f.Queue(a, "MAC");
    f.runner.Cancel(a);
    QCOMPARE(f.events, (QStringList{"done A", "drained"}));
    f.clock.Advance(5000);
    QVERIFY(f.sent.isEmpty());
}

QTEST_GUILESS_MAIN(TestOrderRunner)
#include "test_orderrunner.moc"
