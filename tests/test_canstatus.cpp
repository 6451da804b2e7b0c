// CAN gateway status frames: the frame parser, cutting a datagram into
// frames, and the UDP transceiver telling a status datagram from reply text
// (on loopback, a plain socket standing in for the gateway).
#include "comm/uCanStatus.h"
#include "comm/uUdpTrx.h"
#include "simprocess.h"
#include "support/uErrors.h"
#include "support/uPublic.h"
#include "support/uGlobals.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

using namespace testsupport;

namespace {
// Pumps the event loop in 10 ms slices until the condition holds or the time runs out. It returns
// a fresh check, so a condition met right at the deadline still counts as success.
bool WaitFor(const std::function<bool()> &done, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Builds one 8-byte status frame: head 0xAA, a zero byte, the code, the four value bytes with the
// most significant first, and tail 0x55. For example, Frame(0x10, 1) gives AA 00 10 00 00 00 01
// 55, the same bytes as the first parse row as text.
QByteArray Frame(quint8 code, quint32 value)
{
    QByteArray f;
    f.append(char(0xAA)).append(char(0x00)).append(char(code));
    for (int shift = 24; shift >= 0; shift -= 8)
        f.append(char((value >> shift) & 0xFF));
    f.append(char(0x55));
    return f;
}

// One captured canStatus signal, kept in order of arrival so rows can be matched against the
// expected code and value pairs.
struct TReport {
    TDevice *dev;
    quint8 code;
    quint32 value;
};

// A transceiver on one loopback address and a gateway socket on another,
// already registered as a device by its search reply.
struct TGateway {
    TUdpTrx trx;
    QUdpSocket gw;
    // Both sides use this one port: the transceiver's send and receive port and the gateway
    // socket's bound port.
    quint16 port = FreeUdpPort();
    std::shared_ptr<TRecordingSink> sink = std::make_shared<TRecordingSink>();
    QList<TReport> reports;
    QStringList strs;
    // Stays null until Setup has seen the search reply register a device.
    TDevice *dev = nullptr;

    // Points the transceiver's local address list at loopback 1 and its broadcast at loopback 6,
    // where gw listens. gw is bound before Search, or the search datagram would be lost. The
    // search datagram is read and dropped, then a reply naming the gateway's address is sent.
    // Setup waits until that reply has made exactly one device.
    bool Setup()
    {
        trx.UdpSvr()->LocalIpList = [](QStringList &l) { l = {LoopbackAddr(1)}; return 1; };
        trx.UdpSvr()->sBroadcastAddr = LoopbackAddr(6);
        // Replaced with a function that always returns 0, so the port owner lookup does not depend
        // on the test host.
        trx.UdpSvr()->UdpPortOwnerPid = [](quint16, const QStringList &) { return qint64(0); };
        TrUdpTrxParam p{QStringLiteral("FIND"), port, port};
        trx.SetTrxParam(p);
        trx.SetQueueParams(60000, 1);
        trx.CreatLogCtrl(sink);
        QObject::connect(&trx, &TTrx::canStatus, &trx,
                         [this](TDevice *d, quint8 c, quint32 v) { reports.append({d, c, v}); });
        QObject::connect(&trx, &TTrx::strReceived, &trx, [this](TDevice *, const QString &s) { strs << s; });
        if (!gw.bind(QHostAddress(LoopbackAddr(6)), port))
            return false;
        trx.Search();
        if (!gw.waitForReadyRead(2000))
            return false;
        gw.receiveDatagram();
        Send(QStringLiteral("%1,02F0FE000006,CAN-GW,1.0").arg(LoopbackAddr(6)).toLatin1());
        if (!WaitFor([&] { return trx.Devices().Count() == 1; }))
            return false;
        dev = trx.Devices().GetItem(0);
        return true;
    }
    // Sends from gw unless another socket is given, always to the transceiver at loopback 1 on the
    // shared port.
    void Send(const QByteArray &data, QUdpSocket *from = nullptr)
    {
        (from ? from : &gw)->writeDatagram(data, QHostAddress(LoopbackAddr(1)), port);
    }
    // Counts recorded log lines that contain the text as a substring, so each line adds at most
    // one.
    int LogLinesWith(const QString &part) const
    {
        int n = 0;
        for (const TrLogLine &l : sink->Lines())
            n += l.sText.contains(part);
        return n;
    }
};
}

class TestCanStatus : public QObject {
    Q_OBJECT
private slots:
    void init() { gbDebug = false; gbShowStream = true; }
    void parse_data();
    void parse();
    void nonHexRaises();
    void frames_data();
    void frames();
    void itemTable();
    void datagramsFromKnownDevice_data();
    void datagramsFromKnownDevice();
    void unknownSenderIsNotReported();
    void frameDoesNotDisturbWaitingRead();
};

void TestCanStatus::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("code");
    QTest::addColumn<quint32>("value");
    // The text is eight bytes as hex, with blanks and case ignored. The value is bytes four to
    // seven, big-endian: in the next row, 00 00 01 F4 gives 500.
    QTest::newRow("link up, with blanks") << "AA 00 10 00 00 00 01 55" << true << 0x10 << 1u;
    QTest::newRow("lower case, no blanks") << "aa0025000001f455" << true << 0x25 << 500u;
    QTest::newRow("largest value") << "AA000BFFFFFFFF55" << true << 0x0B << 4294967295u;
    QTest::newRow("most significant byte first") << "AA0004 12345678 55" << true << 0x04 << 0x12345678u;
    QTest::newRow("wrong tail") << "aa0025000001f454" << false << 0 << 0u;
    QTest::newRow("wrong head") << "AB0025000001f455" << false << 0 << 0u;
    QTest::newRow("second byte not zero") << "AA0125000001f455" << false << 0 << 0u;
    // Only seven bytes remain once the tail is cut, so this cannot be a frame.
    QTest::newRow("cut after the seventh byte") << "aa0025000001f4" << false << 0 << 0u;
    QTest::newRow("one byte too many") << "aa0025000001f45500" << false << 0 << 0u;
    // An odd last digit is ignored: eight whole bytes still make a frame.
    QTest::newRow("odd length, last digit ignored") << "aa0025000001f4555" << true << 0x25 << 500u;
    QTest::newRow("odd length, seven bytes") << "aa0025000001f45" << false << 0 << 0u;
    QTest::newRow("empty") << "" << false << 0 << 0u;
}

void TestCanStatus::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, code);
    QFETCH(quint32, value);
    TCanStatusParse p;
    // The parser works on hex text, not bytes. The frame tests convert bytes to text before
    // comparing.
    const TrCanStatus s = p.GetCanStatus(text);
    QCOMPARE(s.bValid, valid);
    if (valid) {
        QCOMPARE(int(s.CanCmd), code);
        QCOMPARE(s.CanValue, value);
    }
}

// A non-hex digit raises EConvertError instead of giving an invalid result, so callers must catch
// it or pass only hex.
void TestCanStatus::nonHexRaises()
{
    TCanStatusParse p;
    QVERIFY_THROWS_EXCEPTION(EConvertError, p.GetCanStatus(QStringLiteral("AA 00 10 00 00 00 0G 55")));
    QVERIFY_THROWS_EXCEPTION(EConvertError, p.GetCanStatus(QStringLiteral("xyz0")));
}

// Frames come only when the length is a multiple of eight and every 8-byte piece is a valid frame.
// Otherwise there are none: a good frame followed by a broken one gives zero, not one.
void TestCanStatus::frames_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("count");
    QTest::newRow("one frame") << Frame(0x10, 1) << 1;
    QTest::newRow("three frames") << Frame(0x0B, 7) + Frame(0x01, 0) + Frame(0x27, 2) << 3;
    QTest::newRow("a frame and a broken one") << Frame(0x0B, 7) + QByteArray(8, '\x55') << 0;
    QTest::newRow("a frame and a byte") << Frame(0x0B, 7) + QByteArray(1, '\x55') << 0;
    // Eight bytes long, but the head is '+' rather than 0xAA.
    QTest::newRow("reply text of eight bytes") << QByteArray("+OK=1\r\n\r") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestCanStatus::frames()
{
    QFETCH(QByteArray, data);
    QFETCH(int, count);
    TCanStatusParse p;
    const QList<TrCanStatus> f = CanStatusFrames(p, data);
    QCOMPARE(f.size(), count);
    for (int i = 0; i < count; ++i) {
        // Each result is checked against the 8-byte slice at offset i * 8, parsed again as hex
        // text. CanStatusFrames must therefore agree with GetCanStatus and keep the datagram's
        // order.
        const TrCanStatus want = p.GetCanStatus(BytesToHexStr(data.mid(i * 8, 8), QString()));
        QCOMPARE(f[i].CanCmd, want.CanCmd);
        QCOMPARE(f[i].CanValue, want.CanValue);
    }
}

void TestCanStatus::itemTable()
{
    // There are 22 known codes. 0x0A is known, but its caption is just its hex. 0x05 is not known,
    // so it is Unknown with an empty caption.
    QCOMPARE(CanItemCodes().size(), 22);
    QCOMPARE(CanItemKind(0x21), TCanItemKind::Buffer);
    QCOMPARE(CanItemKind(0x26), TCanItemKind::Counter);
    QCOMPARE(CanItemKind(0x28), TCanItemKind::Link);
    QCOMPARE(CanItemKind(0x05), TCanItemKind::Unknown);
    QCOMPARE(CanItemCaption(0x10), QStringLiteral("Connect status of CAN1 socketA"));
    QCOMPARE(CanItemCaption(0x0A), QStringLiteral("0A"));
    QCOMPARE(CanItemCaption(0x05), QString());
}

void TestCanStatus::datagramsFromKnownDevice_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<quint32>>("reports"); // code << 32 would not fit: pairs code, value
    QTest::addColumn<bool>("asText");
    QTest::newRow("one frame") << Frame(0x10, 1) << QList<quint32>{0x10, 1} << false;
    QTest::newRow("two frames") << Frame(0x0B, 4294967295u) + Frame(0x01, 3)
                                << QList<quint32>{0x0B, 4294967295u, 0x01, 3} << false;
    QTest::newRow("unknown code is still a frame") << Frame(0x05, 7) << QList<quint32>{0x05, 7} << false;
    // Byte seven, the tail, becomes 0x54, so the datagram is not a frame and goes out as text.
    QTest::newRow("broken tail") << Frame(0x10, 1).replace(7, 1, "\x54") << QList<quint32>{} << true;
    // Nine bytes is not a multiple of eight, so even a good frame at the front turns the whole
    // datagram into text.
    QTest::newRow("frame and one byte") << Frame(0x10, 1) + "\r" << QList<quint32>{} << true;
    QTest::newRow("text") << QByteArray("+OK=1\r\n") << QList<quint32>{} << true;
}

// A datagram of whole frames is reported frame by frame and logged as one
// status line; anything else goes to the reply side as text, as before.
void TestCanStatus::datagramsFromKnownDevice()
{
    QFETCH(QByteArray, data);
    QFETCH(QList<quint32>, reports);
    QFETCH(bool, asText);
    TGateway g;
    QVERIFY(g.Setup());
    g.Send(data);
    // A text datagram afterwards marks the end: it arrives after the first.
    g.Send("END\r\n");
    QVERIFY(WaitFor([&] { return g.strs.contains(QStringLiteral("END\r\n")); }));
    // The expected list holds code and value pairs, so its length is twice the number of reports.
    QCOMPARE(g.reports.size(), reports.size() / 2);
    for (int i = 0; i < g.reports.size(); ++i) {
        QCOMPARE(g.reports[i].dev, g.dev);
        QCOMPARE(quint32(g.reports[i].code), reports[2 * i]);
        QCOMPARE(g.reports[i].value, reports[2 * i + 1]);
    }
    // The END text always arrives. A datagram that is not made of frames arrives as a second
    // string.
    QCOMPARE(g.strs.size(), asText ? 2 : 1);
    // A datagram of whole frames gives exactly one status log line, however many frames it holds.
    QCOMPARE(g.LogLinesWith(QStringLiteral("CAN status: ")), asText ? 0 : 1);
    if (!asText && reports.size() == 4)
        QCOMPARE(g.LogLinesWith(QStringLiteral("CAN status: 0B=4294967295, 01=3")), 1);
}

// Frames from a sender that is not a listed device are not reports.
void TestCanStatus::unknownSenderIsNotReported()
{
    TGateway g;
    QVERIFY(g.Setup());
    QUdpSocket stranger;
    // Port 0 lets the system pick a port. Only the address, loopback 7, matters, since it belongs
    // to no known device.
    QVERIFY(stranger.bind(QHostAddress(LoopbackAddr(7)), 0));
    g.Send(Frame(0x10, 1), &stranger);
    g.Send("END\r\n");
    QVERIFY(WaitFor([&] { return g.strs.contains(QStringLiteral("END\r\n")); }));
    // The stranger's datagram was handled first (sent first on loopback) ...
    QVERIFY(WaitFor([&] { return g.LogLinesWith(LoopbackAddr(7)) > 0; }));
    QVERIFY(g.reports.isEmpty());
    // The stranger's frame neither reports anything nor adds a device.
    QCOMPARE(g.trx.Devices().Count(), 1);
}

// A read waits for its reply; the gateway sends a status frame in between.
// The frame neither answers nor fails the read, and the reply still does.
void TestCanStatus::frameDoesNotDisturbWaitingRead()
{
    TGateway g;
    QVERIFY(g.Setup());
    TQueryOrder *q = g.dev->Orders.AddQuery(QStringLiteral("VER"));
    TQueryOrder *q2 = g.dev->Orders.AddQuery(QStringLiteral("MAC"));
    g.trx.GetRunner().Enqueue(g.dev, {q, q2});
    // Runs one send pass by hand, so VER goes out at once with no wait for the timer.
    g.trx.tmrSendTimer();
    QVERIFY(g.gw.waitForReadyRead(2000));
    // The query for VER is sent as AT+VER with CR LF.
    QCOMPARE(g.gw.receiveDatagram().data(), QByteArray("AT+VER\r\n"));
    QCOMPARE(q->OrderStatus(), osWaitResult);
    g.Send(Frame(0x11, 1));
    QVERIFY(WaitFor([&] { return g.reports.size() == 1; }));
    QCOMPARE(q->OrderStatus(), osWaitResult);
    // Both orders are still queued: the frame did not complete VER, and MAC has not been sent.
    QCOMPARE(g.dev->Queue.Count(), 2);
    // The reply echoes the command and then carries the +OK answer. Only this completes VER.
    g.Send("AT+VER\r\n\r\n+OK=4.2\r\n");
    QVERIFY(WaitFor([&] { return q->OrderStatus() == osSuccess; }));
    QVERIFY(g.gw.waitForReadyRead(2000));
    // MAC goes out only after VER has succeeded, so the orders stay in sequence.
    QCOMPARE(g.gw.receiveDatagram().data(), QByteArray("AT+MAC\r\n"));
}

QTEST_GUILESS_MAIN(TestCanStatus)
#include "test_canstatus.moc"
