// Whole upgrades in network namespaces: our server and upgrade engine in the
// tool's namespace, mirdo-sim's boot loader in each module's, joined by veth
// pairs. Covers the three stages end to end, the faults a module can show,
// a lossy link, two modules at once and a module on the second local address.
#include "fwup/uDevFwUp.h"
#include "fwup/bootp.h"
#include "fwup/uFwUpSvr.h"
#include "fwup/uTftpPacket.h"
#include "hostilepeer.h"
#include "netlab.h"
#include "platform/manualclock.h"
#include "simprocess.h"
#include "testsupport.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

using testsupport::TNetLab;
using testsupport::TSimProcess;

namespace {

const QString cMac1 = QStringLiteral("02AB00000001");
const QString cMac2 = QStringLiteral("02AB00000002");
// Long enough for a lossy transfer; time-outs are tested with short ones.
constexpr int cWaitEndMs = 60000;

QByteArray Image(const QByteArray &tag, int payload)
{
    QByteArray b = tag;
    for (int i = 0; i < payload; ++i)
        b += char(QRandomGenerator::global()->generate() & 0xFF);
    return b;
}

struct TStages {
    QStringList captions[3];
    bool failed[3] = {false, false, false};
};

} // namespace

class TestFwUpNetns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void wholeUpgrade_data();
    void wholeUpgrade();
    void moduleFaults_data();
    void moduleFaults();
    void macMismatch();
    void twoModulesAtOnce();
    void junkDuringUpgrade();

private:
    // One module on the tool's first adapter (10.70.1.0/24).
    bool SingleLan();
    bool StartSim(TSimProcess &sim, const QString &ns, const QString &ip, const QString &mac, const QStringList &extra);
    std::shared_ptr<TFwUpSvr> ServerInToolNs();
    QString File(const QString &name, const QByteArray &data);
    static void Track(TDevFwUp *up, TStages &stages);

    std::unique_ptr<TNetLab> FLab;
    QString FTool, FMod1, FMod2;
    QTemporaryDir FDir;
};

void TestFwUpNetns::initTestCase()
{
    const QString why = TNetLab::SkipReason();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
}

void TestFwUpNetns::init()
{
    FLab = std::make_unique<TNetLab>();
}

void TestFwUpNetns::cleanup()
{
    FLab.reset(); // leaves the namespace, stops the simulators, removes everything
}

bool TestFwUpNetns::SingleLan()
{
    FTool = FLab->AddNs(QStringLiteral("tool"));
    FMod1 = FLab->AddNs(QStringLiteral("mod1"));
    return !FTool.isEmpty() && !FMod1.isEmpty()
        && FLab->Link(FTool, QStringLiteral("eth0"), QStringLiteral("10.70.1.1/24"), FMod1, QStringLiteral("eth0"),
                      QStringLiteral("10.70.1.2/24"));
}

bool TestFwUpNetns::StartSim(TSimProcess &sim, const QString &ns, const QString &ip, const QString &mac,
                             const QStringList &extra)
{
    QStringList args{QStringLiteral("--ip"), ip, QStringLiteral("--mac"), mac, QStringLiteral("--no-catalog"),
                     QStringLiteral("--boot"), QStringLiteral("--fw-out"), FDir.filePath(QStringLiteral("got-%1.bin"))};
    args += extra;
    const bool ok = sim.Start(args, ns);
    if (!ok)
        qWarning("%s", qPrintable(sim.Error()));
    return ok;
}

std::shared_ptr<TFwUpSvr> TestFwUpNetns::ServerInToolNs()
{
    if (!FLab->Enter(FTool))
        return nullptr;
    TFwUpSvrParams p;
    p.tftp.iTimeoutMs = 300; // a lossy link recovers sooner
    return std::make_shared<TFwUpSvr>(p);
}

QString TestFwUpNetns::File(const QString &name, const QByteArray &data)
{
    const QString path = FDir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
    return path;
}

void TestFwUpNetns::Track(TDevFwUp *up, TStages &stages)
{
    QObject::connect(up, &TDevFwUp::StageChanged, up, [&stages](int i, const QString &caption, bool failed) {
        stages.captions[i] << caption;
        stages.failed[i] = failed;
    });
}

void TestFwUpNetns::wholeUpgrade_data()
{
    QTest::addColumn<int>("payload");
    QTest::addColumn<bool>("lossy");
    QTest::newRow("50 KB") << 50000 << false;
    QTest::newRow("5-byte file: 1 byte") << 1 << false;
    QTest::newRow("exact multiple of the block") << 1468 * 10 << false;
    QTest::newRow("10% loss on the module's link") << 60000 << true;
}

void TestFwUpNetns::wholeUpgrade()
{
    QFETCH(int, payload);
    QFETCH(bool, lossy);
    QVERIFY(SingleLan());
    if (lossy) {
        // The module's outgoing datagrams (requests, ACKs) are dropped at random.
        for (const QStringList &cmd : {QStringList{"nft", "add", "table", "inet", "lossy"},
                                       QStringList{"nft", "add", "chain", "inet", "lossy", "out", "{ type filter hook output priority 0 ; }"},
                                       QStringList{"nft", "add", "rule", "inet", "lossy", "out", "oifname", "eth0", "numgen", "random", "mod", "10", "==", "0", "drop"}}) {
            QString out;
            QVERIFY2(FLab->Run(FMod1, cmd, &out), qPrintable(out));
        }
    }
    TSimProcess sim;
    QVERIFY(StartSim(sim, FMod1, QStringLiteral("10.70.1.2"), cMac1, {}));
    auto svr = ServerInToolNs();
    QVERIFY(svr);
    auto up = TDevFwUp::Create(svr);
    up->SetbNoChkMac(false);
    TStages stages;
    Track(up.get(), stages);
    QSignalSpy ended(up.get(), &TDevFwUp::Ended);
    const QByteArray image = Image("SIM1", payload);
    QVERIFY(up->StartUpgrade(File(QStringLiteral("fw.bin"), image), cMac1, QStringLiteral("10.70.1.2"),
                             QStringLiteral("10.70.1.1"), -1));
    QVERIFY2(!ended.isEmpty() || ended.wait(cWaitEndMs), qPrintable(sim.Log()));
    QVERIFY2(ended.first().first().toBool(), qPrintable(sim.Log()));
    QCOMPARE(stages.captions[0].last(), QStringLiteral("1. Enter upgrade state(success)"));
    QCOMPARE(stages.captions[1].last(), QStringLiteral("2. Verify upgrade info(success)"));
    QCOMPARE(stages.captions[2].last(), QStringLiteral("3. Transfer the file(success)"));
    // The module keeps the image without its tag, and reports a new version.
    QTRY_VERIFY_WITH_TIMEOUT(sim.Log().contains(QStringLiteral("upgraded: %1 bytes, version 1.0.1").arg(payload)), 10000);
    QFile got(FDir.filePath(QStringLiteral("got-%1.bin").arg(cMac1)));
    QVERIFY(got.open(QIODevice::ReadOnly));
    QVERIFY(got.readAll() == image.mid(4));
    up->Close();
}

void TestFwUpNetns::moduleFaults_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<int>("tagSize");     // bytes of the file: tag and payload
    QTest::addColumn<int>("failedStage");
    QTest::addColumn<QString>("caption");
    QTest::newRow("wrong tag") << QStringList{"--fw-tag", "ABCD"} << 1000 << 1
                               << "2. Verify upgrade info(Firmware does not match)";
    QTest::newRow("no BOOTP") << QStringList{"--boot-fault", "no-bootp"} << 1000 << 0
                              << "1. Enter upgrade state(Timeout8s,failure)";
    QTest::newRow("no TFTP") << QStringList{"--boot-fault", "no-tftp"} << 1000 << 1
                             << "2. Verify upgrade info(Timeout8s,failure)";
    // A file of the tag alone no longer starts (refused before anything is
    // sent; see test_fwupsvr's startUpRefuses).
}

void TestFwUpNetns::moduleFaults()
{
    QFETCH(QStringList, simArgs);
    QFETCH(int, tagSize);
    QFETCH(int, failedStage);
    QFETCH(QString, caption);
    QVERIFY(SingleLan());
    TSimProcess sim;
    QVERIFY(StartSim(sim, FMod1, QStringLiteral("10.70.1.2"), cMac1, simArgs));
    auto svr = ServerInToolNs();
    QVERIFY(svr);
    // The countdowns run on a manual clock: time runs out when the module has
    // done all it is going to do, however slowly it starts.
    TManualClock clock;
    TDevFwUpParams params;
    params.iCountdown = 8;
    params.Clock = &clock;
    auto up = TDevFwUp::Create(svr, params);
    TStages stages;
    Track(up.get(), stages);
    QSignalSpy ended(up.get(), &TDevFwUp::Ended);
    QVERIFY(up->StartUpgrade(File(QStringLiteral("fw.bin"), Image("SIM1", tagSize - 4)), cMac1,
                             QStringLiteral("10.70.1.2"), QStringLiteral("10.70.1.1"), -1));
    if (caption.contains(QLatin1String("Timeout"))) {
        QTRY_VERIFY2_WITH_TIMEOUT(sim.Log().contains(QLatin1String("upgrade failed"))
                                      || sim.Log().contains(QLatin1String("stays silent")),
                                  qPrintable(sim.Log()), cWaitEndMs);
        QVERIFY(ended.isEmpty());
        for (int i = 0; i <= params.iCountdown + 1 && ended.isEmpty(); ++i)
            clock.Advance(params.iSecondMs);
    }
    QVERIFY2(!ended.isEmpty() || ended.wait(cWaitEndMs), qPrintable(sim.Log()));
    QCOMPARE(ended.first().first().toBool(), false);
    QCOMPARE(stages.captions[failedStage].last(), caption);
    QVERIFY(stages.failed[failedStage]);
    QVERIFY(!sim.Log().contains(QLatin1String("upgraded")));
    up->Close();
}

void TestFwUpNetns::macMismatch()
{
    // The boot loader reports another MAC (a swapped board): noted and ignored
    // while the MAC is checked, accepted when it is not.
    QVERIFY(SingleLan());
    TSimProcess sim;
    QVERIFY(StartSim(sim, FMod1, QStringLiteral("10.70.1.2"), cMac1, {"--boot-mac", cMac2}));
    auto svr = ServerInToolNs();
    QVERIFY(svr);
    // The countdowns run on a manual clock: time runs out once the boot
    // loader has given up asking, however slowly it went.
    TManualClock clock;
    TDevFwUpParams params;
    params.iCountdown = 8;
    params.Clock = &clock;
    auto up = TDevFwUp::Create(svr, params);
    up->SetbNoChkMac(false);
    TStages stages;
    Track(up.get(), stages);
    QSignalSpy ended(up.get(), &TDevFwUp::Ended);
    const QString file = File(QStringLiteral("fw.bin"), Image("SIM1", 3000));
    QVERIFY(up->StartUpgrade(file, cMac1, QStringLiteral("10.70.1.2"), QStringLiteral("10.70.1.1"), -1));
    // Wait for the module's boot loader to give up and take its address back:
    // its requests were noted, and none ended the upgrade.
    QTRY_VERIFY_WITH_TIMEOUT(sim.Log().contains(QLatin1String("upgrade failed")), 30000);
    QTRY_VERIFY(stages.captions[1].contains(QStringLiteral("2. Verify upgrade info(MAC does not match)")));
    QVERIFY(ended.isEmpty());
    for (int i = 0; i <= params.iCountdown + 1 && ended.isEmpty(); ++i)
        clock.Advance(params.iSecondMs);
    QVERIFY(!ended.isEmpty() || ended.wait(cWaitEndMs));
    QCOMPARE(ended.first().first().toBool(), false);
    QVERIFY(stages.captions[1].contains(QStringLiteral("2. Verify upgrade info(MAC does not match)")));
    QCOMPARE(stages.captions[0].last(), QStringLiteral("1. Enter upgrade state(Timeout8s,failure)"));
    ended.clear();
    up->SetbNoChkMac(true);
    QVERIFY(up->StartUpgrade(file, cMac1, QStringLiteral("10.70.1.2"), QStringLiteral("10.70.1.1"), -1));
    QVERIFY(!ended.isEmpty() || ended.wait(cWaitEndMs));
    QVERIFY2(ended.first().first().toBool(), qPrintable(sim.Log()));
    up->Close();
}

void TestFwUpNetns::twoModulesAtOnce()
{
    // Two adapters in two subnets, one module behind each; one server, two
    // upgrades at the same time. The second module's request reaches the
    // second local address and is answered from it.
    FTool = FLab->AddNs(QStringLiteral("tool"));
    FMod1 = FLab->AddNs(QStringLiteral("mod1"));
    FMod2 = FLab->AddNs(QStringLiteral("mod2"));
    QVERIFY(FLab->Link(FTool, "eth0", "10.70.1.1/24", FMod1, "eth0", "10.70.1.2/24"));
    QVERIFY(FLab->Link(FTool, "eth1", "10.70.2.1/24", FMod2, "eth0", "10.70.2.2/24"));
    TSimProcess sim1, sim2;
    QVERIFY(StartSim(sim1, FMod1, QStringLiteral("10.70.1.2"), cMac1, {}));
    QVERIFY(StartSim(sim2, FMod2, QStringLiteral("10.70.2.2"), cMac2, {}));
    auto svr = ServerInToolNs();
    QVERIFY(svr);
    auto up1 = TDevFwUp::Create(svr);
    auto up2 = TDevFwUp::Create(svr);
    // With the MAC not checked every upgrade answers every module whose tag
    // matches: two at once need the check.
    up1->SetbNoChkMac(false);
    up2->SetbNoChkMac(false);
    QSignalSpy ended1(up1.get(), &TDevFwUp::Ended);
    QSignalSpy ended2(up2.get(), &TDevFwUp::Ended);
    const QByteArray image1 = Image("SIM1", 200000), image2 = Image("SIM1", 150000);
    QVERIFY(up1->StartUpgrade(File(QStringLiteral("a.bin"), image1), cMac1, "10.70.1.2", "10.70.1.1", -1));
    QVERIFY(up2->StartUpgrade(File(QStringLiteral("b.bin"), image2), cMac2, "10.70.2.2", "10.70.2.1", -1));
    QTRY_VERIFY_WITH_TIMEOUT(!ended1.isEmpty() && !ended2.isEmpty(), cWaitEndMs);
    QVERIFY2(ended1.first().first().toBool(), qPrintable(sim1.Log()));
    QVERIFY2(ended2.first().first().toBool(), qPrintable(sim2.Log()));
    QVERIFY(sim2.Log().contains(QLatin1String("BOOTP reply from 10.70.2.1: address 10.70.2.2, server 10.70.2.1")));
    QVERIFY(sim2.Log().contains(QLatin1String("TFTP read request to 10.70.2.1")));
    QTRY_VERIFY_WITH_TIMEOUT(sim1.Log().contains(QLatin1String("upgraded")) && sim2.Log().contains(QLatin1String("upgraded")), 10000);
    QFile got1(FDir.filePath(QStringLiteral("got-%1.bin").arg(cMac1)));
    QFile got2(FDir.filePath(QStringLiteral("got-%1.bin").arg(cMac2)));
    QVERIFY(got1.open(QIODevice::ReadOnly) && got2.open(QIODevice::ReadOnly));
    QVERIFY(got1.readAll() == image1.mid(4));
    QVERIFY(got2.readAll() == image2.mid(4));
    up1->Close();
    up2->Close();
}

// Another host on the module's LAN sprays junk at the server during a whole
// upgrade: random bytes and other boards' BOOTP requests on 67, strangers'
// requests, ACKs and errors on 69 and on the transfer's port. The upgrade
// ends well and the module keeps exactly the image.
void TestFwUpNetns::junkDuringUpgrade()
{
    QVERIFY(SingleLan());
    TSimProcess sim;
    QVERIFY(StartSim(sim, FMod1, QStringLiteral("10.70.1.2"), cMac1, {}));
    // The stranger is another host on the module's link (an address of its
    // own); its socket is made inside that namespace, then the test moves on
    // to the tool's.
    QVERIFY(FLab->AddAddr(FMod1, QStringLiteral("eth0"), QStringLiteral("10.70.1.3/24")));
    QVERIFY(FLab->Enter(FMod1));
    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress(QStringLiteral("10.70.1.3")), 0));
    auto svr = ServerInToolNs();
    QVERIFY(svr);
    auto up = TDevFwUp::Create(svr);
    up->SetbNoChkMac(false);
    TStages stages;
    Track(up.get(), stages);
    QSignalSpy ended(up.get(), &TDevFwUp::Ended);
    const QByteArray image = Image("SIM1", 4000000);
    QVERIFY(up->StartUpgrade(File(QStringLiteral("fw.bin"), image), cMac1, QStringLiteral("10.70.1.2"),
                             QStringLiteral("10.70.1.1"), -1));

    auto *gen = QRandomGenerator::global();
    auto random = [gen](int n) {
        QByteArray b(n, '\0');
        for (char &c : b)
            c = char(gen->generate() & 0xFF);
        return b;
    };
    // A well-formed request from another board (its own MAC and tag).
    TBootpPacket other{};
    other.ucOp = cBootpOpRequest;
    other.ucHType = cBootpHTypeEthernet;
    other.ucHLen = cBootpHLenEthernet;
    const QByteArray otherMac = QByteArray::fromHex("02AB000000EE");
    memcpy(other.pucCHAddr, otherMac.constData(), 6);
    memcpy(other.pcSName, "SIM1", 4);
    const QList<QByteArray> shaped = {other.ToBytes(), random(300), QByteArray(),
                                      TftpBuildRequest(tftpRrq, QStringLiteral("fw.bin"), QStringLiteral("octet")),
                                      TftpBuildAck(1), TftpBuildError(0, QStringLiteral("stop")), random(65000)};
    const QHostAddress tool(QStringLiteral("10.70.1.1"));
    int sprayed = 0, transferHits = 0;
    QElapsedTimer t;
    t.start();
    while (ended.isEmpty() && t.elapsed() < cWaitEndMs) {
        for (quint16 port : testsupport::OwnUdpPorts()) {
            if (port != 67 && port != 69 && port != 9)
                ++transferHits;
            stranger.writeDatagram(random(gen->bounded(1, 600)), tool, port);
            stranger.writeDatagram(shaped[gen->bounded(int(shaped.size()))], tool, port);
            sprayed += 2;
        }
        stranger.writeDatagram(other.ToBytes(), QHostAddress::Broadcast, 67);
        QTest::qWait(1);
    }
    QVERIFY(!ended.isEmpty());
    QVERIFY2(ended.first().first().toBool(),
             qPrintable((stages.captions[0] + stages.captions[1] + stages.captions[2]).join(QLatin1Char('\n'))));
    QVERIFY(sprayed > 0);
    QVERIFY2(transferHits > 0, qPrintable(QStringLiteral("the transfer ended before any junk reached its port (%1 sent)").arg(sprayed)));
    QTRY_VERIFY_WITH_TIMEOUT(sim.Log().contains(QStringLiteral("upgraded: 4000000 bytes")), 10000);
    QFile got(FDir.filePath(QStringLiteral("got-%1.bin").arg(cMac1)));
    QVERIFY(got.open(QIODevice::ReadOnly));
    QVERIFY2(got.readAll() == image.mid(4), "the module's image differs");
    up->Close();
}

QTEST_GUILESS_MAIN(TestFwUpNetns)
#include "test_fwup_netns.moc"
