// The serial transceiver against a pseudo-terminal: its single device, the
// port settings it passes on, the pause after each write before the next
// queued order, the pieces it announces, queued orders, and the far end going
// away.
#include "comm/uCfgMode.h"
#include "comm/uUartTrx.h"
#include "platform/manualclock.h"
#include "ptypair.h"
#include "support/uGlobals.h"

#include <QtTest>

using testsupport::TPtyPair;

namespace {
// A transceiver on the slave side of a fresh pty, with its log recorded.
struct TUartFixture {
    TPtyPair pty;
    TUartTrx trx;
    std::shared_ptr<TRecordingSink> sink = std::make_shared<TRecordingSink>();

    explicit TUartFixture(quint32 baud = 115200, int sendDelayMs = 0, TClock &clock = TClock::System())
        : trx(nullptr, clock)
    {
        trx.CreatLogCtrl(sink);
        trx.SetSendDelayMs(sendDelayMs);
        TrOpenCom p;
        p.sComName = pty.SlavePath();
        p.BaudRate = baud;
        trx.SetTrxParam(p);
    }
    QStringList Messages() const
    {
        QStringList out;
        for (const QList<TrLogLine> &call : sink->Calls())
            out << call.last().sText;
        return out;
    }
};
} // namespace

class TestUartTrx : public QObject {
    Q_OBJECT
private slots:
    void currentDevice();
    void trxParam_data();
    void trxParam();
    void trxParamOtherRecordIgnored();
    void activeAndOpenFailure();
    void devsHint();
    void handshakeSignals_data();
    void handshakeSignals();
    void sendPausesWhileEventsRun();
    void emptyTextIsASendFailure();
    void queuedReadOverThePort();
    void farEndGoneWhileOrdersWait();
    void handshakeOverThePort_data();
    void handshakeOverThePort();
    void debugLogsHexAndAscii();
};

void TestUartTrx::currentDevice()
{
    TUartTrx trx;
    QCOMPARE(trx.GetDevices().Count(), 1); // created with the transceiver
    TDevice *dev = trx.GetCurrentDev();
    QVERIFY(dev);
    QCOMPARE(trx.GetCurrentDev(), dev);
    QVERIFY(dev->DbChecked);
    QVERIFY(dev->DsIp.isEmpty() && dev->DsMac.isEmpty() && dev->DsName.isEmpty() && dev->DsVer.isEmpty());
    trx.SetCurrentDev(nullptr); // ignored
    QCOMPARE(trx.GetCurrentDev(), dev);

    // The device list's clear button empties the registry: a fresh entry comes.
    dev->DbChecked = false;
    trx.GetDevices().Clear();
    TDevice *fresh = trx.GetCurrentDev();
    QVERIFY(fresh);
    QVERIFY(fresh->DbChecked);
    QCOMPARE(trx.GetDevices().Count(), 1);
    QCOMPARE(trx.GetCurrentDev(), fresh);
}

void TestUartTrx::trxParam_data()
{
    QTest::addColumn<QString>("fc");
    QTest::addColumn<bool>("hardware");
    QTest::newRow("FC") << "FC" << true;
    QTest::newRow("NFC") << "NFC" << false;
    QTest::newRow("FCR like NFC") << "FCR" << false;
}

void TestUartTrx::trxParam()
{
    QFETCH(QString, fc);
    QFETCH(bool, hardware);
    TUartTrx trx;
    TrOpenCom p;
    p.sComName = QStringLiteral("ttyUSB7");
    p.BaudRate = 4800;
    p.Parity = prEven;
    p.ByteSize = bs7;
    p.StopBits = sb2;
    p.iReadIntervalTimeout = 50;
    p.FcType = FcTypeByName(fc);
    trx.SetTrxParam(&p); // by address, as the window passes it
    TCommCtrl *c = trx.Comm();
    QCOMPARE(c->CommName(), QStringLiteral("ttyUSB7"));
    QCOMPARE(c->BaudRate(), 4800u);
    QCOMPARE(c->Parity(), prEven);
    QCOMPARE(c->ByteSize(), bs7);
    QCOMPARE(c->StopBits(), sb2);
    QCOMPARE(c->ReadIntervalTimeout(), 50u);
    QCOMPARE(c->HardwareFlowControl(), hardware);
}

void TestUartTrx::trxParamOtherRecordIgnored()
{
    TUartTrx trx;
    trx.Comm()->SetCommName(QStringLiteral("kept"));
    trx.SetTrxParam(std::any(42));
    trx.SetTrxParam(std::any());
    QCOMPARE(trx.Comm()->CommName(), QStringLiteral("kept"));
}

void TestUartTrx::activeAndOpenFailure()
{
    TUartFixture f(9600);
    QVERIFY(f.pty.IsValid());
    QVERIFY(!f.trx.GetIsActive());
    QVERIFY(f.trx.SetIsActive(true));
    QVERIFY(f.trx.GetIsActive());
    QCOMPARE(f.Messages().last(), f.pty.SlavePath() + QStringLiteral(" (9600,None,_8,_1,148) Opend "));
    QVERIFY(f.trx.SetIsActive(false));
    QVERIFY(!f.trx.GetIsActive());
    QCOMPARE(f.Messages().last(), QStringLiteral("Serial port ") + f.pty.SlavePath() + QStringLiteral(" closed"));

    // A port that cannot be opened: the warning, and the transceiver stays usable.
    TrOpenCom bad;
    bad.sComName = QStringLiteral("/dev/mirdo-no-such-port");
    f.trx.SetTrxParam(bad);
    QVERIFY(!f.trx.SetIsActive(true));
    QVERIFY(!f.trx.GetIsActive());
    QVERIFY(f.Messages().contains(QStringLiteral("/dev/mirdo-no-such-port Open Failure ")));
    TrOpenCom good;
    good.sComName = f.pty.SlavePath();
    f.trx.SetTrxParam(good);
    QVERIFY(f.trx.SetIsActive(true));
    f.trx.SendStrToDev(f.trx.GetCurrentDev(), QStringLiteral("AT+VER\r\n"));
    QCOMPARE(f.pty.ReadUntil("\r\n", 5000), QByteArray("AT+VER\r\n"));
}

void TestUartTrx::devsHint()
{
    TUartTrx trx;
    QCOMPARE(trx.GetDevsHint(), QStringLiteral("After modify, please reboot to take effect."));
}

// Pieces from the far end (each written after a pause longer than the read
// interval) are announced exactly as they came: the handshake counts only a
// piece that is "a" or "+ok" and nothing else.
void TestUartTrx::handshakeSignals_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<int>("aCount");
    QTest::addColumn<int>("okCount");
    QTest::newRow("a") << QByteArrayList{"a"} << 1 << 0;
    QTest::newRow("+ok") << QByteArrayList{"+ok"} << 0 << 1;
    QTest::newRow("a then +ok") << QByteArrayList{"a", "+ok"} << 1 << 1;
    QTest::newRow("a with line end") << QByteArrayList{"a\r\n"} << 0 << 0;
    QTest::newRow("a glued to more") << QByteArrayList{"a+ok"} << 0 << 0;
    QTest::newRow("a cut over two pieces") << QByteArrayList{"a\r", "\n"} << 0 << 0;
    QTest::newRow("+ok cut") << QByteArrayList{"+o", "k"} << 0 << 0;
    QTest::newRow("upper case") << QByteArrayList{"A", "+OK"} << 0 << 0;
    QTest::newRow("blank before") << QByteArrayList{" a"} << 0 << 0;
}

void TestUartTrx::handshakeSignals()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(int, aCount);
    QFETCH(int, okCount);
    TUartFixture f(9600); // 148 ms read interval
    QVERIFY(f.trx.SetIsActive(true));
    QByteArrayList announced;
    QObject::connect(&f.trx, &TUartTrx::pieceReceived, [&](const QByteArray &b) { announced << b; });
    int received = 0;
    f.trx.RegisterOnRcvStr([&](TDevice *dev, const QString &) {
        QCOMPARE(dev, f.trx.GetCurrentDev());
        ++received;
    });
    // Each write goes once the one before has come through as a piece of its
    // own, so the gap between them is longer than the read interval.
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QVERIFY(f.pty.Write(pieces[i]));
        QVERIFY(QTest::qWaitFor([&] { return announced.size() > i; }, 5000));
    }
    QVERIFY(QTest::qWaitFor([&] { return received == pieces.size(); }, 5000));
    QCOMPARE(announced, pieces);
    QCOMPARE(int(announced.count("a")), aCount);
    QCOMPARE(int(announced.count("+ok")), okCount);
}

// After a write the next queued order waits for the pause (the module's
// answer comes in first); the clock is a manual one, so the wait is exact.
void TestUartTrx::sendPausesWhileEventsRun()
{
    TPtyPair pty;
    TManualClock clock;
    TUartTrx trx(nullptr, clock);
    trx.CreatLogCtrl(std::make_shared<TRecordingSink>());
    trx.SetSendDelayMs(200);
    TrOpenCom p;
    p.sComName = pty.SlavePath();
    trx.SetTrxParam(p);
    QVERIFY(trx.SetIsActive(true));
    TDevice *dev = trx.GetCurrentDev();
    TQueryOrder *ver = dev->Orders.AddQuery(QStringLiteral("VER"));

    clock.Advance(1000);
    trx.SendStrToDev(dev, QStringLiteral("a")); // a direct write at t=1000
    trx.GetRunner().Enqueue(dev, ver);
    trx.tmrSendTimer();
    QCOMPARE(ver->OrderStatus(), osUnExecuted); // not before t=1200
    clock.Advance(199);
    QCOMPARE(ver->OrderStatus(), osUnExecuted);
    clock.Advance(1);
    QCOMPARE(ver->OrderStatus(), osWaitResult);
    QCOMPARE(pty.ReadUntil("AT+VER\r\n", 5000), QByteArray("aAT+VER\r\n"));

    // A refused write (port closed) asks for no pause: the next order is
    // attempted at the very next pass.
    TUartTrx closed(nullptr, clock);
    closed.CreatLogCtrl(std::make_shared<TRecordingSink>());
    TDevice *cdev = closed.GetCurrentDev();
    closed.SendStrToDev(cdev, QStringLiteral("a"));
    QVERIFY(!closed.LastSendOk());
    TQueryOrder *mac = cdev->Orders.AddQuery(QStringLiteral("MAC"));
    closed.GetRunner().Enqueue(cdev, mac);
    closed.tmrSendTimer();
    QCOMPARE(mac->OrderStatus(), osWaitResult);
}

void TestUartTrx::emptyTextIsASendFailure()
{
    TUartFixture f;
    QVERIFY(f.trx.SetIsActive(true));
    f.sink->Clear();
    f.trx.SendStrToDev(f.trx.GetCurrentDev(), QString());
    QCOMPARE(f.Messages(), QStringList{QStringLiteral("Send failure !")});
    // Nothing went to the port: the first bytes there are the next text's.
    f.trx.SendStrToDev(f.trx.GetCurrentDev(), QStringLiteral("AT+VER\r\n"));
    QVERIFY(f.trx.LastSendOk());
    QCOMPARE(f.pty.ReadUntil("AT+VER\r\n", 5000), QByteArray("AT+VER\r\n"));
}

void TestUartTrx::queuedReadOverThePort()
{
    // The passes run on a manual clock: however long the far end takes, an
    // order is not resent behind its back.
    TManualClock clock;
    TUartFixture f(115200, 50, clock);
    QVERIFY(f.trx.SetIsActive(true));
    f.trx.SetQueueParams(300, 2);
    TDevice *dev = f.trx.GetCurrentDev();
    TQueryOrder *ver = dev->Orders.AddQuery(QStringLiteral("VER"));
    ver->Params.Add();
    TSaveOrder *save = dev->Orders.AddSave(QStringLiteral("WANN"), QStringLiteral("DHCP"));
    QList<TOrderStatus> results;
    f.trx.RegisterOnRcvQuery([&](TDevice *d, TQueryOrder *o) {
        QCOMPARE(d, dev);
        results << o->OrderStatus();
    });
    f.trx.RegisterOnRcvSave([&](TDevice *, TSaveOrder *o) { results << o->OrderStatus(); });
    f.trx.GetRunner().Enqueue(dev, {ver, save});
    clock.Advance(300); // the first pass

    // The module: echo, then the answer, in one piece.
    QByteArray got = f.pty.ReadUntil("AT+VER\r\n", 5000);
    QCOMPARE(got, QByteArray("AT+VER\r\n"));
    QVERIFY(f.pty.Write("AT+VER\r\n\r\n+OK=2.1.0\r\n"));
    // The answer sends the next order once the pause after the last write is over.
    QVERIFY(QTest::qWaitFor([&] { return results.size() == 1; }, 5000));
    QCOMPARE(save->OrderStatus(), osUnExecuted);
    clock.Advance(50);
    QCOMPARE(save->OrderStatus(), osWaitResult);
    got = f.pty.ReadUntil("AT+WANN=DHCP\r\n", 5000);
    QCOMPARE(got, QByteArray("AT+WANN=DHCP\r\n"));
    QVERIFY(f.pty.Write("AT+WANN=DHCP\r\n\r\n+OK\r\n"));
    QVERIFY(QTest::qWaitFor([&] { return results.size() == 2; }, 5000));
    QCOMPARE(results, (QList<TOrderStatus>{osSuccess, osSuccess}));
    QCOMPARE(ver->Params.sParamsQueried(), QStringLiteral("2.1.0"));
}

void TestUartTrx::farEndGoneWhileOrdersWait()
{
    // The passes run on a manual clock: the resend, the time-out and the
    // passes after it come when the test moves time on.
    TManualClock clock;
    auto f = std::make_unique<TUartFixture>(115200, 20, clock);
    QVERIFY(f->trx.SetIsActive(true));
    f->trx.SetQueueParams(100, 1);
    TDevice *dev = f->trx.GetCurrentDev();
    TQueryOrder *ver = dev->Orders.AddQuery(QStringLiteral("VER"));
    TQueryOrder *mac = dev->Orders.AddQuery(QStringLiteral("MAC"));
    QList<TOrderStatus> results;
    f->trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *o) { results << o->OrderStatus(); });
    f->trx.GetRunner().Enqueue(dev, {ver, mac});
    clock.Advance(100);
    QCOMPARE(f->pty.ReadUntil("AT+VER\r\n", 5000), QByteArray("AT+VER\r\n"));
    f->pty.Write("AT+VER\r\n"); // the echo only, then the cable is pulled
    f->pty.CloseMaster();
    QVERIFY(QTest::qWaitFor([&] { return !f->trx.GetIsActive(); }, 5000));
    // The order that was waiting is resent into the closed port and times out;
    // the rest of the queue goes with it.
    for (int i = 0; i < 10 && results.isEmpty(); ++i)
        clock.Advance(100);
    QCOMPARE(results.size(), 1);
    // Many passes later, nothing more was reported (the other order was dropped).
    clock.Advance(2000);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first(), osRequestTimedOut);
    QCOMPARE(ver->iSendedNum(), 1);
    QVERIFY(dev->Queue.IsEmpty());
    const QStringList msgs = f->Messages();
    QVERIFY(msgs.contains(QStringLiteral("Serial port ") + f->pty.SlavePath() + QStringLiteral(" closed")));
    QVERIFY(std::any_of(msgs.begin(), msgs.end(), [](const QString &m) { return m.contains(QLatin1String(" lost:")); }));
    f.reset(); // nothing left running refers to the gone port
    QCOMPARE(clock.PendingCount(), 0);
    // Events posted before this marker are delivered before it.
    bool flushed = false;
    QMetaObject::invokeMethod(qApp, [&flushed] { flushed = true; }, Qt::QueuedConnection);
    QVERIFY(QTest::qWaitFor([&] { return flushed; }, 5000));
}

void TestUartTrx::handshakeOverThePort_data()
{
    QTest::addColumn<QByteArray>("answerToPlus");
    QTest::addColumn<QByteArray>("answerToA");
    QTest::addColumn<bool>("succeeded");
    QTest::newRow("answered") << QByteArray("a") << QByteArray("+ok") << true;
    QTest::newRow("never +ok") << QByteArray("a") << QByteArray() << false;
    QTest::newRow("a with line end") << QByteArray("a\r\n") << QByteArray("+ok") << false;
    QTest::newRow("silent") << QByteArray() << QByteArray() << false;
}

void TestUartTrx::handshakeOverThePort()
{
    QFETCH(QByteArray, answerToPlus);
    QFETCH(QByteArray, answerToA);
    QFETCH(bool, succeeded);
    // The pause after each write as in the program. The limit runs on a
    // manual clock: a failure comes only when the test moves time past it.
    TUartFixture f(115200, TUartTrx::kDefSendDelayMs);
    QVERIFY(f.trx.SetIsActive(true));
    f.trx.Comm()->SetReadIntervalTimeout(20);
    TManualClock clock;
    TCfgMode cfg([&](const QString &s) { f.trx.SendStrToDev(f.trx.GetCurrentDev(), s); }, clock);
    QObject::connect(&f.trx, &TUartTrx::pieceReceived, &cfg, &TCfgMode::PieceReceived);
    QList<bool> results;
    cfg.OnResult = [&](bool ok, const QString &) { results << ok; };
    int answered = 0; // texts of the tool the module has answered
    QByteArray fromTool;
    QTimer module;
    QObject::connect(&module, &QTimer::timeout, [&] {
        fromTool += f.pty.ReadFor(0);
        if (fromTool == "+++" || fromTool == "a") {
            const QByteArray answer = fromTool == "+++" ? answerToPlus : answerToA;
            if (!answer.isEmpty())
                f.pty.Write(answer);
            fromTool.clear();
            ++answered;
        }
    });
    int pieces = 0;
    QObject::connect(&f.trx, &TUartTrx::pieceReceived, [&] { ++pieces; });
    module.start(5);
    cfg.ActionEnCfgExecute();
    if (succeeded) {
        QVERIFY(QTest::qWaitFor([&] { return !results.isEmpty(); }, 5000));
    } else {
        // Wait until the module has heard every text the tool will send and
        // the tool has taken in every answer, then let the limit run out.
        const bool toolSendsA = answerToPlus == "a";
        const int texts = toolSendsA ? 2 : 1;
        const int answers = int(!answerToPlus.isEmpty()) + int(toolSendsA && !answerToA.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return answered == texts && pieces == answers; }, 5000));
        QVERIFY(results.isEmpty());
        clock.Advance(cfg.LimitMs());
    }
    clock.Advance(10 * cfg.LimitMs());
    QCOMPARE(results, QList<bool>{succeeded});
    QCOMPARE(cfg.State(), TCfgMode::csIdle);
}

void TestUartTrx::debugLogsHexAndAscii()
{
    gbDebug = true;
    TUartTrx trx;
    TRichEditCtrl *log = trx.CreatLogCtrl(std::make_shared<TRecordingSink>());
    gbDebug = false;
    QCOMPARE(log->DataHexAscType, haUnknow);
    TRichEditCtrl *plain = trx.CreatLogCtrl(std::make_shared<TRecordingSink>());
    QCOMPARE(plain->DataHexAscType, haAsc);
    QCOMPARE(trx.Comm()->LogCtrl(), plain);
}

QTEST_GUILESS_MAIN(TestUartTrx)
#include "test_uarttrx.moc"
