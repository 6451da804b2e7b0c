// The transceiver's send queue: send passes, resends, time-outs, reply
// handling and the callbacks, driven through the recording transport.
#include "recordingtrx.h"
#include "support/uGlobals.h"

#include <QtTest>

namespace {

struct TEvent {
    QString kind; // "query", "save", "str", "newdev"
    TDevice *dev;
    TOrder *order;
    TOrderStatus status;
    qint64 pass;
    QString text;
};

// A transceiver whose timer stays out of the way (one hour): each Tick() is one
// timer tick. Every callback is recorded with the pass it came in.
struct TFixture {
    TRecordingTrx trx;
    QList<TEvent> events;

    explicit TFixture(int reSendNum = 3, unsigned intervalMs = 3600 * 1000)
    {
        trx.SetQueueParams(intervalMs, reSendNum);
        trx.RegisterOnRcvQuery([this](TDevice *d, TQueryOrder *o) {
            events << TEvent{QStringLiteral("query"), d, o, o->OrderStatus(), trx.iPassCount(), o->sNewRcv};
        });
        trx.RegisterOnRcvSave([this](TDevice *d, TSaveOrder *o) {
            events << TEvent{QStringLiteral("save"), d, o, o->OrderStatus(), trx.iPassCount(), o->sNewRcv};
        });
        trx.RegisterOnRcvStr([this](TDevice *d, const QString &s) {
            events << TEvent{QStringLiteral("str"), d, nullptr, osUnExecuted, trx.iPassCount(), s};
        });
        trx.RegisterOnNewDev([this](TDevice *d) {
            events << TEvent{QStringLiteral("newdev"), d, nullptr, osUnExecuted, trx.iPassCount(), d->DsMac};
        });
    }

    TQueryOrder *Query(TDevice *dev, const QString &word, int params = 2)
    {
        TQueryOrder *o = dev->Orders.AddQuery(word);
        for (int i = 0; i < params; ++i)
            o->Params.Add();
        trx.GetRunner().Enqueue(dev, o);
        return o;
    }
    TSaveOrder *Save(TDevice *dev, const QString &word, const QString &params)
    {
        TSaveOrder *o = dev->Orders.AddSave(word, params);
        trx.GetRunner().Enqueue(dev, o);
        return o;
    }
    void Tick() { trx.tmrSendTimer(); }
    QList<TEvent> Events(const QString &kind) const
    {
        QList<TEvent> r;
        for (const TEvent &e : events)
            if (e.kind == kind)
                r << e;
        return r;
    }
};

// Keeps the event loop running for a while, as a transport that pumps events
// inside its send would.
void PumpMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

class TestTrx : public QObject {
    Q_OBJECT
private slots:
    void init() { gbWaitModuleRespond = true; }
    void fullRegistryReportedOnce();

    void unansweredOrderTimesOut_data();
    void unansweredOrderTimesOut();
    void realTimerDrivesThePasses();
    void successSendsNextAtOnce();
    void failureDropsRestOfQueue_data();
    void failureDropsRestOfQueue();
    void devicesServedSideBySide();
    void manyDevicesAnsweringAtOnceAllSucceed();
    void repliesDoNotHoldOffTheTimer();
    void replyAttribution_data();
    void replyAttribution();
    void echoAloneThenAnswer();
    void textBeforeSendIgnored();
    void lateAnswerLandsOnNextWaitingOrder();
    void successForOrderNotAtHead();
    void answeringInsideSendDoesNotNest();
    void eventLoopInsideSend();
    void handlersMayRemoveDevices();
    void refilledOrdersUnderQueueAreDropped();
    void codePageRoundTrip();
    void directSends();
    void sendOrdersSkipsHiddenReads();
    void searchRepliesAddDevices();
    void badInputNeverCrashes_data();
    void badInputNeverCrashes();
};

// An unanswered order goes out 1 + R times (passes 1 .. R+1), is marked timed
// out at the next tick and reported one tick later, when the rest of that
// device's queue is dropped.
void TestTrx::unansweredOrderTimesOut_data()
{
    QTest::addColumn<int>("reSend");
    QTest::addColumn<bool>("save");
    QTest::newRow("R=0 read") << 0 << false;
    QTest::newRow("R=1 set") << 1 << true;
    QTest::newRow("R=3 read") << 3 << false;
    QTest::newRow("R=3 set") << 3 << true;
}

void TestTrx::unansweredOrderTimesOut()
{
    QFETCH(int, reSend);
    QFETCH(bool, save);
    TFixture f(reSend);
    TDevice *dev = f.trx.AddTestDev(1);
    TOrder *first = save ? static_cast<TOrder *>(f.Save(dev, "XYZ", "1,2")) : f.Query(dev, "XYZ");
    TQueryOrder *second = f.Query(dev, "ABC");

    for (int tick = 1; tick <= reSend + 1; ++tick) {
        f.Tick();
        QCOMPARE(first->OrderStatus(), osWaitResult);
        QCOMPARE(first->iSendedNum(), tick - 1);
    }
    f.Tick(); // the tick after the last send marks it
    QCOMPARE(first->OrderStatus(), osRequestTimedOut);
    QVERIFY(f.events.isEmpty());
    f.Tick(); // and the next one reports it
    QCOMPARE(f.events.size(), 1);
    QCOMPARE(f.events[0].kind, save ? QStringLiteral("save") : QStringLiteral("query"));
    QCOMPARE(f.events[0].order, first);
    QCOMPARE(f.events[0].status, osRequestTimedOut);
    QCOMPARE(f.events[0].pass, qint64(reSend + 3));
    QVERIFY(dev->Queue.IsEmpty());

    QStringList expected;
    for (int i = 0; i < reSend + 1; ++i)
        expected << first->sToSendText;
    QCOMPARE(f.trx.SentTo(dev), expected);
    for (int i = 0; i < reSend + 1; ++i)
        QCOMPARE(f.trx.Sent[i].pass, qint64(i + 1));

    f.Tick();
    f.Tick();
    QCOMPARE(f.trx.Sent.size(), reSend + 1); // the order behind it never went out
    QCOMPARE(second->OrderStatus(), osUnExecuted);
}

// The same sequence with the real timer at a short interval.
void TestTrx::realTimerDrivesThePasses()
{
    TFixture f(2, 10);
    TDevice *dev = f.trx.AddTestDev(1);
    TQueryOrder *o = f.Query(dev, "VER");
    QTRY_COMPARE_WITH_TIMEOUT(f.events.size(), 1, 10000);
    QCOMPARE(f.events[0].status, osRequestTimedOut);
    QCOMPARE(f.events[0].order, o);
    QCOMPARE(f.trx.Sent.size(), 3);
    const qint64 firstSend = f.trx.Sent[0].pass;
    QCOMPARE(f.trx.Sent[1].pass, firstSend + 1);
    QCOMPARE(f.trx.Sent[2].pass, firstSend + 2);
    QCOMPARE(f.events[0].pass, firstSend + 4);
    QCOMPARE(f.trx.iTmrIntervalMs(), 10);
    QCOMPARE(f.trx.iReSendNum(), 2);
    f.trx.SetQueueParams(0, 1); // a mistyped setting must not spin the timer
    QCOMPARE(f.trx.iTmrIntervalMs(), int(TTrx::kMinTmrIntervalMs));
    TRecordingTrx fresh;
    QCOMPARE(fresh.iTmrIntervalMs(), 1000);
    QCOMPARE(fresh.iReSendNum(), 3);
}

void TestTrx::successSendsNextAtOnce()
{
    TFixture f;
    TDevice *dev = f.trx.AddTestDev(1);
    TQueryOrder *a = f.Query(dev, "A");
    TQueryOrder *b = f.Query(dev, "B");
    f.Tick();
    QCOMPARE(f.trx.SentTo(dev), QStringList{"AT+A\r\n"});
    f.trx.PerformParseOrder(dev, "\r\n+OK=1,2\r\n");
    QCOMPARE(a->OrderStatus(), osSuccess);
    QCOMPARE(a->Params.sParamsQueried(), QStringLiteral("1,2"));
    // B went out at once, in the pass the reply started, before any tick.
    QCOMPARE(f.trx.SentTo(dev), (QStringList{"AT+A\r\n", "AT+B\r\n"}));
    QCOMPARE(f.trx.Sent[1].pass, qint64(2));
    QCOMPARE(b->OrderStatus(), osWaitResult);
    QCOMPARE(dev->Queue.Peek(), b);
    // Events: the raw text first, then the result.
    QCOMPARE(f.events.size(), 2);
    QCOMPARE(f.events[0].kind, QStringLiteral("str"));
    QCOMPARE(f.events[1].kind, QStringLiteral("query"));
    QCOMPARE(f.events[1].status, osSuccess);
    QCOMPARE(f.events[1].text, QStringLiteral("+OK=1,2"));

    // B was sent by a reply, not a tick: the next tick leaves it waiting, the
    // one after resends it. No order is resent before a full interval.
    f.Tick();
    QCOMPARE(f.trx.Sent.size(), 2);
    f.Tick();
    QCOMPARE(f.trx.Sent.size(), 3);
    QCOMPARE(b->iSendedNum(), 1);
}

void TestTrx::failureDropsRestOfQueue_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("save");
    QTest::newRow("read ERR") << "\r\n+ERR=-2\r\n" << false;
    QTest::newRow("read +OK without =") << "\r\n+OK\r\n" << false;
    QTest::newRow("read empty reply") << "\r\n" << false;
    QTest::newRow("set ERR") << "ERR\r\n" << true;
}

void TestTrx::failureDropsRestOfQueue()
{
    QFETCH(QString, reply);
    QFETCH(bool, save);
    TFixture f;
    TDevice *dev = f.trx.AddTestDev(1);
    QList<TOrder *> orders;
    for (int i = 0; i < 5; ++i)
        orders << (save ? static_cast<TOrder *>(f.Save(dev, QStringLiteral("S%1").arg(i), "1"))
                        : f.Query(dev, QStringLiteral("Q%1").arg(i)));
    f.Tick();
    f.trx.PerformParseOrder(dev, reply);
    QCOMPARE(orders[0]->OrderStatus(), osFailure);
    const QList<TEvent> results = f.Events(save ? "save" : "query");
    QCOMPARE(results.size(), 1);
    QCOMPARE(results[0].order, orders[0]);
    QCOMPARE(results[0].status, osFailure);
    QVERIFY(dev->Queue.IsEmpty());
    for (int i = 1; i < 5; ++i)
        QCOMPARE(orders[i]->OrderStatus(), osUnExecuted);
    for (int i = 0; i < 4; ++i)
        f.Tick();
    QCOMPARE(f.trx.Sent.size(), 1);
    QCOMPARE(f.Events(save ? "save" : "query").size(), 1);
}

// Two devices with three orders each: both first orders go out at one tick; a
// reply from A sends A's second order at once. B's order, sent at that same
// tick, is not resent by A's reply: only ticks resend.
void TestTrx::devicesServedSideBySide()
{
    TFixture f;
    TDevice *a = f.trx.AddTestDev(1);
    TDevice *b = f.trx.AddTestDev(2);
    QList<TQueryOrder *> qa, qb;
    for (int i = 0; i < 3; ++i) {
        qa << f.Query(a, QStringLiteral("A%1").arg(i));
        qb << f.Query(b, QStringLiteral("B%1").arg(i));
    }
    f.Tick();
    QCOMPARE(f.trx.Sent.size(), 2);
    QCOMPARE(f.trx.Sent[0].dev, a);
    QCOMPARE(f.trx.Sent[1].dev, b);
    f.trx.PerformParseOrder(a, "\r\n+OK=1\r\n");
    QCOMPARE(f.trx.SentTo(a), (QStringList{"AT+A0\r\n", "AT+A1\r\n"}));
    QCOMPARE(f.trx.SentTo(b), QStringList{"AT+B0\r\n"});
    QCOMPARE(qb[0]->iSendedNum(), 0);
    QCOMPARE(qb[0]->OrderStatus(), osWaitResult);
    f.trx.PerformParseOrder(b, "\r\n+OK=2\r\n");
    QCOMPARE(f.trx.SentTo(b), (QStringList{"AT+B0\r\n", "AT+B1\r\n"}));
    // The next tick: A1 and B1 were sent by replies, so they wait one more tick.
    f.Tick();
    QCOMPARE(f.trx.Sent.size(), 4);
    f.Tick();
    QCOMPARE(f.trx.Sent.size(), 6); // now both are resent, side by side
    QCOMPARE(qa[1]->iSendedNum(), 1);
    QCOMPARE(qb[1]->iSendedNum(), 1);
}

// Ten selected devices, one set order each, answered one after the other
// right after the tick that sent them: every order succeeds. (Had each reply
// resent the others' waiting orders, the fifth device on would have been
// reported timed out though it answered.)
void TestTrx::manyDevicesAnsweringAtOnceAllSucceed()
{
    TFixture f(3);
    QList<TDevice *> devs;
    QList<TSaveOrder *> orders;
    for (int i = 1; i <= 10; ++i) {
        devs << f.trx.AddTestDev(i);
        orders << f.Save(devs.last(), "WANN", "STATIC,192.168.0.7");
    }
    f.Tick();
    QCOMPARE(f.trx.Sent.size(), 10);
    for (TDevice *d : devs)
        f.trx.PerformParseOrder(d, "\r\n+OK\r\n");
    f.Tick();
    f.Tick();
    const QList<TEvent> saves = f.Events("save");
    QCOMPARE(saves.size(), 10);
    for (const TEvent &e : saves)
        QCOMPARE(e.status, osSuccess);
    QCOMPARE(f.trx.Sent.size(), 10); // nothing was sent twice
}

// Device A answers every 10 ms, for much longer than B needs to time out at a
// 50 ms interval. B's time-out must come while A is still busy: replies must
// not keep pushing the next tick away.
void TestTrx::repliesDoNotHoldOffTheTimer()
{
    TFixture f(1, 50);
    TDevice *a = f.trx.AddTestDev(1);
    TDevice *b = f.trx.AddTestDev(2);
    constexpr int kOrders = 60;
    for (int i = 0; i < kOrders; ++i)
        f.Query(a, QStringLiteral("A%1").arg(i), 1);
    TQueryOrder *lost = f.Query(b, "LOST", 1);
    QTimer module;
    module.setInterval(10);
    QObject::connect(&module, &QTimer::timeout, [&] {
        if (a->Queue.Peek() && a->Queue.Peek()->OrderStatus() == osWaitResult)
            f.trx.PerformParseOrder(a, "\r\n+OK=1\r\n");
    });
    module.start();
    QTRY_VERIFY_WITH_TIMEOUT(a->Queue.IsEmpty() && b->Queue.IsEmpty(), 30000);
    int lastA = -1, bReport = -1, aOk = 0;
    const QList<TEvent> &ev = f.events;
    for (int i = 0; i < ev.size(); ++i) {
        if (ev[i].kind != "query")
            continue;
        if (ev[i].dev == a) {
            lastA = i;
            aOk += ev[i].status == osSuccess;
        } else {
            QCOMPARE(ev[i].order, lost);
            QCOMPARE(ev[i].status, osRequestTimedOut);
            bReport = i;
        }
    }
    QCOMPARE(aOk, kOrders);
    QVERIFY(bReport >= 0);
    QVERIFY2(bReport < lastA, "the time-out waited for the other device's traffic to end");
}

// One waiting read order XYZ with two parameters; what a reply does to it.
void TestTrx::replyAttribution_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("attributed");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("newRcv");
    QTest::addColumn<QString>("queried");
    QTest::newRow("echo and answer in one datagram")
        << "AT+XYZ\r\n\r\n+OK=1,a b\r\n" << true << int(osSuccess) << "+OK=1,a b" << "1,\"a b\"";
    QTest::newRow("answer only") << "\r\n+OK=1,2\r\n" << true << int(osSuccess) << "+OK=1,2" << "1,2";
    QTest::newRow("lower case") << "+ok=5" << true << int(osSuccess) << "+ok=5" << "5,";
    QTest::newRow("+OK without = fails a read") << "\r\n+OK\r\n" << true << int(osFailure) << "+OK" << ",";
    QTest::newRow("line ends alone fail") << "\r\n" << true << int(osFailure) << "" << ",";
    QTest::newRow("echo alone is dropped") << "AT+XYZ\r\n" << false << int(osWaitResult) << "" << ",";
    QTest::newRow("echo without line end dropped") << "AT+XYZ" << false << int(osWaitResult) << "" << ",";
    QTest::newRow("every echo occurrence removed")
        << "AT+XYZ\r\n+OK=AT+XYZ9\r\n" << true << int(osSuccess) << "+OK=9" << "9,";
    QTest::newRow("error text") << "\r\n+ERR=-1\r\n" << true << int(osFailure) << "+ERR=-1" << ",";
}

void TestTrx::replyAttribution()
{
    QFETCH(QString, reply);
    QFETCH(bool, attributed);
    QFETCH(int, status);
    QFETCH(QString, newRcv);
    QFETCH(QString, queried);
    TFixture f;
    TDevice *dev = f.trx.AddTestDev(1);
    TQueryOrder *o = f.Query(dev, "XYZ");
    f.Tick();
    f.trx.PerformParseOrder(dev, reply);
    QCOMPARE(int(o->OrderStatus()), status);
    QCOMPARE(o->sNewRcv, newRcv);
    QCOMPARE(o->Params.sParamsQueried(), queried);
    QCOMPARE(f.Events("query").size(), attributed ? 1 : 0);
    QCOMPARE(f.Events("str").size(), 1);
    QCOMPARE(f.Events("str")[0].text, reply);
}

void TestTrx::echoAloneThenAnswer()
{
    TFixture f;
    TDevice *dev = f.trx.AddTestDev(1);
    TQueryOrder *o = f.Query(dev, "XYZ");
    f.Tick();
    f.trx.PerformParseOrder(dev, "AT+XYZ\r\n");
    QCOMPARE(o->OrderStatus(), osWaitResult);
    f.trx.PerformParseOrder(dev, "\r\n+OK=1,a b\r\n");
    QCOMPARE(o->OrderStatus(), osSuccess);
    QCOMPARE(o->Params.GetItem(0)->sParamQueried, QStringLiteral("1"));
    QCOMPARE(o->Params.GetItem(1)->sParamQueried, QStringLiteral("a b"));
}

void TestTrx::textBeforeSendIgnored()
{
    TFixture f;
    TDevice *dev = f.trx.AddTestDev(1);
    TQueryOrder *o = f.Query(dev, "XYZ");
    f.trx.PerformParseOrder(dev, "\r\n+OK=1,2\r\n"); // the order has not gone out yet
    QCOMPARE(o->OrderStatus(), osUnExecuted);
    QCOMPARE(o->Params.sParamsQueried(), QStringLiteral(","));
    QCOMPARE(f.Events("query").size(), 0);
    QCOMPARE(f.Events("str").size(), 1);
    QCOMPARE(dev->Queue.Count(), 1);
}

// X1 is resent, answered (and removed); X2 goes out at once; the second answer
// to X1 arrives late and is taken for X2's: attribution looks only at the head.
void TestTrx::lateAnswerLandsOnNextWaitingOrder()
{
    TFixture f;
    TDevice *dev = f.trx.AddTestDev(1);
    TQueryOrder *x1 = f.Query(dev, "X1", 1);
    TQueryOrder *x2 = f.Query(dev, "X2", 1);
    f.Tick();
    f.Tick(); // resend
    QCOMPARE(x1->iSendedNum(), 1);
    f.trx.PerformParseOrder(dev, "\r\n+OK=7\r\n");
    QCOMPARE(x1->OrderStatus(), osSuccess);
    QCOMPARE(x2->OrderStatus(), osWaitResult);
    f.trx.PerformParseOrder(dev, "\r\n+OK=7\r\n");
    QCOMPARE(x2->OrderStatus(), osSuccess);
    QCOMPARE(x2->Params.GetItem(0)->sParamQueried, QStringLiteral("7"));
}

// In echo mode a reply can answer an order that is not at the head: it is
// marked, the queue stays as it is, and a pass runs.
void TestTrx::successForOrderNotAtHead()
{
    gbWaitModuleRespond = false;
    TFixture f;
    TDevice *dev = f.trx.AddTestDev(1);
    TQueryOrder *a = f.Query(dev, "A", 1);
    TQueryOrder *b = f.Query(dev, "B", 1);
    f.Tick();
    const qint64 passes = f.trx.iPassCount();
    f.trx.PerformParseOrder(dev, "AT+B\r\n+OK=3\r\n");
    QCOMPARE(b->OrderStatus(), osSuccess);
    QCOMPARE(b->Params.GetItem(0)->sParamQueried, QStringLiteral("3"));
    QCOMPARE(a->OrderStatus(), osWaitResult);
    QCOMPARE(dev->Queue.Count(), 2);
    QCOMPARE(dev->Queue.Peek(), a);
    QCOMPARE(f.trx.iPassCount(), passes + 1);
    // The same text with the flag back on is not attributed to B.
    gbWaitModuleRespond = true;
}

// A transport that answers within its send primitive (a fast link, or one
// that runs the event loop while it sends) must not make the passes nest: the
// whole queue is worked off iteratively, in order.
void TestTrx::answeringInsideSendDoesNotNest()
{
    TFixture f;
    f.trx.Responder = [](TRecordingTrx &trx, TDevice *dev, const QString &text) {
        trx.PerformParseOrder(dev, text + "\r\n+OK=" + text.mid(3, 3) + "\r\n");
    };
    QList<TDevice *> devs;
    for (int d = 1; d <= 3; ++d) {
        devs << f.trx.AddTestDev(d);
        for (int i = 0; i < 50; ++i)
            f.Query(devs.last(), QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0')), 1);
    }
    f.Tick();
    QCOMPARE(f.trx.Sent.size(), 150);
    const QList<TEvent> q = f.Events("query");
    QCOMPARE(q.size(), 150);
    for (int i = 0; i < 150; ++i) {
        QCOMPARE(q[i].status, osSuccess);
        QCOMPARE(q[i].dev, devs[i % 3]);
        QCOMPARE(static_cast<TQueryOrder *>(q[i].order)->Params.GetItem(0)->sParamQueried,
                 QStringLiteral("C%1").arg(i / 3, 2, 10, QLatin1Char('0')));
    }
    QCOMPARE(f.trx.iPassCount(), qint64(51)); // one tick and 50 follow-up passes
    for (TDevice *d : devs)
        QVERIFY(d->Queue.IsEmpty());
}

// A transport that keeps the event loop running while it sends (the serial
// one does, for 200 ms after each write): replies and timer ticks arrive
// inside the send. Passes must not nest: a device never has two orders out,
// and every order is answered.
void TestTrx::eventLoopInsideSend()
{
    TFixture f(3, 15);
    QList<TDevice *> devs{f.trx.AddTestDev(1), f.trx.AddTestDev(2)};
    for (TDevice *d : devs)
        for (int i = 0; i < 6; ++i)
            f.Query(d, QStringLiteral("C%1").arg(i), 1);
    int outOfTurn = 0;
    f.trx.Responder = [&](TRecordingTrx &trx, TDevice *dev, const QString &text) {
        if (!dev->Queue.Peek() || dev->Queue.Peek()->sToSendText != text
            || dev->Queue.Peek()->OrderStatus() != osWaitResult)
            ++outOfTurn;
        QTimer::singleShot(0, &trx, [&trx, dev, text] { trx.PerformParseOrder(dev, text + "\r\n+OK=" + text.mid(3, 2) + "\r\n"); });
        PumpMs(40); // longer than the interval: a tick falls inside
    };
    QTRY_VERIFY_WITH_TIMEOUT(devs[0]->Queue.IsEmpty() && devs[1]->Queue.IsEmpty(), 30000);
    QCOMPARE(outOfTurn, 0);
    const QList<TEvent> q = f.Events("query");
    QCOMPARE(q.size(), 12);
    for (const TEvent &e : q)
        QCOMPARE(e.status, osSuccess);
    for (TDevice *d : devs)
        for (int i = 0; i < 6; ++i)
            QCOMPARE(static_cast<TQueryOrder *>(d->Orders.GetItem(i))->Params.GetItem(0)->sParamQueried,
                     QStringLiteral("C%1").arg(i));
}

// A handler that empties the registry in the middle of reply handling or of a
// time-out report leaves nothing dangling (run under the address sanitizer).
void TestTrx::handlersMayRemoveDevices()
{
    {
        TFixture f;
        TDevice *dev = f.trx.AddTestDev(1);
        f.Query(dev, "A");
        f.Query(dev, "B");
        f.trx.RegisterOnRcvQuery([&f](TDevice *, TQueryOrder *) { f.trx.GetDevices().Clear(); });
        f.Tick();
        f.trx.PerformParseOrder(dev, "\r\n+OK=1\r\n");
        QCOMPARE(f.trx.GetDevices().Count(), 0);
        f.Tick();
    }
    {
        TFixture f(0);
        TDevice *dev = f.trx.AddTestDev(1);
        f.Query(dev, "A");
        int calls = 0;
        f.trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *) {
            ++calls;
            f.trx.GetDevices().Clear();
        });
        f.Tick();
        f.Tick();
        f.Tick();
        QCOMPARE(calls, 1);
        QCOMPARE(f.trx.GetDevices().Count(), 0);
    }
    {
        TFixture f;
        TDevice *dev = f.trx.AddTestDev(1);
        f.Query(dev, "A");
        f.Tick();
        f.trx.RegisterOnRcvStr([&f](TDevice *, const QString &) { f.trx.GetDevices().Delete(0); });
        f.trx.PerformParseOrder(dev, "\r\n+OK=1\r\n");
        QCOMPARE(f.trx.GetDevices().Count(), 0);
        f.trx.PerformParseOrder(dev, "\r\n+OK=1\r\n"); // a device no longer listed
    }
}

void TestTrx::refilledOrdersUnderQueueAreDropped()
{
    TFixture f;
    TDevice *dev = f.trx.AddTestDev(1);
    f.Query(dev, "A");
    f.Tick();
    dev->Orders.Clear(); // a refill that forgot the queue
    f.Tick();
    QVERIFY(dev->Queue.IsEmpty());
    f.Query(dev, "B");
    dev->ClearOrders();
    QVERIFY(dev->Queue.IsEmpty());
    QCOMPARE(dev->Orders.Count(), 0);
}

void TestTrx::codePageRoundTrip()
{
    TFixture f;
    TDevice *dev = f.trx.AddTestDev(1);
    const QString lone = QString(QChar(0xD800)); // a half surrogate pair: no code page holds it
    f.trx.PerformParseOrder(dev, "ok" + lone + "\xe4\xb8\xad");
    const QList<TEvent> s = f.Events("str");
    QCOMPARE(s.size(), 1);
    QVERIFY(!s[0].text.contains(lone));
    QVERIFY(s[0].text.startsWith("ok"));
    QVERIFY(s[0].text.endsWith(QString::fromUtf8("\xe4\xb8\xad")));
}

void TestTrx::directSends()
{
    TFixture f;
    TDevice *a = f.trx.AddTestDev(1);
    TDevice *b = f.trx.AddTestDev(2);
    TDevice *c = f.trx.AddTestDev(3);
    b->DbChecked = false;
    f.trx.SendStrToDev(nullptr, "lost");
    QVERIFY(f.trx.Sent.isEmpty());
    f.trx.SendStrToDevs("AT+E=ON\r\n");
    QCOMPARE(f.trx.Sent.size(), 2);
    QCOMPARE(f.trx.Sent[0].dev, a);
    QCOMPARE(f.trx.Sent[1].dev, c);
    TManagerOrder m;
    m.SetCmdWord("Z");
    f.trx.SendOrderToDev(b, &m);
    f.trx.SendOrderToDev(b, nullptr);
    f.trx.SendOrderToDevs(&m);
    QCOMPARE(f.trx.SentTo(b), QStringList{"AT+Z\r\n"});
    QCOMPARE(f.trx.SentTo(c), (QStringList{"AT+E=ON\r\n", "AT+Z\r\n"}));
    QCOMPARE(m.OrderStatus(), osUnExecuted); // direct sends keep no state
}

void TestTrx::sendOrdersSkipsHiddenReads()
{
    TFixture f;
    TDevice *a = f.trx.AddTestDev(1);
    TDevice *b = f.trx.AddTestDev(2);
    b->DbChecked = false;
    TOrders orders;
    orders.AddQuery("SHOWN")->bExpand = true;
    orders.AddQuery("HIDDEN")->bExpand = false;
    orders.AddSave("SET", "1,2");
    f.trx.SendOrdersToDev(a, orders, 0, 0);
    QCOMPARE(f.trx.SentTo(a), (QStringList{"AT+SHOWN\r\n", "AT+SET=1,2\r\n"}));
    f.trx.Sent.clear();
    f.trx.SendOrdersToDevs(orders, 1, 1000);
    QCOMPARE(f.trx.SentTo(a), (QStringList{"AT+SHOWN\r\n", "AT+SET=1,2\r\n"}));
    QVERIFY(f.trx.SentTo(b).isEmpty());
}

void TestTrx::searchRepliesAddDevices()
{
    TFixture f;
    TrBinding bind{"10.0.0.1", 48899, "10.0.0.9", 48899, 1};
    f.trx.PerformParseSearch("10.0.0.9,ACCF23000001,my-dev,1.2", bind);
    f.trx.PerformParseSearch("10.0.0.9,ACCF23000001,my dev,1.2", bind);
    f.trx.PerformParseSearch("garbage", bind);
    QCOMPARE(f.trx.GetDevices().Count(), 1);
    const QList<TEvent> nd = f.Events("newdev");
    QCOMPARE(nd.size(), 1);
    QCOMPARE(nd[0].dev->DsName, QStringLiteral("my-dev"));
    QCOMPARE(nd[0].dev->BindIndex(), 1);
    QCOMPARE(f.trx.GetDevices().GetDevByPeer(bind), nd[0].dev);

    // Routed by sender: a listed device's datagram is a reply, never a new
    // entry (a second search does not list a module twice).
    f.events.clear();
    TrBinding again = bind;
    again.iIndex = 0; // the same module heard on another adapter
    f.trx.PerformReceived("10.0.0.9,ACCF23000001,my-dev,1.2", again);
    QCOMPARE(f.trx.GetDevices().Count(), 1);
    QCOMPARE(f.Events("str").size(), 1);
    QCOMPARE(f.Events("newdev").size(), 0);
    TrBinding other{"10.0.0.1", 48899, "10.0.0.9", 5000, 0};
    f.trx.PerformReceived("10.0.0.9,ACCF23000001,my-dev,1.2", other);
    QCOMPARE(f.trx.GetDevices().Count(), 2); // another port is another entry
    QCOMPARE(f.Events("newdev").size(), 1);
}

// More senders than the registry lists: the first one left out raises one
// report, the rest of the flood none; once there is room again (a new search
// empties the list) a later overflow is reported again.
void TestTrx::fullRegistryReportedOnce()
{
    constexpr int kMax = 40;
    TFixture f;
    f.trx.GetDevices().SetMaxCount(kMax);
    QList<int> reports;
    QObject::connect(&f.trx, &TTrx::registryFull, [&](int max) { reports << max; });
    auto reply = [&](int i) {
        const QString ip = QStringLiteral("10.%1.%2.%3").arg(i >> 16 & 0xFF).arg(i >> 8 & 0xFF).arg(i & 0xFF);
        const TrBinding bind{"10.0.0.1", 48899, ip, 48899, 0};
        f.trx.PerformReceived(QStringLiteral("%1,%2,m,1").arg(ip).arg(0xACCF00000000LL + i, 12, 16, QLatin1Char('0')), bind);
    };
    for (int i = 1; i <= kMax; ++i)
        reply(i);
    QCOMPARE(f.trx.GetDevices().Count(), kMax);
    QVERIFY(reports.isEmpty());
    for (int i = kMax + 1; i <= kMax + 50; ++i)
        reply(i);
    QCOMPARE(f.trx.GetDevices().Count(), kMax);
    QCOMPARE(reports, QList<int>{kMax});
    f.trx.GetDevices().Clear();
    for (int i = 1; i <= kMax + 1; ++i)
        reply(i);
    QCOMPARE(reports, (QList<int>{kMax, kMax}));
}

void TestTrx::badInputNeverCrashes_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("only line ends") << QString("\r\n\r\n\n\r\r\r\n");
    QTest::newRow("binary") << QString::fromLatin1(QByteArray("\x00\x01\xff\xfe+OK=\x00\x7f", 10));
    QTest::newRow("unbalanced quotes") << QString("+OK=\"abc,\"\"d");
    QTest::newRow("huge") << ("+OK=" + QString(1 << 20, QLatin1Char('x')) + "," + QString(1000, QLatin1Char(',')));
    QTest::newRow("many lines") << QString("AT+XYZ\r\n").repeated(10000);
}

void TestTrx::badInputNeverCrashes()
{
    QFETCH(QString, text);
    for (bool headMode : {true, false}) {
        gbWaitModuleRespond = headMode;
        TFixture f;
        TDevice *dev = f.trx.AddTestDev(1);
        TQueryOrder *o = f.Query(dev, "XYZ");
        f.Query(dev, "ABC");
        f.Tick();
        f.trx.PerformParseOrder(dev, text);
        f.trx.PerformParseSearch(text, TrBinding{});
        f.Tick();
        // Whatever it said, the order is answered (success or failure) or still waits.
        QVERIFY(o->OrderStatus() == osSuccess || o->OrderStatus() == osFailure
                || o->OrderStatus() == osWaitResult);
        QCOMPARE(o->Params.Count(), 2);
        QCOMPARE(f.trx.GetDevices().Count(), 1);
    }
    gbWaitModuleRespond = true;
}

QTEST_GUILESS_MAIN(TestTrx)
#include "test_trx.moc"
