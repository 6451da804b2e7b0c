// The upgrade server and one module's upgrade, on loopback: BOOTP checks and
// notifications, the upgrade-mode command, replies, the log, the port check,
// the start conditions, the countdowns and the TFTP hand-over to curl.
// (The whole upgrade against a simulated module runs in namespaces: fwup.test.sh.)
#include "fwup/uDevFwUp.h"
#include "fwup/uFwUpSvr.h"
#include "support/uGlobals.h"
#include "support/uRichEditCtrl.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>
#include "platform/manualclock.h"

#include <QtTest>
#include <unistd.h>

namespace {

const QString cLo = QStringLiteral("127.0.0.1");
const QString cLo2 = QStringLiteral("127.0.0.2");

class TFakeObserver : public IObserver_FwUp {
public:
    QString sDevIp = QStringLiteral("10.0.0.9");
    std::atomic<bool> bEnable{true};
    void HandleBootpPkt(const TBootpPacket &p, const TFwUpBinding &b) override
    {
        QMutexLocker lock(&FLock);
        FPkts.append(p.ToBytes());
        FBindings.append(b);
    }
    void HandleTftpTransferComplete(bool, const TPeerInfo &) override {}
    void HandleReadFile(const TPeerInfo &, bool &, std::unique_ptr<QIODevice> &) override {}
    QString GetDevIp() const override { return sDevIp; }
    bool GetbEnable() const override { return bEnable; }
    void SetbEnable(bool v) override { bEnable = v; }
    int Count() { QMutexLocker lock(&FLock); return int(FPkts.size()); }
    TFwUpBinding Binding(int i) { QMutexLocker lock(&FLock); return FBindings.at(i); }

private:
    QMutex FLock;
    QList<QByteArray> FPkts;
    QList<TFwUpBinding> FBindings;
};

QByteArray BootpRequest(const QByteArray &mac6 = QByteArray::fromHex("001122334455"), const QByteArray &tag = "TAG1")
{
    QByteArray d(cBootpPacketSize, '\0');
    d[0] = 1; d[1] = 1; d[2] = 6;
    d.replace(28, 6, mac6);
    d.replace(44, 4, tag);
    return d;
}

// A socket in the role of a module (or anyone else) on loopback.
struct TPeerSock {
    QUdpSocket s;
    explicit TPeerSock(const QString &ip = cLo) { s.bind(QHostAddress(ip), 0); }
    quint16 Port() const { return s.localPort(); }
    QByteArray Recv(int ms, QHostAddress *from = nullptr, quint16 *fromPort = nullptr)
    {
        if (!s.hasPendingDatagrams() && !s.waitForReadyRead(ms))
            return {};
        QByteArray d(int(s.pendingDatagramSize()), '\0');
        s.readDatagram(d.data(), d.size(), from, fromPort);
        return d;
    }
};

// True when nothing has reached the socket so far: a marker sent to it now
// is the next datagram it reads. Sound after sends made on this thread, which
// loopback puts in the receiver's buffer as they are made.
bool NothingBefore(TPeerSock &sock)
{
    static const QByteArray marker("#marker#");
    QUdpSocket from;
    if (from.writeDatagram(marker, sock.s.localAddress(), sock.Port()) != marker.size())
        return false;
    return sock.Recv(5000) == marker;
}

QString LogText(const TRecordingSink &sink)
{
    QStringList all;
    for (const TrLogLine &l : sink.Lines())
        all << l.sText;
    return all.join(QLatin1Char('\n'));
}

} // namespace

class TestFwUpSvr : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void observerList();
    void bootpChecks_data();
    void bootpChecks();
    void disabledObserverNotCalled();
    void bootpOnSecondAddress();
    void upModeCommand();
    void respondBootpFromBindings();
    void portOccupied();
    void emptyAddressListKeepsBindings();
    void tftpThroughServer();

    void startUpRefuses_data();
    void startUpRefuses();
    void sameModuleOnce();
    void countdownTimesOut();
    void bootpDecisions();
    void bootpFromModuleWithAddressIgnored();
    void imageWithoutTagToModule();
    void imageReadOnceAtStart();
    void fourByteFileRefusedAtStart();

private:
    std::shared_ptr<TFwUpSvr> MakeServer(const QStringList &ips, quint16 moduleCmdPort = 9,
                                         quint16 clientPort = 68, const QString &bcast = cLo);
    QString WriteFile(const QString &name, const QByteArray &data);

    std::shared_ptr<TRecordingSink> FLog;
    QTemporaryDir FDir;
};

void TestFwUpSvr::initTestCase()
{
    gbShowStream = true;
}

void TestFwUpSvr::init()
{
    FLog = std::make_shared<TRecordingSink>();
}

void TestFwUpSvr::cleanup()
{
    FLog.reset();
}

std::shared_ptr<TFwUpSvr> TestFwUpSvr::MakeServer(const QStringList &ips, quint16 moduleCmdPort,
                                                  quint16 clientPort, const QString &bcast)
{
    TFwUpSvrParams p;
    p.wCmdPort = 0;
    p.wBootpPort = 0;
    p.wTftpPort = 0;
    p.wModuleCmdPort = moduleCmdPort;
    p.wBootpClientPort = clientPort;
    p.sBroadcastIp = bcast; // replies stay on loopback
    p.fnLocalIps = [ips] { return ips; };
    p.tftp.iTimeoutMs = 200;
    auto svr = std::make_shared<TFwUpSvr>(p);
    svr->CreatLogCtrl(FLog);
    return svr;
}

QString TestFwUpSvr::WriteFile(const QString &name, const QByteArray &data)
{
    const QString path = FDir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(data);
    return path;
}

// ---------------------------------------------------------------- server

void TestFwUpSvr::observerList()
{
    auto svr = MakeServer({cLo});
    auto a = std::make_shared<TFakeObserver>();
    auto b = std::make_shared<TFakeObserver>();
    b->sDevIp = QStringLiteral("10.0.0.10");
    QVERIFY(svr->StartServer());
    QVERIFY(svr->GetbServerActive());
    svr->RegisterObserver(a);
    svr->RegisterObserver(a);
    svr->RegisterObserver(b);
    QCOMPARE(svr->ObserverCount(), 2);
    QVERIFY(svr->ObserverDevIpExists(QStringLiteral("10.0.0.10")));
    QVERIFY(!svr->ObserverDevIpExists(QStringLiteral("10.0.0.1"))); // exact text, not a prefix
    b->bEnable = false;
    QVERIFY(svr->ObserverDevIpExists(QStringLiteral("10.0.0.10"))); // enabled or not
    svr->UnregisterObserver(a);
    QVERIFY(svr->GetbServerActive());
    svr->UnregisterObserver(b);
    QCOMPARE(svr->ObserverCount(), 0);
    QVERIFY(!svr->GetbServerActive()); // the last one leaving stops the server
}

void TestFwUpSvr::bootpChecks_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("passed");
    const QByteArray ok = BootpRequest();
    QByteArray flags = ok, hops = ok, reply = ok;
    flags[10] = char(0x80);
    hops[3] = 1;
    reply[0] = 2;
    QTest::newRow("well formed") << ok << true;
    QTest::newRow("299 bytes") << ok.left(299) << false;
    QTest::newRow("301 bytes") << ok + QByteArray(1, 'x') << false;
    QTest::newRow("broadcast flag") << flags << false;
    QTest::newRow("one hop") << hops << false;
    QTest::newRow("a reply") << reply << false;
}

void TestFwUpSvr::bootpChecks()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, passed);
    auto svr = MakeServer({cLo});
    auto obs = std::make_shared<TFakeObserver>();
    svr->RegisterObserver(obs);
    QVERIFY(svr->StartServer());
    TPeerSock sender;
    sender.s.writeDatagram(data, QHostAddress(cLo), svr->BootpPort());
    // Logged in every case, as hex with a blank after each byte.
    const QString who = QStringLiteral("[BOOTP] %1:%2 <- %1:%3").arg(cLo).arg(svr->BootpPort()).arg(sender.Port());
    QTRY_VERIFY(LogText(*FLog).contains(who));
    QVERIFY(LogText(*FLog).contains(QString::fromLatin1(data.left(4).toHex(' ').toUpper()) + QLatin1Char(' ')));
    if (passed) {
        QTRY_COMPARE(obs->Count(), 1);
        const TFwUpBinding b = obs->Binding(0);
        QCOMPARE(b.sIp, cLo);
        QCOMPARE(b.wPort, svr->BootpPort());
        QCOMPARE(b.sPeerIp, cLo);
        QCOMPARE(b.wPeerPort, sender.Port());
        QCOMPARE(b.iIndex, 0);
    } else {
        // The server reads its datagrams one after the other: once a
        // well-formed request sent afterwards has reached the observer, this
        // one has been dealt with.
        TPeerSock later;
        later.s.writeDatagram(BootpRequest(), QHostAddress(cLo), svr->BootpPort());
        QTRY_VERIFY(obs->Count() >= 1);
        QCOMPARE(obs->Count(), 1);
        QCOMPARE(obs->Binding(0).wPeerPort, later.Port());
    }
    svr->UnregisterObserver(obs);
}

void TestFwUpSvr::disabledObserverNotCalled()
{
    auto svr = MakeServer({cLo});
    auto on = std::make_shared<TFakeObserver>();
    auto off = std::make_shared<TFakeObserver>();
    off->bEnable = false;
    svr->RegisterObserver(off);
    svr->RegisterObserver(on);
    QVERIFY(svr->StartServer());
    TPeerSock sender;
    sender.s.writeDatagram(BootpRequest(), QHostAddress(cLo), svr->BootpPort());
    QTRY_COMPARE(on->Count(), 1);
    QCOMPARE(off->Count(), 0);
    svr->UnregisterObserver(on);
    svr->UnregisterObserver(off);
}

void TestFwUpSvr::bootpOnSecondAddress()
{
    // The datagram's way in names the binding it reached.
    auto svr = MakeServer({cLo, cLo2});
    auto obs = std::make_shared<TFakeObserver>();
    svr->RegisterObserver(obs);
    QVERIFY(svr->StartServer());
    TPeerSock sender(cLo2);
    sender.s.writeDatagram(BootpRequest(), QHostAddress(cLo2), svr->BootpPort());
    QTRY_COMPARE(obs->Count(), 1);
    QCOMPARE(obs->Binding(0).iIndex, 1);
    QCOMPARE(obs->Binding(0).sIp, cLo2);
    svr->UnregisterObserver(obs);
}

void TestFwUpSvr::upModeCommand()
{
    TPeerSock module;
    auto svr = MakeServer({cLo, cLo2}, module.Port());
    QVERIFY(svr->StartServer());
    svr->TurnToUpMode(QStringLiteral("00112233445"), cLo, -1);  // 11 digits
    svr->TurnToUpMode(QStringLiteral("0011223344GG"), cLo, -1); // not hex
    QVERIFY(NothingBefore(module));

    const QByteArray mac = QByteArray::fromHex("001122334455");
    const QByteArray expected = QByteArray(6, char(0xAA)) + mac + mac + mac + mac;
    svr->TurnToUpMode(QStringLiteral("001122334455"), cLo, 0);
    QHostAddress from;
    quint16 fromPort = 0;
    QCOMPARE(module.Recv(2000, &from, &fromPort), expected);
    QCOMPARE(fromPort, svr->CmdPort(0));
    QVERIFY(NothingBefore(module));
    QVERIFY(LogText(*FLog).contains(QStringLiteral("%1:%2 -> %1:%3").arg(cLo).arg(svr->CmdPort(0)).arg(module.Port())));

    // Index -1: once from every binding.
    svr->TurnToUpMode(QStringLiteral("001122334455"), cLo, -1);
    QSet<QString> sources;
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(module.Recv(2000, &from, &fromPort), expected);
        sources << from.toString();
    }
    QCOMPARE(sources, (QSet<QString>{cLo, cLo2}));

    // Stopped: nothing goes out and nothing is logged.
    svr->StopServer();
    const qint64 lines = FLog->LineCount();
    svr->TurnToUpMode(QStringLiteral("001122334455"), cLo, 0);
    QVERIFY(NothingBefore(module));
    QCOMPARE(FLog->LineCount(), lines);
}

void TestFwUpSvr::respondBootpFromBindings()
{
    TPeerSock client;
    auto svr = MakeServer({cLo, cLo2}, 9, client.Port());
    QVERIFY(svr->StartServer());
    const QByteArray reply = BootpRequest();
    svr->RespondBootp(reinterpret_cast<const unsigned char *>(reply.constData()), reply.size(), 1);
    QHostAddress from;
    quint16 fromPort = 0;
    QCOMPARE(client.Recv(2000, &from, &fromPort), reply);
    QCOMPARE(from.toString(), cLo2); // from the binding's address
    QCOMPARE(fromPort, svr->BootpPort());
    QVERIFY(NothingBefore(client));
    QVERIFY(LogText(*FLog).contains(QStringLiteral("%1:%2 -> %3:%4").arg(cLo2).arg(svr->BootpPort()).arg(cLo).arg(client.Port())));
    // An index outside the list: from every binding.
    svr->RespondBootp(reinterpret_cast<const unsigned char *>(reply.constData()), reply.size(), 5);
    QSet<QString> sources;
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(client.Recv(2000, &from), reply);
        sources << from.toString();
    }
    QCOMPARE(sources, (QSet<QString>{cLo, cLo2}));
}

void TestFwUpSvr::portOccupied()
{
    // Another socket (ours, here) holds the BOOTP port.
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress(cLo), 0));
    TFwUpSvrParams p;
    p.wCmdPort = 0;
    p.wBootpPort = holder.localPort();
    p.wTftpPort = 0;
    p.fnLocalIps = [] { return QStringList{cLo}; };
    p.sBroadcastIp = cLo;
    TFwUpSvr svr(p);
    svr.CreatLogCtrl(FLog);
    QVERIFY(!svr.StartServer());
    const QString text = LogText(*FLog);
    QVERIFY2(text.contains(QStringLiteral("Port is occupied\r\nPort: %1\r\nProcess ID: %2\r\nPath: %3")
                               .arg(holder.localPort()).arg(::getpid()).arg(QCoreApplication::applicationFilePath())),
             qPrintable(text));
    QVERIFY2(svr.LastStartError().startsWith(QStringLiteral("Cannot use UDP port %1 (BOOTP): Address already in use.\nIt is held by process %2 (%3).")
                                                 .arg(holder.localPort()).arg(::getpid()).arg(QCoreApplication::applicationFilePath())),
             qPrintable(svr.LastStartError()));
    // Same addresses again: no check, the start fails at binding, and says
    // so: which port, the system's reason, who holds it.
    const qint64 lines = FLog->LineCount();
    QVERIFY(!svr.StartServer());
    QVERIFY(FLog->LineCount() > lines);
    QVERIFY2(LogText(*FLog).contains(QStringLiteral("Cannot use UDP port %1 (BOOTP): Address already in use.").arg(holder.localPort())),
             qPrintable(LogText(*FLog)));
    QVERIFY(svr.LastStartError().contains(QStringLiteral("held by process %1").arg(::getpid())));
    QVERIFY(!svr.GetbServerActive());

    // Ports are checked 9, 67, 69: with 67 and 69 both held, only 67 is named.
    QUdpSocket tftpHolder;
    QVERIFY(tftpHolder.bind(QHostAddress(cLo), 0));
    p.wTftpPort = tftpHolder.localPort();
    TFwUpSvr second(p);
    auto log2 = std::make_shared<TRecordingSink>();
    second.CreatLogCtrl(log2);
    QVERIFY(!second.StartServer());
    QVERIFY(LogText(*log2).contains(QStringLiteral("Port: %1").arg(holder.localPort())));
    QVERIFY(!LogText(*log2).contains(QStringLiteral("Port: %1").arg(tftpHolder.localPort())));
    // 69 alone held, on one of our addresses: named.
    p.wBootpPort = 0;
    TFwUpSvr third(p);
    auto log3 = std::make_shared<TRecordingSink>();
    third.CreatLogCtrl(log3);
    QVERIFY(!third.StartServer());
    QVERIFY(LogText(*log3).contains(QStringLiteral("Port: %1").arg(tftpHolder.localPort())));
}

void TestFwUpSvr::emptyAddressListKeepsBindings()
{
    QStringList ips{cLo};
    TFwUpSvrParams p;
    p.wCmdPort = p.wBootpPort = p.wTftpPort = 0;
    p.fnLocalIps = [&ips] { return ips; };
    p.sBroadcastIp = cLo;
    TFwUpSvr svr(p);
    QVERIFY(svr.IsIpChanged());
    QVERIFY(!svr.IsIpChanged());
    ips.clear();
    QVERIFY(svr.IsIpChanged());
    QVERIFY(svr.StartServer()); // still on 127.0.0.1
    QVERIFY(svr.TftpPort(0) != 0);
    ips = QStringList{cLo, cLo2};
    svr.StopServer();
    QVERIFY(svr.StartServer());
    QCOMPARE(svr.IpList(), ips);
    QVERIFY(svr.TftpPort(1) != 0);
}

// ---------------------------------------------------------------- one module's upgrade

void TestFwUpSvr::tftpThroughServer()
{
    TPeerSock module;
    auto svr = MakeServer({cLo}, module.Port());
    auto up = TDevFwUp::Create(svr);
    const QByteArray image = "TAG1" + QByteArray(3000, 'z');
    QVERIFY(up->StartUpgrade(WriteFile(QStringLiteral("fw.bin"), image), QStringLiteral("00 11 22 33 44 55"), cLo, cLo, -1));
    QCOMPARE(module.Recv(2000).size(), cUpModeCmdSize);
    // Pretend the BOOTP stage passed: the module now asks for "a file". Whatever
    // it names, it gets the image: no request reaches the file system.
    QSignalSpy ended(up.get(), &TDevFwUp::Ended);
    const QString out = FDir.filePath(QStringLiteral("got.bin"));
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), out,
                                        QStringLiteral("tftp://127.0.0.1:%1//etc/passwd").arg(svr->TftpPort(0))});
    QVERIFY(curl.waitForFinished(30000));
    QCOMPARE(curl.exitCode(), 0);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), image.mid(4));
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toBool(), true);
    QVERIFY(!up->GetbEnable());
    const QString text = LogText(*FLog);
    QVERIFY(text.contains(QStringLiteral("Request file /etc/passwd")));
    QVERIFY(text.contains(QStringLiteral("firmware upgrade success")));
    up->Close();
}

void TestFwUpSvr::startUpRefuses_data()
{
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("devIp");
    QTest::addColumn<QString>("svrIp");
    QTest::addColumn<int>("fileSize"); // -1: no file, -2: a folder
    QTest::addColumn<QString>("reason"); // empty: the upgrade starts
    // The tag alone is no image: a file must hold at least one byte more.
    QTest::newRow("4-byte file") << "001122334455" << cLo << cLo << 4 << "Firmware: %1 is shorter than the 4-byte firmware tag";
    QTest::newRow("5-byte file") << "001122334455" << cLo << cLo << 5 << "";
    QTest::newRow("blanks in the MAC") << "00 11 22 33 44 55" << cLo << cLo << 5 << "";
    QTest::newRow("3-byte file") << "001122334455" << cLo << cLo << 3 << "Firmware: %1 is shorter";
    QTest::newRow("empty file") << "001122334455" << cLo << cLo << 0 << "Firmware: %1 is shorter";
    QTest::newRow("no file") << "001122334455" << cLo << cLo << -1 << "Firmware: no such file: %1";
    QTest::newRow("a folder") << "001122334455" << cLo << cLo << -2 << "Firmware: %1 is a folder";
    QTest::newRow("short MAC") << "0011223344" << cLo << cLo << 10 << "Device MAC: '0011223344' is not 12 hexadecimal digits";
    QTest::newRow("device address") << "001122334455" << "127.0.0" << cLo << 10 << "Device IP: '127.0.0' is not an IPv4 address";
    QTest::newRow("local address") << "001122334455" << cLo << "127.0.0.300" << 10 << "Local IP: '127.0.0.300' is not an IPv4 address";
    // The limit in these tests is 64 bytes (see below).
    QTest::newRow("file at the size limit") << "001122334455" << cLo << cLo << 64 << "";
    QTest::newRow("file over the size limit") << "001122334455" << cLo << cLo << 65 << "Firmware: %1 is larger than 64 bytes";
}

void TestFwUpSvr::startUpRefuses()
{
    QFETCH(QString, mac);
    QFETCH(QString, devIp);
    QFETCH(QString, svrIp);
    QFETCH(int, fileSize);
    QFETCH(QString, reason);
    const bool starts = reason.isEmpty();
    TPeerSock module;
    auto svr = MakeServer({cLo}, module.Port());
    TDevFwUpParams params;
    params.iMaxImageBytes = 64;
    auto up = TDevFwUp::Create(svr, params);
    const QString file = fileSize == -1 ? FDir.filePath(QStringLiteral("missing.bin"))
                         : fileSize == -2 ? FDir.path()
                                          : WriteFile(QStringLiteral("f.bin"), QByteArray(fileSize, 'a'));
    QSignalSpy enable(up.get(), &TDevFwUp::bEnableChanged);
    QCOMPARE(up->StartUpgrade(file, mac, devIp, svrIp, -1), starts);
    QCOMPARE(up->GetbEnable(), starts);
    QCOMPARE(enable.last().first().toBool(), starts);
    if (starts) {
        QCOMPARE(up->LastError(), QString());
    } else {
        const QString expect = reason.contains(QLatin1String("%1")) ? reason.arg(file) : reason;
        QVERIFY2(up->LastError().startsWith(expect), qPrintable(up->LastError()));
        // Refused before anything opened: no server port, nothing sent.
        QVERIFY(!svr->GetbServerActive());
    }
    // The command goes out only when the upgrade starts, and once.
    if (starts)
        QCOMPARE(module.Recv(2000).size(), cUpModeCmdSize);
    QVERIFY(NothingBefore(module));
    QCOMPARE(svr->ObserverCount(), starts ? 1 : 0);
    up->Close();
}

void TestFwUpSvr::sameModuleOnce()
{
    TPeerSock module;
    auto svr = MakeServer({cLo}, module.Port());
    const QString file = WriteFile(QStringLiteral("f.bin"), "TAG1data");
    TDevFwUpParams params;
    params.iSecondMs = 20;
    params.iCountdown = 1;
    auto first = TDevFwUp::Create(svr, params);
    auto second = TDevFwUp::Create(svr, params);
    QVERIFY(first->StartUpgrade(file, QStringLiteral("001122334455"), cLo, cLo, -1));
    QVERIFY(!second->StartUpgrade(file, QStringLiteral("001122334455"), cLo, cLo, -1));
    QVERIFY2(second->LastError().startsWith(QStringLiteral("Device IP: another open upgrade window has started ")),
             qPrintable(second->LastError()));
    // Even after the first one has ended (here: timed out), until it is closed.
    QTRY_VERIFY(!first->GetbEnable());
    QVERIFY(!second->StartUpgrade(file, QStringLiteral("001122334455"), cLo, cLo, -1));
    first->Close();
    QVERIFY(second->StartUpgrade(file, QStringLiteral("001122334455"), cLo, cLo, -1));
    second->Close();
}

void TestFwUpSvr::countdownTimesOut()
{
    // On a manual clock the count is exact: one step a second, from the full
    // length down to 0, then the failure.
    TPeerSock module;
    auto svr = MakeServer({cLo}, module.Port());
    TManualClock clock;
    TDevFwUpParams params;
    params.iCountdown = 3;
    params.Clock = &clock;
    auto up = TDevFwUp::Create(svr, params);
    QSignalSpy stages(up.get(), &TDevFwUp::StageChanged);
    QSignalSpy ended(up.get(), &TDevFwUp::Ended);
    QVERIFY(up->StartUpgrade(WriteFile(QStringLiteral("f.bin"), "TAG1data"), QStringLiteral("001122334455"), cLo, cLo, -1));
    auto stage0 = [&] {
        QStringList out;
        for (const auto &s : stages)
            if (s.at(0).toInt() == 0)
                out << s.at(1).toString();
        return out;
    };
    const QString title = QStringLiteral("1. Enter upgrade state");
    const QString wait = QStringLiteral("s,Please wait a moment)");
    QCOMPARE(stage0(), (QStringList{title, title + "(3" + wait}));
    clock.Advance(2999);
    QCOMPARE(stage0(), (QStringList{title, title + "(3" + wait, title + "(2" + wait, title + "(1" + wait}));
    QVERIFY(ended.isEmpty());
    clock.Advance(1);
    QCOMPARE(stage0().last(), title + "(0" + wait);
    QVERIFY(ended.isEmpty());
    clock.Advance(1000);
    QCOMPARE(stage0().last(), title + QStringLiteral("(Timeout3s,failure)"));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toBool(), false);
    QCOMPARE(stages.last().at(2).toBool(), true);
    QVERIFY(!up->GetbEnable());
    // Far later: nothing more is reported for the ended upgrade.
    const qsizetype seen = stage0().size();
    clock.Advance(60000);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(stage0().size(), seen);
    up->Close();
}

void TestFwUpSvr::bootpDecisions()
{
    TPeerSock module, client;
    auto svr = MakeServer({cLo, cLo2}, module.Port(), client.Port());
    auto up = TDevFwUp::Create(svr);
    QVERIFY(up->StartUpgrade(WriteFile(QStringLiteral("f.bin"), "TAG1data"), QStringLiteral("001122334455"),
                             QStringLiteral("192.168.7.50"), QStringLiteral("192.168.7.1"), -1));
    up->SetbNoChkMac(false);
    QSignalSpy stages(up.get(), &TDevFwUp::StageChanged);
    TBootpPacket req;
    // The boot loader's way in: from 0.0.0.0:68, here on the second binding.
    const TFwUpBinding way{cLo2, svr->BootpPort(), QStringLiteral("0.0.0.0"), 68, 1};

    // Another module's MAC: noted, not a failure, still waiting.
    QVERIFY(TBootpPacket::FromBytes(BootpRequest(QByteArray::fromHex("AABBCCDDEEFF")), req));
    up->HandleBootpPkt(req, way);
    QTRY_COMPARE(stages.size(), 1);
    QCOMPARE(stages.last().at(1).toString(), QStringLiteral("2. Verify upgrade info(MAC does not match)"));
    QCOMPARE(stages.last().at(2).toBool(), false);
    QVERIFY(up->GetbEnable());
    QVERIFY(NothingBefore(client));

    // Its own MAC: answered from the binding it came in on, with the addresses.
    QVERIFY(TBootpPacket::FromBytes(BootpRequest(), req));
    up->HandleBootpPkt(req, way);
    QHostAddress from;
    const QByteArray answer = client.Recv(2000, &from);
    QCOMPARE(from.toString(), cLo2);
    TBootpPacket reply;
    QVERIFY(TBootpPacket::FromBytes(answer, reply));
    QCOMPARE(reply.ucOp, 2);
    QCOMPARE(NetToIpStr(reply.ulYIAddr), QStringLiteral("192.168.7.50"));
    QCOMPARE(NetToIpStr(reply.ulCIAddr), QStringLiteral("192.168.7.50"));
    QCOMPARE(NetToIpStr(reply.ulSIAddr), QStringLiteral("192.168.7.1"));
    QTRY_VERIFY(stages.last().at(1).toString() == QStringLiteral("1. Enter upgrade state(success)"));

    // Wrong firmware tag: stage 2 fails and the upgrade ends.
    QSignalSpy ended(up.get(), &TDevFwUp::Ended);
    QVERIFY(TBootpPacket::FromBytes(BootpRequest(QByteArray::fromHex("001122334455"), "TAG2"), req));
    up->HandleBootpPkt(req, way);
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(stages.last().at(1).toString(), QStringLiteral("2. Verify upgrade info(Firmware does not match)"));
    QCOMPARE(stages.last().at(2).toBool(), true);
    QVERIFY(!up->GetbEnable());
    up->Close();
}

void TestFwUpSvr::bootpFromModuleWithAddressIgnored()
{
    TPeerSock module, client;
    auto svr = MakeServer({cLo}, module.Port(), client.Port());
    auto up = TDevFwUp::Create(svr);
    QVERIFY(up->StartUpgrade(WriteFile(QStringLiteral("f.bin"), "TAG1data"), QStringLiteral("001122334455"), cLo, cLo, -1));
    QSignalSpy stages(up.get(), &TDevFwUp::StageChanged);
    // A real datagram from 127.0.0.1 (a module that still has an address), and
    // a synthetic one from 0.0.0.0:67: neither is a boot loader's.
    TPeerSock sender;
    sender.s.writeDatagram(BootpRequest(), QHostAddress(cLo), svr->BootpPort());
    TBootpPacket req;
    QVERIFY(TBootpPacket::FromBytes(BootpRequest(), req));
    up->HandleBootpPkt(req, TFwUpBinding{cLo, svr->BootpPort(), QStringLiteral("0.0.0.0"), 67, 0});
    // The server reads its datagrams one after the other and logs each as it
    // comes: once a later one is logged, the real request has been dealt with.
    sender.s.writeDatagram("LATE", QHostAddress(cLo), svr->BootpPort());
    QTRY_VERIFY(LogText(*FLog).contains(QStringLiteral("4C 41 54 45 ")));
    QVERIFY(NothingBefore(client));
    for (const auto &s : stages)
        QVERIFY(!s.at(1).toString().contains(QLatin1String("success")));
    QVERIFY(up->GetbEnable());
    up->Close();
}

void TestFwUpSvr::imageWithoutTagToModule()
{
    TPeerSock module;
    auto svr = MakeServer({cLo}, module.Port());
    auto up = TDevFwUp::Create(svr);
    QVERIFY(up->StartUpgrade(WriteFile(QStringLiteral("f.bin"), "TAG1X"), QStringLiteral("001122334455"), cLo, cLo, -1));
    QSignalSpy progress(up.get(), &TDevFwUp::ProgressChanged);
    const QString out = FDir.filePath(QStringLiteral("one.bin"));
    QVERIFY(QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), out,
                              QStringLiteral("tftp://127.0.0.1:%1/x").arg(svr->TftpPort(0))}) == 0);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("X")); // a 5-byte file: exactly 1 byte
    // The last progress report is the whole: 1 byte of 1.
    QTRY_VERIFY(!progress.isEmpty() && progress.last().at(0).toLongLong() == 1);
    QCOMPARE(progress.last().at(1).toLongLong(), 1);
    up->Close();
}

void TestFwUpSvr::imageReadOnceAtStart()
{
    // The file is rewritten, then cut short, between the start and the
    // module's request: the module still gets what was checked at the start.
    TPeerSock module;
    auto svr = MakeServer({cLo}, module.Port());
    auto up = TDevFwUp::Create(svr);
    const QByteArray original = QByteArray("TAG1") + QByteArray(3000, 'o') + "end";
    const QString file = WriteFile(QStringLiteral("f.bin"), original);
    QVERIFY(up->StartUpgrade(file, QStringLiteral("001122334455"), cLo, cLo, -1));
    QVERIFY(!WriteFile(QStringLiteral("f.bin"), QByteArray("TAG1") + QByteArray(5000, 'n')).isEmpty());
    QVERIFY(!WriteFile(QStringLiteral("f.bin"), "TAG1nn").isEmpty());
    const QString out = FDir.filePath(QStringLiteral("got.bin"));
    QVERIFY(QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), out,
                              QStringLiteral("tftp://127.0.0.1:%1/x").arg(svr->TftpPort(0))}) == 0);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), original.mid(4));
    up->Close();
}

void TestFwUpSvr::fourByteFileRefusedAtStart()
{
    TPeerSock module;
    auto svr = MakeServer({cLo}, module.Port());
    auto up = TDevFwUp::Create(svr);
    // The tag alone: nothing to serve, so the upgrade does not start.
    QVERIFY(!up->StartUpgrade(WriteFile(QStringLiteral("f.bin"), "TAG1"), QStringLiteral("001122334455"), cLo, cLo, -1));
    QVERIFY(!svr->GetbServerActive());
    const QString out = FDir.filePath(QStringLiteral("none.bin"));
    up->Close();
    // A read request from another address than the module's is refused.
    auto other = TDevFwUp::Create(svr);
    QVERIFY(other->StartUpgrade(WriteFile(QStringLiteral("g.bin"), "TAG1data"), QStringLiteral("001122334455"), cLo, cLo, -1));
    QVERIFY(QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--interface"), cLo2,
                              QStringLiteral("-o"), out, QStringLiteral("tftp://127.0.0.1:%1/x").arg(svr->TftpPort(0))}) != 0);
    QVERIFY(other->GetbEnable()); // still waiting for its module
    other->Close();
}

QTEST_GUILESS_MAIN(TestFwUpSvr)
#include "test_fwupsvr.moc"
