// The module simulator as a peer: a real mirdo-sim process, talked to with a
// plain UDP socket on loopback addresses of this run, and over broadcasts
// inside network namespaces made for the test.
#include "catalog/uDmDatabase.h"
#include "model/uOrder.h"
#include "netlab.h"
#include "testsupport.h"
#include "simprocess.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

using namespace testsupport;

namespace {
// What one request brings back.
struct TReplies {
    // Payloads in arrival order. When the marker wait times out, Exchange adds the text "<marker
    // not logged>" here with no matching port, so a timeout fails the comparison with a visible
    // reason instead of looking like silence.
    QList<QByteArray> data;
    // Sender port of each received datagram, in the same order as the real datagrams in data;
    // tests read it to see which simulator socket answered.
    QList<quint16> ports;
    // Concatenates with no separator, so an echo and its answer compare the same whether they came
    // in one datagram or two; tests that care about the split check data.size() or data itself.
    QByteArray Joined() const { return data.join(); }
};

// Bounds only the wait for the marker to reach the simulator's log; a test that gets nothing back
// spends up to this long per Exchange call.
constexpr int cAnswerMs = 5000; // the simulator logs a datagram within this

// Sends the request, then a marker datagram from another socket to the same
// place. The simulator reads its datagrams one after the other and answers
// each before it reads the next, logging every one it reads (answered,
// ignored or dropped): once the marker is in its log, every answer to the
// request is in the socket's buffer (loopback and a veth pair deliver as they
// send). The marker's own answer goes to the other socket.
TReplies Exchange(TSimProcess &sim, QUdpSocket &s, const QByteArray &payload, const QString &to, quint16 port)
{
    // The counter lives for the whole test process, so each marker text is new. The log keeps
    // growing across calls, and an earlier marker already in it must not end a later wait.
    static int markers = 0;
    const QByteArray marker = "#marker-" + QByteArray::number(++markers) + "#";
    TReplies r;
    // The request goes out before the marker so the simulator reads it first and has answered it
    // by the time the marker shows up in the log.
    s.writeDatagram(payload, QHostAddress(to), port);
    QUdpSocket after;
    // Binding to the same local address as s makes the marker come from the same host address as
    // the request. Port 0 takes a free port, so the marker's own answer lands in after and never
    // mixes into s's buffer.
    after.bind(s.localAddress(), 0);
    after.writeDatagram(marker, QHostAddress(to), port);
    // A timeout does not fail here; the placeholder entry makes the caller's comparison fail with
    // the reason in its output.
    if (!QTest::qWaitFor([&] { return sim.Log().contains(QString::fromLatin1(marker)); }, cAnswerMs))
        r.data << QByteArray("<marker not logged>");
    // Drains everything buffered now that the marker is logged; datagrams that arrive later are
    // not collected.
    while (s.hasPendingDatagrams()) {
        const QNetworkDatagram dg = s.receiveDatagram();
        r.data << dg.data();
        r.ports << quint16(dg.senderPort());
    }
    return r;
}
}

// Each test starts its own simulator process and talks to it over UDP, mostly through Exchange.
class TestSim : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void exchange_data();
    void exchange();
    void setIsKept();
    void echoSwitch();
    void splitEcho();
    void badInputKeepsItAnswering();
    void manyModulesByCount();
    void replyFromAnotherPort();
    void delay();
    void dropAll();
    void searchWordRestricts();
    void shippedCatalogByDefault();
    void badCatalog();
    void usageErrors_data();
    void usageErrors();
    void addressNotOnThisHost();
    void broadcastInNamespace();

private:
    // Appends the options every test here shares and starts the process; the port it picks is left
    // in FPort for the test to send to.
    bool StartSim(TSimProcess &sim, QStringList args);
    // Search port of the most recent simulator; rewritten on every StartSim and also set directly
    // by shippedCatalogByDefault.
    quint16 FPort = 0;
    // Address of the single module when a test passes neither --ip nor --first.
    QString FIp;
};

void TestSim::initTestCase()
{
    // exchange_data builds its expected search answers from LoopbackAddr(2) on its own, so the two
    // must use the same index.
    FIp = LoopbackAddr(2);
}

bool TestSim::StartSim(TSimProcess &sim, QStringList args)
{
    // A fresh port for every start, so each simulator in the run listens on its own port.
    FPort = FreeUdpPort();
    // These options are added to every start made through StartSim; broadcasts are tested only in
    // broadcastInNamespace, which starts the process directly.
    args << QStringLiteral("--port") << QString::number(FPort) << QStringLiteral("--no-broadcast");
    // Without a catalog the simulator knows only its built-in words and the --set values, which is
    // what the expected answers below assume.
    if (!args.contains(QStringLiteral("--catalog")))
        args << QStringLiteral("--no-catalog");
    // The default address is added only when the test names no address of its own;
    // manyModulesByCount passes --first and setIsKept passes its own --ip list.
    if (!args.contains(QStringLiteral("--ip")) && !args.contains(QStringLiteral("--first")))
        args << QStringLiteral("--ip") << FIp;
    // On false the callers print sim.Error() as the failure message.
    return sim.Start(args);
}

void TestSim::exchange_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QByteArray>("send");
    QTest::addColumn<QByteArray>("expect");

    const QStringList none;
    const QString ip = LoopbackAddr(2);
    const QByteArray mac = "02F0FE" + QByteArray::number((QHostAddress(ip).toIPv4Address() & 0xFFFFFF), 16).rightJustified(6, '0').toUpper();
    // A datagram that is not an AT command is treated as a search, and the answer is address, MAC,
    // name and version separated by commas.
    QTest::newRow("search, any word") << none << QByteArray("HF-A11ASSISTHREAD")
                                      << ip.toLatin1() + "," + mac + ",MIRDO-SIM,1.0.0";
    // The identity options replace the defaults; the name may contain a blank.
    QTest::newRow("search with name and version")
        << QStringList{"--name", "my dev", "--ver", "2.1", "--mac", "ACCF23000001"} << QByteArray("X")
        << ip.toLatin1() + ",ACCF23000001,my dev,2.1";
    // Echo is on by default: the request comes back unchanged, followed by the answer, all in one
    // datagram, as exchange checks.
    QTest::newRow("read with echo") << none << QByteArray("AT+UART\r\n")
                                    << QByteArray("AT+UART\r\n\r\n+OK=115200,8,1,NONE,NFC\r\n");
    QTest::newRow("read without echo") << QStringList{"--no-echo"} << QByteArray("AT+UART\r\n")
                                       << QByteArray("\r\n+OK=115200,8,1,NONE,NFC\r\n");
    // Commands are matched regardless of case, and a missing line end is accepted.
    QTest::newRow("read, lower case, no line end") << QStringList{"--no-echo"} << QByteArray("at+uart")
                                                   << QByteArray("\r\n+OK=115200,8,1,NONE,NFC\r\n");
    // --set adds a word the simulator does not otherwise know, with an initial value that may
    // contain blanks and commas.
    QTest::newRow("initial value from --set") << QStringList{"--no-echo", "--set", "NEWCMD=a b,2"}
                                              << QByteArray("AT+NEWCMD\r\n") << QByteArray("\r\n+OK=a b,2\r\n");
    // The error numbers these rows expect: -2 for an unknown word, -1 for something that is not an
    // AT+ form, -3 for a read-only word. echoSwitch expects -4 for a value a word refuses.
    QTest::newRow("unknown word") << QStringList{"--no-echo"} << QByteArray("AT+NOSUCH\r\n")
                                  << QByteArray("\r\n+ERR=-2\r\n");
    QTest::newRow("not an AT+ form") << QStringList{"--no-echo"} << QByteArray("ATXYZ\r\n")
                                     << QByteArray("\r\n+ERR=-1\r\n");
    QTest::newRow("plain AT") << QStringList{"--no-echo"} << QByteArray("AT\r\n") << QByteArray("\r\n+OK\r\n");
    QTest::newRow("version") << QStringList{"--no-echo", "--ver", "3.4.5"} << QByteArray("AT+VER\r\n")
                             << QByteArray("\r\n+OK=3.4.5\r\n");
    QTest::newRow("version is read-only") << QStringList{"--no-echo"} << QByteArray("AT+VER=9\r\n")
                                          << QByteArray("\r\n+ERR=-3\r\n");
    // Each command in the datagram is answered in order, and the answers are joined into one reply
    // datagram.
    QTest::newRow("two commands in one datagram")
        << QStringList{"--no-echo", "--set", "A=1", "--set", "B=2"} << QByteArray("AT+A\r\nAT+B\r\n")
        << QByteArray("\r\n+OK=1\r\n\r\n+OK=2\r\n");
}

void TestSim::exchange()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QByteArray, send);
    QFETCH(QByteArray, expect);
    TSimProcess sim;
    QVERIFY2(StartSim(sim, simArgs), qPrintable(sim.Error()));
    QUdpSocket s;
    QVERIFY(s.bind(QHostAddress::LocalHost, 0));
    // With no --reply-port the answer must be one datagram sent from the search port itself.
    const TReplies r = Exchange(sim, s, send, FIp, FPort);
    QCOMPARE(r.Joined(), expect);
    QCOMPARE(r.data.size(), 1);
    QCOMPARE(r.ports.value(0), FPort);
}

void TestSim::setIsKept()
{
    TSimProcess sim;
    // A comma-separated --ip starts two modules on the same port, each with its own stored values.
    QVERIFY2(StartSim(sim, {QStringLiteral("--ip"), FIp + QLatin1Char(',') + LoopbackAddr(3)}), qPrintable(sim.Error()));
    QUdpSocket s;
    QVERIFY(s.bind(QHostAddress::LocalHost, 0));
    // A set is acknowledged with a bare +OK, and the next read returns the stored text exactly.
    QCOMPARE(Exchange(sim, s, "AT+WANN=STATIC,10.0.0.5,255.0.0.0,10.0.0.1\r\n", FIp, FPort).Joined(),
             QByteArray("AT+WANN=STATIC,10.0.0.5,255.0.0.0,10.0.0.1\r\n\r\n+OK\r\n"));
    QCOMPARE(Exchange(sim, s, "AT+WANN\r\n", FIp, FPort).Joined(),
             QByteArray("AT+WANN\r\n\r\n+OK=STATIC,10.0.0.5,255.0.0.0,10.0.0.1\r\n"));
    // The other module keeps its own values.
    QCOMPARE(Exchange(sim, s, "AT+WANN\r\n", LoopbackAddr(3), FPort).Joined(),
             QByteArray("AT+WANN\r\n\r\n+OK=DHCP,192.168.1.100,255.255.255.0,192.168.1.1\r\n"));
    // An empty set stores an empty value.
    QCOMPARE(Exchange(sim, s, "AT+WANN=\r\n", FIp, FPort).Joined(), QByteArray("AT+WANN=\r\n\r\n+OK\r\n"));
    // Reading an empty value gives "+OK=" followed directly by the line end.
    QCOMPARE(Exchange(sim, s, "AT+WANN\r\n", FIp, FPort).Joined(), QByteArray("AT+WANN\r\n\r\n+OK=\r\n"));
}

void TestSim::echoSwitch()
{
    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--no-echo")}), qPrintable(sim.Error()));
    QUdpSocket s;
    QVERIFY(s.bind(QHostAddress::LocalHost, 0));
    // Started with --no-echo, so AT+E reads OFF and nothing is echoed.
    QCOMPARE(Exchange(sim, s, "AT+E\r\n", FIp, FPort).Joined(), QByteArray("\r\n+OK=OFF\r\n"));
    // The answer to AT+E=ON is still not echoed; the new setting applies from the next datagram
    // on.
    QCOMPARE(Exchange(sim, s, "AT+E=ON\r\n", FIp, FPort).Joined(), QByteArray("\r\n+OK\r\n"));
    QCOMPARE(Exchange(sim, s, "AT+E\r\n", FIp, FPort).Joined(), QByteArray("AT+E\r\n\r\n+OK=ON\r\n"));
    // A value AT+E does not accept gives -4, and echo stays on.
    QCOMPARE(Exchange(sim, s, "AT+E=MAYBE\r\n", FIp, FPort).Joined(), QByteArray("AT+E=MAYBE\r\n\r\n+ERR=-4\r\n"));
}

void TestSim::splitEcho()
{
    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--split-echo")}), qPrintable(sim.Error()));
    QUdpSocket s;
    QVERIFY(s.bind(QHostAddress::LocalHost, 0));
    const TReplies r = Exchange(sim, s, "AT+TCPTO\r\n", FIp, FPort);
    // With --split-echo the echo and the answer arrive as two datagrams, echo first.
    QCOMPARE(r.data, (QList<QByteArray>{"AT+TCPTO\r\n", "\r\n+OK=300\r\n"}));
}

// Empty, binary and 64 KiB datagrams are logged and do not stop the module.
void TestSim::badInputKeepsItAnswering()
{
    TSimProcess sim;
    QVERIFY2(StartSim(sim, {QStringLiteral("--no-echo")}), qPrintable(sim.Error()));
    QUdpSocket s;
    QVERIFY(s.bind(QHostAddress::LocalHost, 0));
    QByteArray binary;
    // Every byte value from 0 to 255, once each.
    for (int i = 0; i < 256; ++i)
        binary.append(char(i));
    // An empty datagram gets no answer but is logged, as the check at the end shows.
    QVERIFY(Exchange(sim, s, QByteArray(), FIp, FPort).data.isEmpty());
    // Binary bytes are taken for a search word: a module answers those too.
    QCOMPARE(Exchange(sim, s, binary, FIp, FPort).data.size(), 1);
    // 3 + 65000 + 4 = 65007 bytes, just under the 65507-byte limit for an IPv4 UDP payload; it is
    // answered as an unknown word.
    QByteArray big = "AT+" + QByteArray(65000, 'Z') + "=1\r\n";
    QCOMPARE(Exchange(sim, s, big, FIp, FPort).Joined(), QByteArray("\r\n+ERR=-2\r\n"));
    // A normal command after the bad ones is still answered with its built-in value.
    QCOMPARE(Exchange(sim, s, "AT+TCPTO\r\n", FIp, FPort).Joined(), QByteArray("\r\n+OK=300\r\n"));
    QCOMPARE(sim.Process().state(), QProcess::Running);
    QVERIFY(sim.Log().contains(QStringLiteral("(empty datagram)")));
    // Non-printable bytes appear in the log as \x escapes; this pair comes from the first two
    // bytes of binary.
    QVERIFY(sim.Log().contains(QStringLiteral("\\x00\\x01")));
}

void TestSim::manyModulesByCount()
{
    TSimProcess sim;
    // --first with --count 5 starts five modules on consecutive loop-back addresses from
    // LoopbackAddr(10) on, all sharing one port.
    QVERIFY2(StartSim(sim, {QStringLiteral("--first"), LoopbackAddr(10), QStringLiteral("--count"), QStringLiteral("5")}),
             qPrintable(sim.Error()));
    QUdpSocket s;
    QVERIFY(s.bind(QHostAddress::LocalHost, 0));
    QSet<QByteArray> macs;
    for (int i = 10; i < 15; ++i) {
        const QByteArray reply = Exchange(sim, s, "FIND", LoopbackAddr(i), FPort).Joined();
        const QList<QByteArray> fields = reply.split(',');
        // A search answer has exactly four comma-separated fields, and the first is the address
        // that was asked.
        QCOMPARE(fields.size(), 4);
        QCOMPARE(fields[0], LoopbackAddr(i).toLatin1());
        macs << fields[1];
    }
    // Five distinct MACs means every module has its own MAC.
    QCOMPARE(macs.size(), 5);
    // No sixth module: nothing holds the port on the next address (a socket
    // that does not share its address can take it).
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress(LoopbackAddr(15)), FPort, QAbstractSocket::DontShareAddress));
}

// The answer comes from another port, and commands sent there are answered too.
void TestSim::replyFromAnotherPort()
{
    TSimProcess sim;
    // --reply-port 0 makes answers come from a second socket whose port the system picks.
    QVERIFY2(StartSim(sim, {QStringLiteral("--reply-port"), QStringLiteral("0"), QStringLiteral("--no-echo")}),
             qPrintable(sim.Error()));
    QUdpSocket s;
    QVERIFY(s.bind(QHostAddress::LocalHost, 0));
    const TReplies r = Exchange(sim, s, "FIND", FIp, FPort);
    QCOMPARE(r.data.size(), 1);
    const quint16 other = r.ports[0];
    // Differing from FPort proves a separate socket answered; a non-zero value means a real port
    // was read.
    QVERIFY(other != FPort && other != 0);
    // Commands sent straight to the reply port are answered there too.
    const TReplies r2 = Exchange(sim, s, "AT+TCPTO\r\n", FIp, other);
    QCOMPARE(r2.Joined(), QByteArray("\r\n+OK=300\r\n"));
    QCOMPARE(r2.ports[0], other);
}

void TestSim::delay()
{
    TSimProcess sim;
    // --delay 400 holds each answer back by 400 ms.
    QVERIFY2(StartSim(sim, {QStringLiteral("--delay"), QStringLiteral("400")}), qPrintable(sim.Error()));
    QUdpSocket s;
    QVERIFY(s.bind(QHostAddress::LocalHost, 0));
    QElapsedTimer t;
    t.start();
    // A plain send without Exchange, so the time is measured from the write to the first datagram
    // that arrives.
    s.writeDatagram("FIND", QHostAddress(FIp), FPort);
    QVERIFY(s.waitForReadyRead(3000));
    // The bound sits 50 ms below the configured delay, leaving room for timer coarseness.
    QVERIFY2(t.elapsed() >= 350, "the answer must wait for the delay");
}

void TestSim::dropAll()
{
    TSimProcess sim;
    // With every datagram dropped, the markers are dropped as well, but a dropped datagram is
    // still logged, so each Exchange returns once its marker is logged.
    QVERIFY2(StartSim(sim, {QStringLiteral("--drop"), QStringLiteral("100%")}), qPrintable(sim.Error()));
    QUdpSocket s;
    QVERIFY(s.bind(QHostAddress::LocalHost, 0));
    QVERIFY(Exchange(sim, s, "FIND", FIp, FPort).data.isEmpty());
    QVERIFY(Exchange(sim, s, "AT+UART\r\n", FIp, FPort).data.isEmpty());
    QVERIFY(sim.Log().contains(QStringLiteral("dropped")));
}

void TestSim::searchWordRestricts()
{
    TSimProcess sim;
    // Only datagrams that equal the search word get a search answer.
    QVERIFY2(StartSim(sim, {QStringLiteral("--search-word"), QStringLiteral("WHO")}), qPrintable(sim.Error()));
    QUdpSocket s;
    QVERIFY(s.bind(QHostAddress::LocalHost, 0));
    // A datagram that is neither an AT command nor the search word gets no answer at all.
    QVERIFY(Exchange(sim, s, "OTHER", FIp, FPort).data.isEmpty());
    QCOMPARE(Exchange(sim, s, "WHO", FIp, FPort).data.size(), 1);
}

// Without options the simulator knows the shipped catalog's commands, with
// their defaults; identity words answer with the module's own values.
void TestSim::shippedCatalogByDefault()
{
    // The catalog file expected in the directory of the built programs; the test skips when it is
    // absent.
    const QString shipped = BinDir() + QStringLiteral("/data.db");
    if (!QFile::exists(shipped))
        QSKIP("no shipped catalog beside the programs");
    TOrders orders;
    // Reads every query order of the shipped catalog; each one's default is the value the
    // simulator should answer with.
    TDmDatabase(shipped, omReadOnly).DefQueryOrders(orders);
    QVERIFY(orders.Count() > 0);
    FPort = FreeUdpPort();
    TSimProcess sim;
    // Started directly instead of through StartSim, which would add --no-catalog; with no catalog
    // option the simulator loads the shipped one.
    QVERIFY2(sim.Start({QStringLiteral("--ip"), FIp, QStringLiteral("--port"), QString::number(FPort),
                        QStringLiteral("--no-broadcast"), QStringLiteral("--no-echo"), QStringLiteral("--ver"), QStringLiteral("7.7")}),
             qPrintable(sim.Error()));
    QUdpSocket s;
    QVERIFY(s.bind(QHostAddress::LocalHost, 0));
    int checked = 0;
    for (int i = 0; i < orders.Count(); ++i) {
        const auto *q = static_cast<const TQueryOrder *>(orders.GetItem(i));
        // VER answers with the --ver value. MAC is left out because its answer is the module's own
        // derived MAC, not the catalog's default.
        const QString expect = q->sCmdWord() == QLatin1String("VER") ? QStringLiteral("7.7")
                               : q->sCmdWord() == QLatin1String("MAC") ? QString()
                                                                        : q->Params.sParamsDef();
        if (q->sCmdWord() == QLatin1String("MAC"))
            continue;
        QCOMPARE(Exchange(sim, s, "AT+" + q->sCmdWord().toLatin1() + "\r\n", FIp, FPort).Joined(),
                 "\r\n+OK=" + expect.toLatin1() + "\r\n");
        ++checked;
    }
    QVERIFY(checked > 0);
    // The simulator logs where its commands were loaded from.
    QVERIFY(sim.Log().contains(QStringLiteral("commands from")));
}

void TestSim::badCatalog()
{
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.db"));
    QFile f(junk);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 4096 bytes of 'j': a file that exists but cannot be read as a catalog, tried alongside a
    // path that does not exist.
    f.write(QByteArray(4096, 'j'));
    f.close();
    for (const QString &file : {junk, dir.filePath(QStringLiteral("missing.db"))}) {
        QString err;
        // Exit status 1 is used for failures at run time, such as an unreadable catalog or a
        // failed bind; usage errors give 2.
        QCOMPARE(TSimProcess::RunToEnd({QStringLiteral("--ip"), QStringLiteral("127.0.0.1"), QStringLiteral("--catalog"), file}, &err), 1);
        QVERIFY2(err.contains(QStringLiteral("cannot read the catalog")), qPrintable(err));
    }
}

void TestSim::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no address") << QStringList{};
    QTest::newRow("bad address") << QStringList{"--ip", "10.0.0.256"};
    QTest::newRow("count without first") << QStringList{"--ip", "127.0.0.1", "--count", "3"};
    QTest::newRow("count zero") << QStringList{"--first", "127.0.0.1", "--count", "0"};
    // Ten modules from .250 would need the addresses .250 to .259, which run past 255.255.255.255.
    QTest::newRow("count beyond the address space") << QStringList{"--first", "255.255.255.250", "--count", "10"};
    QTest::newRow("drop above one") << QStringList{"--ip", "127.0.0.1", "--drop", "1.5"};
    QTest::newRow("bad mac") << QStringList{"--ip", "127.0.0.1", "--mac", "AC-CF-23-00-00-01"};
    QTest::newRow("bad set") << QStringList{"--ip", "127.0.0.1", "--set", "=1"};
    // The reply port must differ from the search port.
    QTest::newRow("reply port equal to search port") << QStringList{"--ip", "127.0.0.1", "--port", "5000", "--reply-port", "5000"};
    QTest::newRow("catalog and no catalog") << QStringList{"--ip", "127.0.0.1", "--catalog", "x.db", "--no-catalog"};
    QTest::newRow("drop-at below zero") << QStringList{"--ip", "127.0.0.1", "--drop-at", "-0.1"};
    QTest::newRow("unknown option") << QStringList{"--ip", "127.0.0.1", "--frobnicate"};
    QTest::newRow("stray argument") << QStringList{"--ip", "127.0.0.1", "extra"};
}

void TestSim::usageErrors()
{
    QFETCH(QStringList, args);
    QString err;
    // Every usage error ends the process with status 2 and a message starting with the program's
    // name.
    QCOMPARE(TSimProcess::RunToEnd(args, &err), 2);
    QVERIFY2(err.contains(QStringLiteral("mirdo-sim:")), qPrintable(err));
}

void TestSim::addressNotOnThisHost()
{
    // TEST-NET-1 is never assigned to this host: the bind fails, nothing is sent.
    QString err;
    // No address reserved for documentation is on this host, so the bind fails and the process
    // exits with 1.
    QCOMPARE(TSimProcess::RunToEnd({QStringLiteral("--ip"), QStringLiteral("192.0.2.1"), QStringLiteral("--port"),
                                    QString::number(FreeUdpPort())}, &err), 1);
    QVERIFY2(err.contains(QStringLiteral("cannot bind 192.0.2.1")), qPrintable(err));
}

// A broadcast reaches every module of the simulator, each answering from its
// own address; a unicast datagram to another address of the namespace that is
// not a module's goes unanswered.
void TestSim::broadcastInNamespace()
{
    // The lab reports a reason when namespaces cannot be set up in this environment, and the test
    // is skipped with it.
    if (const QString why = TNetLab::SkipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    TNetLab lab;
    const QString tool = lab.AddNs(QStringLiteral("tool"));
    const QString mod = lab.AddNs(QStringLiteral("mod"));
    QVERIFY2(!tool.isEmpty() && !mod.isEmpty(), qPrintable(lab.LastError()));
    QVERIFY2(lab.Link(tool, QStringLiteral("eth0"), QStringLiteral("10.62.0.1/24"), mod, QStringLiteral("eth0"),
                      QStringLiteral("10.62.0.2/24")), qPrintable(lab.LastError()));
    // Three more addresses on the module side; they become the three modules' addresses.
    for (int i = 10; i < 13; ++i)
        QVERIFY(lab.AddAddr(mod, QStringLiteral("eth0"), QStringLiteral("10.62.0.%1/24").arg(i)));
    TSimProcess sim;
    // The second argument runs the process in the mod namespace. There is no --port, so the test
    // relies on the simulator listening on 48899 by default, and broadcasts are not turned off.
    QVERIFY2(sim.Start({QStringLiteral("--first"), QStringLiteral("10.62.0.10"), QStringLiteral("--count"), QStringLiteral("3")}, mod),
             qPrintable(sim.Error()));

    // A socket belongs to the namespace it was created in, so s is made while inside tool and
    // stays there after Leave.
    QVERIFY2(lab.Enter(tool), qPrintable(lab.LastError()));
    QUdpSocket s;
    const bool bound = s.bind(QHostAddress(QStringLiteral("10.62.0.1")), 48899);
    lab.Leave();
    QVERIFY(bound);
    QSet<QString> from;
    // The broadcast goes out on the link to the mod namespace, where every module should receive
    // it.
    s.writeDatagram("HF-A11ASSISTHREAD", QHostAddress::Broadcast, 48899);
    QElapsedTimer t;
    t.start();
    // Collects until three distinct senders have answered or 3 s have passed.
    while (from.size() < 3 && t.elapsed() < 3000) {
        if (!s.waitForReadyRead(100))
            continue;
        while (s.hasPendingDatagrams()) {
            const QNetworkDatagram dg = s.receiveDatagram();
            // Each answer's first field must be the address it was sent from, so every module
            // answers from its own address.
            QCOMPARE(QString::fromLatin1(dg.data()).section(QLatin1Char(','), 0, 0), dg.senderAddress().toString());
            from << dg.senderAddress().toString();
        }
    }
    QCOMPARE(from, (QSet<QString>{"10.62.0.10", "10.62.0.11", "10.62.0.12"}));
    // Nothing of the simulator holds the port on the namespace's own address,
    // so nothing there can answer (a socket that does not share its address
    // can take it).
    QVERIFY2(lab.Enter(mod), qPrintable(lab.LastError()));
    QUdpSocket probe;
    const bool free = probe.bind(QHostAddress(QStringLiteral("10.62.0.2")), 48899, QAbstractSocket::DontShareAddress);
    lab.Leave();
    QVERIFY(free);
    // A module's address answers; the marker comes from the tool's namespace.
    QVERIFY2(lab.Enter(tool), qPrintable(lab.LastError()));
    const QByteArray answer = Exchange(sim, s, "AT+TCPTO\r\n", QStringLiteral("10.62.0.11"), 48899).Joined();
    lab.Leave();
    // Echo is on by default here, so the request comes back before the answer.
    QCOMPARE(answer, QByteArray("AT+TCPTO\r\n\r\n+OK=300\r\n"));
}

QTEST_GUILESS_MAIN(TestSim)
#include "test_sim.moc"
