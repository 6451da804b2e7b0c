// The window against a hostile host on loopback: a search answered by 20,000
// made-up modules, then a read of a "module" that answers every command with
// a 64 KiB datagram of junk. The window lists what it can hold and says when
// it stops, every read ends with a result line, and memory stays bounded.
#include "app/uDevList.h"
#include "app/uLogView.h"
#include "app/uMain.h"
#include "catalog/uDmDatabase.h"
#include "comm/uUdpTrx.h"
#include "hostilepeer.h"
#include "simprocess.h"
#include "support/uIniOpt.h"
#include "support/uIniSearch.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

using namespace testsupport;

namespace {
long SelfMaxRssKb()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}
// A window holding 10,000 listed modules needs tens of megabytes; a leak per
// datagram of a 20,000-datagram flood or a copy per junk byte would need far more.
constexpr long kMaxRssKb = 700 * 1024;
} // namespace

class TestGuiHostile : public QObject {
    Q_OBJECT
private slots:
    void floodThenJunkRead();
};

void TestGuiHostile::floodThenJunkRead()
{
    constexpr int kFakes = 20000;
    THostilePeer peer(FreeUdpPort());
    bool flooding = false;
    peer.onSearch = [&](QUdpSocket &s, const QNetworkDatagram &d) {
        // The peer itself answers as a module, then the flood follows.
        s.writeDatagram(QStringLiteral("%1,0A1B2C3D4E5F,HOSTILE,1.0").arg(THostilePeer::Ip()).toLatin1(),
                        d.senderAddress(), quint16(d.senderPort()));
        if (!flooding)
            peer.Flood(d, kFakes);
        flooding = true;
    };
    const QByteArray junk(65000, 'J');
    peer.onCommand = [&](QUdpSocket &s, const QNetworkDatagram &d) {
        s.writeDatagram(junk, d.senderAddress(), quint16(d.senderPort()));
    };
    QVERIFY2(peer.Start(), qPrintable(peer.Error()));

    QTemporaryDir dir;
    QVERIFY(QFile::copy(BinDir() + "/data.db", dir.filePath("data.db")));
    TDmDatabase db(dir.filePath("data.db"));
    db.InsOptItem("default_use_udp", true, QString(), "bool");
    IniOpt() = TIniOpt();
    IniOpt().ATUdpSendIntervalMs = 100;
    IniOpt().ATMaxReSendNum = 0;
    IniSearch() = TIniSearch();
    IniSearch().SearchPort = peer.Port();

    TMainEnv env;
    env.sSoftCfgFile = dir.filePath("SoftCfg.ini");
    env.FirewallQuery = [] { return QString(); };
    env.MakeTrx = [](bool) -> std::unique_ptr<TTrx> {
        auto t = std::make_unique<TUdpTrx>();
        t->UdpSvr()->LocalIpList = [](QStringList &l) {
            l = QStringList{QStringLiteral("127.0.0.1")};
            return 1;
        };
        t->UdpSvr()->sBroadcastAddr = THostilePeer::Ip();
        return t;
    };
    TfrmMain w(std::move(env));
    w.SetCatalog(&db);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    w.findChild<QAction *>("ActionSearch")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(peer.FloodDone(), 30000);
    TDevices &devs = w.ActiveSend()->GetDevices();
    // Everything that got through is listed, up to the list's limit; a full
    // list is said in the log.
    QTRY_VERIFY_WITH_TIMEOUT(devs.Count() > 0, 10000);
    const auto saysFull = [&w] {
        return w.LogView()->Model()->PlainText().contains(
            QStringLiteral("More than 10000 modules answered; the rest are not listed"));
    };
    QTRY_COMPARE_WITH_TIMEOUT(devs.Count() == TDevices::kMaxCount, saysFull(), 10000);
    qInfo("listed %d of the %d replies sent (%s)", devs.Count(), peer.FloodSent() + 1, qPrintable(peer.FloodError()));
    QVERIFY(devs.Count() <= TDevices::kMaxCount);

    // The junk module: the read of every command ends with a result line.
    TDevice *hostile = nullptr;
    for (int i = 0; i < devs.Count() && !hostile; ++i)
        if (devs.GetItem(i)->DsName == QLatin1String("HOSTILE"))
            hostile = devs.GetItem(i);
    QVERIFY2(hostile, "the peer's own reply was not listed");
    w.DevList()->OnDevParamsQuery(hostile);
    const QString failed = QStringLiteral("Query fail-0A1B2C3D4E5F-[");
    QTRY_VERIFY_WITH_TIMEOUT(w.LogView()->Model()->PlainText().contains(failed), 60000);
    QVERIFY(peer.commands >= 1);
    QTRY_VERIFY_WITH_TIMEOUT(w.ActiveSend()->GetRunner().IsDrained(), 60000);
    QVERIFY2(SelfMaxRssKb() < kMaxRssKb, qPrintable(QString::number(SelfMaxRssKb())));
}

QTEST_MAIN(TestGuiHostile)
#include "test_gui_hostile.moc"
