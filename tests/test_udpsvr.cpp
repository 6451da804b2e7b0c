// The UDP endpoint on real sockets: loopback addresses of this run stand in
// for the host's adapters and a plain socket for the module, so that nothing
// here needs privileges; the port owner comes from a real mirdo-sim process.
#include "comm/uUdpSvr.h"
#include "simprocess.h"
#include "support/uGlobals.h"
#include "support/uPublic.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

using namespace testsupport;

namespace {
struct TRead {
    QString text;
    TrBinding binding;
};

// An endpoint on the given loopback addresses, recording what it reads and logs.
struct TFixture {
    TUdpSvr svr;
    std::shared_ptr<TRecordingSink> sink = std::make_shared<TRecordingSink>();
    QList<TRead> reads;
    QStringList ips;

    explicit TFixture(const QStringList &addrs) : ips(addrs)
    {
        svr.LocalIpList = [this](QStringList &list) { list = ips; return int(list.size()); };
        svr.CreatLogCtrl(sink);
        svr.OnUDPRead = [this](const QString &t, const TrBinding &b) { reads.append({t, b}); };
    }
    // Message lines of the log (headers dropped), in order.
    QStringList Messages() const
    {
        QStringList out;
        for (const TrLogLine &l : sink->Lines())
            if (!l.sText.startsWith(QLatin1Char('>')))
                out << l.sText;
        return out;
    }
    QStringList Headers() const
    {
        QStringList out;
        for (const TrLogLine &l : sink->Lines())
            if (l.sText.startsWith(QLatin1Char('>')))
                out << l.sText;
        return out;
    }
    bool WaitReads(int n, int ms = 3000)
    {
        QElapsedTimer t;
        t.start();
        while (reads.size() < n && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return reads.size() >= n;
    }
};
}

class TestUdpSvr : public QObject {
    Q_OBJECT
private slots:
    void init();
    void bindAndReceive_data();
    void bindAndReceive();
    void sendThroughBindings();
    void bindingsUpToDate();
    void noAddresses();
    void bindRefused();
    void portHeldByAnotherProcess();
    void badDatagrams();
    void burstIsNotDropped();
    void failedSendLoggedOnce();
    void handlerRebuildsBindings();
    void asciiOnTheWire();
};

void TestUdpSvr::init()
{
    gbDebug = false;
    gbShowStream = true;
}

void TestUdpSvr::bindAndReceive_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("kind");
    QTest::newRow("search reply") << QByteArray("127.0.0.5,ACCF23000001,dev,1.0") << int(ltRxOk);
    QTest::newRow("ERR line") << QByteArray("ERR=-2") << int(ltRxErr);
    QTest::newRow("err in lower case") << QByteArray("err=-2") << int(ltRxOk);
    QTest::newRow("line end first") << QByteArray("\r\nERR=-2\r\n") << int(ltRxOk);
    QTest::newRow("plus first") << QByteArray("+ERR=-2") << int(ltRxOk);
}

void TestUdpSvr::bindAndReceive()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, kind);
    TFixture f({LoopbackAddr(1)});
    const quint16 port = FreeUdpPort();
    QVERIFY2(f.svr.F5Bindings(port), qPrintable(f.svr.sLastError()));
    QVERIFY(f.svr.Active());
    QCOMPARE(f.svr.BindingCount(), 1);
    QCOMPARE(f.svr.BindingPort(0), port);

    QUdpSocket module;
    QVERIFY(module.bind(QHostAddress(LoopbackAddr(5)), 0));
    gbDebug = true;
    module.writeDatagram(payload, QHostAddress(LoopbackAddr(1)), port);
    QVERIFY(f.WaitReads(1));
    const TRead r = f.reads[0];
    QCOMPARE(r.text, QString::fromLatin1(payload));
    QCOMPARE(r.binding.sLocalIp, LoopbackAddr(1));
    QCOMPARE(r.binding.wLocalPort, port);
    QCOMPARE(r.binding.sPeerIp, LoopbackAddr(5));
    QCOMPARE(r.binding.wPeerPort, module.localPort());
    QCOMPARE(r.binding.iIndex, 0);

    // The text, then its hex form, both under the datagram's label and kind.
    const QString label = QStringLiteral("[%1:%2 <- %3:%4]").arg(LoopbackAddr(1)).arg(port).arg(LoopbackAddr(5)).arg(module.localPort());
    const QStringList msgs = f.Messages();
    QVERIFY(msgs.size() >= 2);
    QCOMPARE(msgs.at(msgs.size() - 2), QString::fromLatin1(payload));
    QCOMPARE(msgs.last(), BytesToHexStr(payload, QStringLiteral(" ")));
    const QStringList heads = f.Headers();
    QVERIFY(heads.last().contains(label));
    QVERIFY(heads.last().contains(TRichEditCtrl::HexAscMark(haHex)));
    QVERIFY(heads.at(heads.size() - 2).contains(TRichEditCtrl::HexAscMark(haAsc)));
    QCOMPARE(f.sink->Lines().last().Color, TRichEditCtrl::LineColor(TeLineType(kind)));
}

// Index in range: that binding only; otherwise every binding, in order, each
// logged with its own label.
void TestUdpSvr::sendThroughBindings()
{
    TFixture f({LoopbackAddr(1), LoopbackAddr(2)});
    const quint16 port = FreeUdpPort();
    QVERIFY2(f.svr.F5Bindings(port), qPrintable(f.svr.sLastError()));
    QUdpSocket module;
    QVERIFY(module.bind(QHostAddress(LoopbackAddr(6)), 0));
    const QString to = LoopbackAddr(6);

    f.svr.SendStrTo(to, module.localPort(), QStringLiteral("AT+VER\r\n"), 1);
    QVERIFY(module.waitForReadyRead(2000));
    QNetworkDatagram dg = module.receiveDatagram();
    QCOMPARE(dg.data(), QByteArray("AT+VER\r\n"));
    QCOMPARE(dg.senderAddress().toString(), LoopbackAddr(2));
    QCOMPARE(quint16(dg.senderPort()), port);
    QVERIFY(!module.waitForReadyRead(200));

    f.sink->Clear();
    f.svr.SendStrTo(to, module.localPort(), QStringLiteral("HELLO"), -1);
    QSet<QString> from;
    for (int i = 0; i < 2 && module.waitForReadyRead(2000); ++i)
        while (module.hasPendingDatagrams())
            from << module.receiveDatagram().senderAddress().toString();
    QCOMPARE(from, (QSet<QString>{LoopbackAddr(1), LoopbackAddr(2)}));
    const QStringList heads = f.Headers();
    QCOMPARE(heads.size(), 2);
    QVERIFY(heads[0].contains(QStringLiteral("[%1:%2 -> %3:%4]").arg(LoopbackAddr(1)).arg(port).arg(to).arg(module.localPort())));
    QVERIFY(heads[1].contains(QStringLiteral("[%1:%2 -> %3:%4]").arg(LoopbackAddr(2)).arg(port).arg(to).arg(module.localPort())));
    QVERIFY(heads[0].contains(TRichEditCtrl::LineTypeName(ltTx)));
}

// Same addresses and port, active: nothing is rebuilt. A changed list is.
void TestUdpSvr::bindingsUpToDate()
{
    TFixture f({LoopbackAddr(1)});
    const quint16 port = FreeUdpPort();
    QVERIFY(f.svr.F5Bindings(port));
    const int hints = f.Messages().filter(QStringLiteral("Local IP:")).size();
    QCOMPARE(hints, 1);
    QVERIFY(f.svr.F5Bindings(port));
    QCOMPARE(f.Messages().filter(QStringLiteral("Local IP:")).size(), 1);

    f.ips = {LoopbackAddr(1), LoopbackAddr(2)};
    QVERIFY(f.svr.F5Bindings(port));
    QCOMPARE(f.Messages().filter(QStringLiteral("Local IP:")).size(), 2);
    QCOMPARE(f.svr.BindingCount(), 2);
    QCOMPARE(f.Messages().filter(QStringLiteral("Local IP:")).last(),
             QStringLiteral("Local IP:\r\n%1\r\n%2\r\n").arg(LoopbackAddr(1), LoopbackAddr(2)));

    // Inactive with the same list: bound again.
    QVERIFY(f.svr.SetActive(false));
    QVERIFY(!f.svr.Active());
    QCOMPARE(f.svr.BindingCount(), 2);
    QVERIFY(f.svr.F5Bindings(port));
    QVERIFY(f.svr.Active());
}

void TestUdpSvr::noAddresses()
{
    TFixture f({});
    QVERIFY(f.svr.F5Bindings(FreeUdpPort()));
    QCOMPARE(f.svr.BindingCount(), 0);
    QVERIFY(!f.svr.Active());
    QVERIFY(!f.svr.SetActive(true));
    f.svr.SearchDev(QStringLiteral("WORD"), FreeUdpPort()); // nothing to send through
    QVERIFY(f.Headers().filter(TRichEditCtrl::LineTypeName(ltTx)).isEmpty());
}

// An address this host does not have: the bind fails, the endpoint stays
// inactive, and the reason is in the log.
void TestUdpSvr::bindRefused()
{
    TFixture f({LoopbackAddr(1), QStringLiteral("192.0.2.1")});
    QVERIFY(!f.svr.F5Bindings(FreeUdpPort()));
    QVERIFY(!f.svr.Active());
    QVERIFY(f.svr.sLastError().contains(QStringLiteral("192.0.2.1")));
    QVERIFY(f.Messages().last().contains(QStringLiteral("192.0.2.1")));
    QCOMPARE(f.sink->Lines().last().Color, TRichEditCtrl::LineColor(ltWarn));
}

void TestUdpSvr::portHeldByAnotherProcess()
{
    const quint16 port = FreeUdpPort();
    // Another program on another address of this host shares the port number
    // harmlessly: the bindings go ahead.
    {
        TSimProcess other;
        QVERIFY2(other.Start({QStringLiteral("--ip"), LoopbackAddr(9), QStringLiteral("--port"), QString::number(port),
                              QStringLiteral("--no-broadcast")}), qPrintable(other.Error()));
        TFixture f({LoopbackAddr(1)});
        QVERIFY(f.svr.F5Bindings(port));
        QVERIFY(f.svr.Active());
    }
    // One on our own address keeps us from binding: refused with its owner.
    TSimProcess sim;
    QVERIFY2(sim.Start({QStringLiteral("--ip"), LoopbackAddr(1), QStringLiteral("--port"), QString::number(port),
                        QStringLiteral("--no-broadcast")}), qPrintable(sim.Error()));
    TFixture f({LoopbackAddr(1)});
    QVERIFY(!f.svr.F5Bindings(port));
    QVERIFY(!f.svr.Active());
    QCOMPARE(f.svr.BindingCount(), 0);
    const QString expect = QStringLiteral("Port is occupied\r\nPort: %1\r\nProcess ID: %2\r\nPath: %3")
                               .arg(port).arg(sim.Process().processId()).arg(Program(QStringLiteral("mirdo-sim")));
    QCOMPARE(f.svr.sLastError(), expect);
    QCOMPARE(f.Messages().last(), expect);
    // No search leaves.
    f.sink->Clear();
    f.svr.SearchDev(QStringLiteral("WORD"), port);
    QVERIFY(f.Headers().filter(TRichEditCtrl::LineTypeName(ltTx)).isEmpty());
}

// Empty, 64 KiB and binary datagrams are logged and handed on; the endpoint
// goes on working.
void TestUdpSvr::badDatagrams()
{
    TFixture f({LoopbackAddr(1)});
    const quint16 port = FreeUdpPort();
    QVERIFY(f.svr.F5Bindings(port));
    QUdpSocket module;
    QVERIFY(module.bind(QHostAddress(LoopbackAddr(5)), 0));
    const QHostAddress to(LoopbackAddr(1));
    QByteArray binary;
    for (int i = 0; i < 256; ++i)
        binary.append(char(i));
    const QByteArray big(65507, 'x');
    module.writeDatagram(QByteArray(), to, port);
    module.writeDatagram(big, to, port);
    module.writeDatagram(binary, to, port);
    module.writeDatagram("after", to, port);
    QVERIFY(f.WaitReads(4));
    QCOMPARE(f.reads[0].text, QString());
    QCOMPARE(f.reads[1].text.size(), big.size());
    QCOMPARE(f.reads[2].text.size(), 256);
    QCOMPARE(f.reads[2].text.at(200), QLatin1Char('?'));
    QCOMPARE(f.reads[2].text.at(65), QLatin1Char('A'));
    QCOMPARE(f.reads[3].text, QStringLiteral("after"));
}

// Two thousand datagrams arrive while the program is busy: the receive buffer
// holds them all.
void TestUdpSvr::burstIsNotDropped()
{
    TFixture f({LoopbackAddr(1)});
    const quint16 port = FreeUdpPort();
    QVERIFY(f.svr.F5Bindings(port));
    const int granted = f.svr.ReceiveBufferBytes(0);
    if (granted < TUdpSvr::kRecvBufferBytes)
        QSKIP(qPrintable(QStringLiteral("receive buffer limited to %1 KiB here (net.core.rmem_max, no privilege to force it)").arg(granted / 1024)));
    f.svr.CreatLogCtrl(nullptr); // no log writer work for this one
    QUdpSocket module;
    QVERIFY(module.bind(QHostAddress(LoopbackAddr(5)), 0));
    constexpr int kBurst = 2000;
    for (int i = 0; i < kBurst; ++i) {
        const QByteArray reply = QStringLiteral("10.1.%1.%2,ACCF23%3,sim,1.0").arg(i / 250).arg(i % 250).arg(i, 6, 10, QLatin1Char('0')).toLatin1();
        QCOMPARE(module.writeDatagram(reply, QHostAddress(LoopbackAddr(1)), port), qint64(reply.size()));
    }
    QVERIFY(f.WaitReads(kBurst, 5000));
    QCOMPARE(f.reads.size(), kBurst);
}

// A datagram the system refuses (too large for UDP) is one warning line with
// where it was going, not a Tx line; the next send works.
void TestUdpSvr::failedSendLoggedOnce()
{
    TFixture f({LoopbackAddr(1)});
    const quint16 port = FreeUdpPort();
    QVERIFY(f.svr.F5Bindings(port));
    QUdpSocket module;
    QVERIFY(module.bind(QHostAddress(LoopbackAddr(5)), 0));
    f.sink->Clear();
    f.svr.SendBufTo(LoopbackAddr(5), module.localPort(), QByteArray(70000, 'x'), 0);
    // A datagram from the module read afterwards, on the same socket: an error
    // the socket still had to report would have been reported by then.
    QVERIFY(module.writeDatagram("later", QHostAddress(LoopbackAddr(1)), port) == 5);
    QVERIFY(f.WaitReads(1));
    QCOMPARE(f.reads.first().text, QStringLiteral("later"));
    int warns = 0;
    for (const QString &h : f.Headers())
        warns += h.contains(TRichEditCtrl::LineTypeName(ltWarn)) ? 1 : 0;
    QCOMPARE(warns, 1);
    QVERIFY(f.Headers()[0].contains(TRichEditCtrl::LineTypeName(ltWarn)));
    QVERIFY(f.Headers()[0].contains(QStringLiteral("-> %1:%2").arg(LoopbackAddr(5)).arg(module.localPort())));
    QVERIFY(f.Messages()[0].startsWith(QStringLiteral("Not sent: ")));
    f.sink->Clear();
    // Text with arg() markers comes out as typed.
    f.svr.SendBufTo(QStringLiteral("not%1an%2address"), module.localPort(), "x", 0);
    QCOMPARE(f.Headers().size(), 1);
    QVERIFY(f.Headers()[0].contains(QStringLiteral("-> not%1an%2address:") + QString::number(module.localPort())));
    QCOMPARE(f.Messages()[0], QStringLiteral("Not sent: \"not%1an%2address\" is not an IPv4 address"));
    f.svr.SendStrTo(LoopbackAddr(5), module.localPort(), QStringLiteral("ok"), 0);
    QVERIFY(module.waitForReadyRead(2000));
    QCOMPARE(module.receiveDatagram().data(), QByteArray("ok"));
}

// The handler searches again with another address list: the socket it is
// reading from goes away under it, and nothing breaks.
void TestUdpSvr::handlerRebuildsBindings()
{
    TFixture f({LoopbackAddr(1)});
    const quint16 port = FreeUdpPort();
    QVERIFY(f.svr.F5Bindings(port));
    int calls = 0;
    QStringList texts;
    f.svr.OnUDPRead = [&](const QString &text, const TrBinding &) {
        ++calls;
        texts << text;
        f.ips = {LoopbackAddr(2)};
        f.svr.F5Bindings(port);
    };
    QUdpSocket module;
    QVERIFY(module.bind(QHostAddress(LoopbackAddr(5)), 0));
    for (int i = 0; i < 3; ++i)
        module.writeDatagram("x", QHostAddress(LoopbackAddr(1)), port);
    QElapsedTimer t;
    t.start();
    while (calls == 0 && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCOMPARE(calls, 1); // the other two were pending on a socket that is closed now
    QCOMPARE(f.svr.BindingIp(0), LoopbackAddr(2));
    module.writeDatagram("y", QHostAddress(LoopbackAddr(2)), port);
    t.restart();
    while (calls == 1 && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCOMPARE(calls, 2);
    // One more round on the new socket, sent after "y" was handled: had the
    // old socket stayed open, its two pending datagrams (there since before
    // "y") would have been read by now.
    module.writeDatagram("z", QHostAddress(LoopbackAddr(2)), port);
    t.restart();
    while (calls == 2 && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCOMPARE(texts, (QStringList{"x", "y", "z"}));
}

void TestUdpSvr::asciiOnTheWire()
{
    QCOMPARE(UdpAsciiEncode(QStringLiteral("AT+NAME=caf\u00e9\u4e2d\r\n")), QByteArray("AT+NAME=caf??\r\n"));
    QCOMPARE(UdpAsciiDecode(QByteArray("ok\xe9\x7f", 4)), QStringLiteral("ok?\x7f"));
}

QTEST_GUILESS_MAIN(TestUdpSvr)
#include "test_udpsvr.moc"
