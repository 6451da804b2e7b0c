// The UDP transceiver on loopback: the "search" goes by unicast to a plain
// socket standing in for modules (no broadcast ever leaves this host), which
// answers with replies, junk and floods.
#include "comm/uUdpTrx.h"
#include "simprocess.h"
#include "support/uGlobals.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QUdpSocket>
#include <QtTest>

using namespace testsupport;

namespace {
bool WaitFor(const std::function<bool()> &done, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A transceiver bound to one loopback address of this run, searching a
// "module" socket on another.
struct TLoop {
    TUdpTrx trx;
    QUdpSocket module;
    quint16 port = FreeUdpPort();
    QList<TDevice *> newDevs;
    QList<QPair<TDevice *, QString>> strs;

    TLoop()
    {
        trx.UdpSvr()->LocalIpList = [](QStringList &l) { l = {LoopbackAddr(1)}; return 1; };
        trx.UdpSvr()->sBroadcastAddr = LoopbackAddr(5);
        // The stand-in module holds the search port on its own address of this
        // same host, which the port-owner check would take for a conflict.
        trx.UdpSvr()->UdpPortOwnerPid = [](quint16, const QStringList &) { return qint64(0); };
        TrUdpTrxParam p{QStringLiteral("FIND-ME"), port, port};
        trx.SetTrxParam(p);
        trx.SetQueueParams(50, 1);
        trx.RegisterOnNewDev([this](TDevice *d) { newDevs << d; });
        trx.RegisterOnRcvStr([this](TDevice *d, const QString &s) { strs.append({d, s}); });
        module.bind(QHostAddress(LoopbackAddr(5)), port);
    }
    QByteArray NextAtModule(int ms = 2000)
    {
        if (!module.hasPendingDatagrams() && !module.waitForReadyRead(ms))
            return QByteArray("<nothing>");
        return module.receiveDatagram().data();
    }
    void Reply(const QByteArray &data, quint16 fromPort = 0)
    {
        if (fromPort == 0) {
            module.writeDatagram(data, QHostAddress(LoopbackAddr(1)), port);
            return;
        }
        QUdpSocket other;
        other.bind(QHostAddress(LoopbackAddr(5)), fromPort);
        other.writeDatagram(data, QHostAddress(LoopbackAddr(1)), port);
    }
    QByteArray ValidReply(int i) const
    {
        return QStringLiteral("%1,ACCF23%2,m%3,1.0\r\n").arg(LoopbackAddr(5)).arg(i, 6, 10, QLatin1Char('0')).arg(i).toLatin1();
    }
};
}

class TestUdpTrx : public QObject {
    Q_OBJECT
private slots:
    void init() { gbDebug = false; gbShowStream = true; }
    void creation();
    void trxParam_data();
    void trxParam();
    void searchSendsTheWord();
    void commandsGoToTheReplySource();
    void unsolicitedTextFromKnownDevice();
    void junkFloodAddsNothing();
    void manyUnknownSendersRegistered();
    void activeState();
};

void TestUdpTrx::creation()
{
    TUdpTrx trx;
    QCOMPARE(trx.sSearchWord(), gsDefSearchWord.toUpper());
    QCOMPARE(trx.iSearchPort, uint16_t(48899));
    QVERIFY(!trx.GetIsActive());
    QCOMPARE(trx.GetCurrentDev(), nullptr);
    QCOMPARE(trx.UdpSvr()->BindingCount(), 0);
}

void TestUdpTrx::trxParam_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<bool>("applied");
    QTest::newRow("record") << 0 << true;
    QTest::newRow("pointer") << 1 << true;
    QTest::newRow("const pointer") << 2 << true;
    QTest::newRow("another type") << 3 << false;
    QTest::newRow("nothing") << 4 << false;
}

void TestUdpTrx::trxParam()
{
    QFETCH(int, form);
    QFETCH(bool, applied);
    TUdpTrx trx;
    TrUdpTrxParam p{QStringLiteral("abc"), 1234, 1234};
    std::any a;
    switch (form) {
    case 0: a = p; break;
    case 1: a = &p; break;
    case 2: a = static_cast<const TrUdpTrxParam *>(&p); break;
    case 3: a = QStringLiteral("abc"); break;
    default: break;
    }
    trx.SetTrxParam(a);
    QCOMPARE(trx.sSearchWord(), applied ? QStringLiteral("abc") : gsDefSearchWord.toUpper());
    QCOMPARE(trx.iSearchPort, applied ? uint16_t(1234) : uint16_t(48899));
}

void TestUdpTrx::searchSendsTheWord()
{
    TLoop l;
    l.trx.Search();
    QVERIFY(l.trx.GetIsActive());
    QCOMPARE(l.NextAtModule(), QByteArray("FIND-ME")); // the word as it is, no line end
    l.trx.SetSearchWord(QStringLiteral("other word"));
    l.trx.Search();
    QCOMPARE(l.NextAtModule(), QByteArray("other word"));
}

// A device's commands go to the address and port its search reply came
// from, through the binding it came in on.
void TestUdpTrx::commandsGoToTheReplySource()
{
    TLoop l;
    l.trx.Search();
    l.NextAtModule();
    QUdpSocket replier;
    QVERIFY(replier.bind(QHostAddress(LoopbackAddr(5)), 0));
    replier.writeDatagram(l.ValidReply(1), QHostAddress(LoopbackAddr(1)), l.port);
    QVERIFY(WaitFor([&] { return l.newDevs.size() == 1; }));
    TDevice *d = l.newDevs[0];
    QCOMPARE(d->BindPeerPort(), replier.localPort());
    QCOMPARE(d->BindIP(), LoopbackAddr(1));

    TQueryOrder *q = d->Orders.AddQuery(QStringLiteral("VER"));
    l.trx.GetRunner().Enqueue(d, q);
    // The send pass runs from the event loop: keep it turning while waiting.
    QVERIFY(WaitFor([&] { return replier.hasPendingDatagrams(); }));
    const QNetworkDatagram dg = replier.receiveDatagram();
    QCOMPARE(dg.data(), QByteArray("AT+VER\r\n"));
    QCOMPARE(dg.senderAddress().toString(), LoopbackAddr(1));
    QCOMPARE(quint16(dg.senderPort()), l.port);
    replier.writeDatagram("AT+VER\r\n\r\n+OK=4.2\r\n", QHostAddress(LoopbackAddr(1)), l.port);
    QVERIFY(WaitFor([&] { return q->OrderStatus() == osSuccess; }));
    QVERIFY(d->Queue.IsEmpty());
    QCOMPARE(l.trx.Devices().Count(), 1);
}

void TestUdpTrx::unsolicitedTextFromKnownDevice()
{
    TLoop l;
    l.trx.Search();
    l.NextAtModule();
    l.Reply(l.ValidReply(1));
    QVERIFY(WaitFor([&] { return l.newDevs.size() == 1; }));
    l.Reply("+ERR=-2\r\n");
    l.Reply(l.ValidReply(1)); // its search reply again: reply side, not a new device
    QVERIFY(WaitFor([&] { return l.strs.size() == 2; }));
    QCOMPARE(l.strs[0].second, QStringLiteral("+ERR=-2\r\n"));
    QCOMPARE(l.trx.Devices().Count(), 1);
    QCOMPARE(l.newDevs.size(), 1);
}

// Thousands of junk datagrams and near-miss replies register nothing; a
// valid reply afterwards is still registered.
void TestUdpTrx::junkFloodAddsNothing()
{
    TLoop l;
    l.trx.Search();
    l.NextAtModule();
    QRandomGenerator rng(7);
    const QList<QByteArray> nearMisses = {
        QByteArray(), QByteArray(65000, ','), "1.2.3.4,ACCF23000001,name", "1.2.3.4,ACCF23000001,my dev,1.0",
        "1.2.3.256,ACCF23000001,n,1.0", "1.2.3.4,AC-CF-23-00-00-01,n,1.0", "\"1.2.3.4,ACCF23000001\",n,1.0,x",
        QByteArray("1.2.3.4\0,ACCF23000001,n,1.0", 27)};
    int sent = 0;
    for (int i = 0; i < 3000; ++i) {
        QByteArray junk;
        if (i % 3 == 0) {
            junk = nearMisses[i / 3 % nearMisses.size()];
        } else {
            junk.resize(rng.bounded(1, 400));
            for (char &c : junk)
                c = char(rng.bounded(256));
        }
        // From many source ports: every one an unknown sender.
        QUdpSocket s;
        s.bind(QHostAddress(LoopbackAddr(6)), 0);
        if (s.writeDatagram(junk, QHostAddress(LoopbackAddr(1)), l.port) >= 0)
            ++sent;
        if (i % 200 == 0)
            QCoreApplication::processEvents();
    }
    QVERIFY(sent > 2900);
    // The valid reply queues up behind every junk datagram that got into the
    // receive buffer, so once it is registered all of them have been read.
    // While the flood still fills the buffer a reply may be dropped: it goes
    // again until one gets in (the same sender: registered once all the same).
    QElapsedTimer again;
    again.start();
    l.Reply(l.ValidReply(9));
    QVERIFY(WaitFor([&] {
        if (l.newDevs.isEmpty() && again.hasExpired(100)) {
            l.Reply(l.ValidReply(9));
            again.restart();
        }
        return !l.newDevs.isEmpty();
    }, 5000));
    QCOMPARE(l.trx.Devices().Count(), 1);
    QCOMPARE(l.newDevs.size(), 1);
    QCOMPARE(l.newDevs[0]->DsName, QStringLiteral("m9"));
}

// Valid replies from many senders the tool did not hear of: each registered
// once, by sender address and port.
void TestUdpTrx::manyUnknownSendersRegistered()
{
    TLoop l;
    l.trx.Search();
    l.NextAtModule();
    std::vector<std::unique_ptr<QUdpSocket>> senders;
    for (int i = 0; i < 300; ++i) {
        auto s = std::make_unique<QUdpSocket>();
        QVERIFY(s->bind(QHostAddress(LoopbackAddr(7)), 0));
        s->writeDatagram(l.ValidReply(i), QHostAddress(LoopbackAddr(1)), l.port);
        s->writeDatagram(l.ValidReply(i), QHostAddress(LoopbackAddr(1)), l.port); // twice: still one entry
        senders.push_back(std::move(s));
    }
    QVERIFY(WaitFor([&] { return l.strs.size() == 300; }));
    QCOMPARE(l.trx.Devices().Count(), 300);
    QCOMPARE(l.newDevs.size(), 300);
}

void TestUdpTrx::activeState()
{
    TLoop l;
    QVERIFY(!l.trx.SetIsActive(true)); // nothing bound yet: cannot activate
    l.trx.Search();
    QVERIFY(l.trx.GetIsActive());
    QVERIFY(l.trx.SetIsActive(false));
    QVERIFY(!l.trx.GetIsActive());
    QCOMPARE(l.trx.UdpSvr()->BindingCount(), 1); // the bindings stay, closed
    QVERIFY(l.trx.SetIsActive(true));
    QVERIFY(l.trx.GetIsActive());
}

QTEST_GUILESS_MAIN(TestUdpTrx)
#include "test_udptrx.moc"
