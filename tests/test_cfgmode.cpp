// The job facility (named one-shot waits, delays, cancelling) and the
// command-mode handshake built on it.
#include "comm/uCfgMode.h"
#include "platform/uJobs.h"
#include "support/uProFun.h"

#include <QtTest>
#include <QThread>

namespace {
// A module at the far end, answering from inside the send call the way a fast
// module's answer arrives while the serial transceiver pumps events after a
// write.
struct TFakeModule {
    TJobs &jobs;
    bool answerA = true;
    bool answerOk = true;
    int pumpMs = 0;
    QStringList sent;

    void Send(const QString &s)
    {
        sent << s;
        if (s == QLatin1String("+++") && answerA)
            jobs.Signal(TCfgMode::kSignalA);
        else if (s == QLatin1String("a") && answerOk)
            jobs.Signal(TCfgMode::kSignalOk);
        DelayMs(pumpMs);
    }
};

struct TResult {
    bool ok;
    QString line;
};
} // namespace

class TestCfgMode : public QObject {
    Q_OBJECT
private slots:
    void waitFiresOnceAndNotInsideSignal();
    void signalWithoutWaitIsDropped();
    void delayRunsLaterAndCancels();
    void cancelAllDropsQueuedJobs();
    void clearSignalWaitsAndCancelOwner();
    void signalFromAnotherThread();

    void handshake_data();
    void handshake();
    void plusOkBeforeA();
    void secondRunCancelsFirst();
    void limitCountedFromPlusPlusPlus();
    void destroyedMidRun();
    void entm();
};

void TestCfgMode::waitFiresOnceAndNotInsideSignal()
{
    TJobs jobs;
    int runs = 0;
    jobs.WaitSignal(QStringLiteral("s"), [&] { ++runs; });
    QCOMPARE(jobs.WaitCount(QStringLiteral("s")), 1);
    jobs.Signal(QStringLiteral("s"));
    QCOMPARE(runs, 0); // queued, not run inside the raiser
    QCOMPARE(jobs.WaitCount(QStringLiteral("s")), 0);
    QVERIFY(QTest::qWaitFor([&] { return runs == 1; }, 2000));
    jobs.Signal(QStringLiteral("s"));
    QTest::qWait(50);
    QCOMPARE(runs, 1); // one-shot
    QCOMPARE(jobs.PendingCount(), 0);
}

void TestCfgMode::signalWithoutWaitIsDropped()
{
    TJobs jobs;
    int runs = 0;
    jobs.Signal(QStringLiteral("s"));
    jobs.WaitSignal(QStringLiteral("s"), [&] { ++runs; });
    QTest::qWait(50);
    QCOMPARE(runs, 0);
    // Two waits on one name both fire, in arming order; other names do not.
    QStringList order;
    jobs.WaitSignal(QStringLiteral("s"), [&] { order << "second"; });
    jobs.WaitSignal(QStringLiteral("t"), [&] { order << "other"; });
    jobs.Signal(QStringLiteral("s"));
    QVERIFY(QTest::qWaitFor([&] { return runs == 1; }, 2000));
    QTest::qWait(20);
    QCOMPARE(order, QStringList{"second"});
    QCOMPARE(jobs.WaitCount(QStringLiteral("t")), 1);
}

void TestCfgMode::delayRunsLaterAndCancels()
{
    TJobs jobs;
    QStringList order;
    jobs.Delay(60, [&] { order << "late"; });
    jobs.Delay(10, [&] { order << "early"; });
    const TJobs::THandle h = jobs.Delay(30, [&] { order << "cancelled"; });
    jobs.Cancel(h);
    QCOMPARE(jobs.PendingCount(), 2);
    QVERIFY(QTest::qWaitFor([&] { return order.size() == 2; }, 2000));
    QTest::qWait(60);
    QCOMPARE(order, (QStringList{"early", "late"}));
    QCOMPARE(jobs.PendingCount(), 0);
}

void TestCfgMode::cancelAllDropsQueuedJobs()
{
    TJobs jobs;
    int runs = 0;
    jobs.WaitSignal(QStringLiteral("s"), [&] { ++runs; });
    jobs.WaitSignal(QStringLiteral("u"), [&] { ++runs; });
    jobs.Delay(20, [&] { ++runs; });
    jobs.Signal(QStringLiteral("s")); // fired and queued, not yet run
    QCOMPARE(jobs.PendingCount(), 3);
    jobs.CancelAll();
    QCOMPARE(jobs.PendingCount(), 0);
    jobs.Signal(QStringLiteral("u"));
    QTest::qWait(80);
    QCOMPARE(runs, 0);

    // A job may cancel everything, itself included, and arm new jobs.
    jobs.WaitSignal(QStringLiteral("s"), [&] {
        jobs.CancelAll();
        jobs.Delay(0, [&] { runs += 10; });
    });
    jobs.WaitSignal(QStringLiteral("s"), [&] { ++runs; }); // fired with it, cancelled by it
    jobs.Signal(QStringLiteral("s"));
    QVERIFY(QTest::qWaitFor([&] { return runs == 10; }, 2000));
    QTest::qWait(20);
    QCOMPARE(runs, 10);
}

void TestCfgMode::clearSignalWaitsAndCancelOwner()
{
    TJobs jobs;
    int a = 0, b = 0;
    int ownerA = 0, ownerB = 0;
    jobs.WaitSignal(QStringLiteral("s"), [&] { ++a; }, &ownerA);
    jobs.WaitSignal(QStringLiteral("t"), [&] { ++a; }, &ownerA);
    jobs.Delay(10, [&] { ++a; }, &ownerA);
    jobs.WaitSignal(QStringLiteral("t"), [&] { ++b; }, &ownerB);
    jobs.ClearSignalWaits(QStringLiteral("s"));
    QCOMPARE(jobs.WaitCount(QStringLiteral("s")), 0);
    jobs.CancelOwner(&ownerA);
    QCOMPARE(jobs.PendingCount(), 1);
    jobs.Signal(QStringLiteral("s"));
    jobs.Signal(QStringLiteral("t"));
    QVERIFY(QTest::qWaitFor([&] { return b == 1; }, 2000));
    QTest::qWait(30);
    QCOMPARE(a, 0);
}

void TestCfgMode::signalFromAnotherThread()
{
    TJobs jobs;
    QThread *ranOn = nullptr;
    jobs.WaitSignal(QStringLiteral("s"), [&] { ranOn = QThread::currentThread(); });
    QThread *worker = QThread::create([&] { jobs.Signal(QStringLiteral("s")); });
    worker->start();
    QVERIFY(QTest::qWaitFor([&] { return ranOn != nullptr; }, 5000));
    QCOMPARE(ranOn, QThread::currentThread());
    worker->wait();
    delete worker;
}

void TestCfgMode::handshake_data()
{
    QTest::addColumn<bool>("answerA");
    QTest::addColumn<bool>("answerOk");
    QTest::addColumn<int>("pumpMs");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<bool>("succeeded");
    QTest::newRow("answered") << true << true << 0 << QStringList{"+++", "a"} << true;
    // The serial transceiver pumps events for a while after each write: the
    // whole handshake can finish inside the "+++" send.
    QTest::newRow("answered while sending") << true << true << 200 << QStringList{"+++", "a"} << true;
    QTest::newRow("a but never +ok") << true << false << 0 << QStringList{"+++", "a"} << false;
    QTest::newRow("no answer") << false << false << 0 << QStringList{"+++"} << false;
}

void TestCfgMode::handshake()
{
    QFETCH(bool, answerA);
    QFETCH(bool, answerOk);
    QFETCH(int, pumpMs);
    QFETCH(QStringList, sent);
    QFETCH(bool, succeeded);
    TJobs jobs;
    TFakeModule module{jobs, answerA, answerOk, pumpMs, {}};
    TCfgMode cfg(jobs, [&](const QString &s) { module.Send(s); });
    cfg.SetLimitMs(400);
    QList<TResult> results;
    cfg.OnResult = [&](bool ok, const QString &line) { results.append({ok, line}); };
    cfg.ActionEnCfgExecute();
    QVERIFY(QTest::qWaitFor([&] { return !results.isEmpty(); }, 5000));
    // Past the limit: still exactly one report, and nothing left pending.
    QTest::qWait(cfg.LimitMs() + 200);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().ok, succeeded);
    QCOMPARE(results.first().line, succeeded ? TCfgMode::kSucceedLine : TCfgMode::kFailureLine);
    QCOMPARE(module.sent, sent);
    QCOMPARE(cfg.State(), TCfgMode::csIdle);
    QCOMPARE(jobs.PendingCount(), 0);
}

void TestCfgMode::plusOkBeforeA()
{
    TJobs jobs;
    QStringList sent;
    TCfgMode cfg(jobs, [&](const QString &s) { sent << s; });
    cfg.SetLimitMs(300);
    QList<TResult> results;
    cfg.OnResult = [&](bool ok, const QString &line) { results.append({ok, line}); };
    cfg.ActionEnCfgExecute();
    jobs.Signal(TCfgMode::kSignalOk); // nobody waits for it yet
    QTest::qWait(20);
    QCOMPARE(cfg.State(), TCfgMode::csWaitA);
    QVERIFY(QTest::qWaitFor([&] { return !results.isEmpty(); }, 5000));
    QVERIFY(!results.first().ok);
    QCOMPARE(sent, QStringList{"+++"});
}

void TestCfgMode::secondRunCancelsFirst()
{
    TJobs jobs;
    QStringList sent;
    TCfgMode cfg(jobs, [&](const QString &s) { sent << s; });
    cfg.SetLimitMs(400);
    QList<TResult> results;
    cfg.OnResult = [&](bool ok, const QString &line) { results.append({ok, line}); };

    cfg.ActionEnCfgExecute();
    jobs.Signal(TCfgMode::kSignalA);
    QVERIFY(QTest::qWaitFor([&] { return cfg.State() == TCfgMode::csWaitOk; }, 2000));
    QTest::qWait(200); // the first run's limit is half spent
    cfg.ActionEnCfgExecute();
    QCOMPARE(cfg.State(), TCfgMode::csWaitA);
    // The first run's "+ok" wait is gone: this "+ok" moves nothing.
    jobs.Signal(TCfgMode::kSignalOk);
    QTest::qWait(300); // past the first run's limit
    QVERIFY(results.isEmpty());
    // The second run finishes on its own.
    jobs.Signal(TCfgMode::kSignalA);
    QVERIFY(QTest::qWaitFor([&] { return cfg.State() == TCfgMode::csWaitOk; }, 2000));
    jobs.Signal(TCfgMode::kSignalOk);
    QVERIFY(QTest::qWaitFor([&] { return !results.isEmpty(); }, 2000));
    QTest::qWait(cfg.LimitMs());
    QCOMPARE(results.size(), 1);
    QVERIFY(results.first().ok);
    QCOMPARE(sent, (QStringList{"+++", "a", "+++", "a"}));
}

void TestCfgMode::limitCountedFromPlusPlusPlus()
{
    // The send of "+++" itself takes longer than the limit: the failure is due
    // while it is still under way, not a full limit after it returns.
    TJobs jobs;
    TFakeModule module{jobs, false, false, 500, {}};
    TCfgMode cfg(jobs, [&](const QString &s) { module.Send(s); });
    cfg.SetLimitMs(100);
    QList<TResult> results;
    cfg.OnResult = [&](bool ok, const QString &line) { results.append({ok, line}); };
    cfg.ActionEnCfgExecute();
    QCOMPARE(results.size(), 1);
    QVERIFY(!results.first().ok);
}

void TestCfgMode::destroyedMidRun()
{
    TJobs jobs;
    int reports = 0;
    {
        TCfgMode cfg(jobs, [](const QString &) {});
        cfg.SetLimitMs(50);
        cfg.OnResult = [&](bool, const QString &) { ++reports; };
        cfg.ActionEnCfgExecute();
        jobs.Signal(TCfgMode::kSignalA); // queued job A refers to cfg
    }
    QCOMPARE(jobs.PendingCount(), 0);
    QTest::qWait(150);
    QCOMPARE(reports, 0);
}

void TestCfgMode::entm()
{
    TJobs jobs;
    QStringList sent;
    TCfgMode cfg(jobs, [&](const QString &s) { sent << s; });
    cfg.ActionEntmExecute();
    QCOMPARE(sent, QStringList{"AT+ENTM\r\n"});
    QCOMPARE(jobs.PendingCount(), 0);
}

QTEST_GUILESS_MAIN(TestCfgMode)
#include "test_cfgmode.moc"
