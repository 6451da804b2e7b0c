// Many modules' upgrades through one server, with a stand-in server that
// records what the upgrades send and lets the test play the modules: their
// BOOTP requests, TFTP read requests and transfer ends, and the search
// answers afterwards. Time on a manual clock. Also the image guard, the
// report and the port messages.
#include "fwup/uFwImageGuard.h"
#include "fwup/uFwUpPortMsg.h"
#include "fwup/uFwUpReport.h"
#include "fwup/uMassFwUp.h"
#include "fakefwupsvr.h"
#include "platform/manualclock.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>

using testsupport::TFakeSvr;

namespace {

// Tests TMassFwUp, which upgrades several modules through one shared TFakeSvr, along with its
// image guard, CSV report and port messages. Make builds the engine on the test's manual clock
// with a 10 s countdown and a 20 s rediscovery window, sets the targets and loads an image whose
// first four bytes are the firmware tag. The test then plays each module through the server: Bootp
// for the BOOTP request, Fetch for the TFTP read, Progress and Complete for the transfer, and
// ModuleSeen for the search answer, moving FClock forward to reach timeouts.
const QString cMacA = QStringLiteral("02AB00000001"), cMacB = QStringLiteral("02AB00000002"),
              cMacC = QStringLiteral("02AB00000003");
const QString cIpA = QStringLiteral("10.0.0.11"), cIpB = QStringLiteral("10.0.0.12"), cIpC = QStringLiteral("10.0.0.13");

// The third field is the version before the upgrade, as the version_before column of reportCsv
// shows; the fourth and last fields are fixed here.
TrFwUpTarget Target(const QString &mac, const QString &ip, const QString &ver = QStringLiteral("1.0"))
{
    return TrFwUpTarget{mac, ip, ver, QStringLiteral("10.0.0.1"), -1};
}

} // namespace

class TestMassFwUp : public QObject {
    Q_OBJECT
private slots:
    void init();

    void severalModulesCheckMacs();
    void askingAgainFromANewPortTakesOver();
    void oneFailsTheOthersGoOn();
    void silentModuleTimesOutAlone();
    void skipVersionAndParallel();
    void findingAgain_data();
    void findingAgain();
    void stopEndsEverything();
    void serverThatCannotStart();
    void imageGuard_data();
    void imageGuard();
    void reportCsv();
    void portMessages_data();
    void portMessages();

private:
    std::unique_ptr<TMassFwUp> Make(const QList<TrFwUpTarget> &targets, const QByteArray &image = "SIM1payload",
                                    std::function<void(TMassFwUpParams &)> tune = {});
    QString File(const QString &name, const QByteArray &data);

    // One temporary folder for the whole test object; File overwrites a file of the same name.
    QTemporaryDir FDir;
    // Time moves only through Advance, and timeouts fire inside Advance.
    TManualClock FClock;
    // Shared with each engine and device upgrade; init replaces it for every test function so
    // recorded requests, replies and observers never carry over.
    std::shared_ptr<TFakeSvr> FSvr;
};

void TestMassFwUp::init()
{
    FSvr = std::make_shared<TFakeSvr>();
}

QString TestMassFwUp::File(const QString &name, const QByteArray &data)
{
    const QString path = FDir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
    return path;
}

std::unique_ptr<TMassFwUp> TestMassFwUp::Make(const QList<TrFwUpTarget> &targets, const QByteArray &image,
                                              std::function<void(TMassFwUpParams &)> tune)
{
    TMassFwUpParams p;
    p.Dev.Clock = &FClock;
    // The 10 s a module has to ask, named Timeout10s in silentModuleTimesOutAlone's error;
    // iRediscoverMs is the 20 s window to find a module again after its transfer.
    p.Dev.iCountdown = 10;
    p.iRediscoverMs = 20000;
    // tune runs after the defaults so a test can override any of them.
    if (tune)
        tune(p);
    auto m = std::make_unique<TMassFwUp>(FSvr, p);
    m->SetTargets(targets);
    // A refused image does not stop Make: it logs LastError and still returns the engine.
    if (!m->LoadImage(File(QStringLiteral("fw.bin"), image)))
        qWarning("%s", qPrintable(m->LastError()));
    return m;
}

void TestMassFwUp::severalModulesCheckMacs()
{
    // Even when the caller would accept any MAC, two modules at once are told
    // apart by theirs: a request is answered by its own module's upgrade only,
    // with that module's address, and the others say nothing about it.
    auto m = Make({Target(cMacA, cIpA), Target(cMacB, cIpB)}, "SIM1payload", [](TMassFwUpParams &p) { p.bNoChkMac = true; });
    QVERIFY(m->Start());
    // Start sends the upgrade request to every target, recorded as MAC@IP in target order.
    QCOMPARE(FSvr->UpModeSentTo, (QStringList{cMacA + '@' + cIpA, cMacB + '@' + cIpB}));
    // B's BOOTP request gets exactly one reply, carrying B's IP, and only B moves to Verify while
    // A stays at Enter.
    QVERIFY(FSvr->Bootp(cMacB, "SIM1"));
    QCOMPARE(FSvr->Replies.size(), 1);
    QCOMPARE(NetToIpStr(FSvr->Replies[0].ulYIAddr), cIpB);
    QCOMPARE(m->Rows()[1].Stage, TeFwUpStage::Verify);
    QCOMPARE(m->Rows()[0].Stage, TeFwUpStage::Enter);
    // A's note says nothing about a MAC, although B's request passed through A's upgrade too.
    QVERIFY(!m->Rows()[0].sNote.contains(QLatin1String("MAC")));
    // A stranger's request: nobody answers.
    QVERIFY(!FSvr->Bootp(QStringLiteral("02AB000000FF"), "SIM1"));
    // Each fetch gets the image without its tag, only from its own address.
    QCOMPARE(FSvr->Fetch(cIpB), QByteArray("payload"));
    // An address that belongs to no upgrade gets no data, an empty array.
    QCOMPARE(FSvr->Fetch(QStringLiteral("10.0.0.99")), QByteArray());
}

// A boot loader that gives up on its transfer and asks again from a new port:
// the abandoned transfer's failure says nothing, the new one's end counts.
void TestMassFwUp::askingAgainFromANewPortTakesOver()
{
    // A single device upgrade on the shared server, without the mass engine.
    auto up = TDevFwUp::Create(FSvr);
    QSignalSpy ended(up.get(), &TDevFwUp::Ended);
    QSignalSpy progress(up.get(), &TDevFwUp::ProgressChanged);
    QVERIFY(up->StartUpgrade(File(QStringLiteral("fw.bin"), "SIM1payload"), cMacA, cIpA, QStringLiteral("10.0.0.1"), -1));
    QVERIFY(FSvr->Bootp(cMacA, "SIM1"));
    // Two reads from ports 3001 and 3002; the later port becomes the transfer that counts.
    QCOMPARE(FSvr->Fetch(cIpA, 3001), QByteArray("payload"));
    QCOMPARE(FSvr->Fetch(cIpA, 3002), QByteArray("payload"));
    // Progress and failure from the abandoned port 3001 produce no signal.
    FSvr->Progress(cIpA, 3, 7, 3001);
    FSvr->Complete(cIpA, false, 3001);
    QVERIFY(ended.isEmpty());
    QVERIFY(progress.isEmpty());
    // Progress on 3002 is reported once, and its successful Complete emits Ended with true as the
    // first argument.
    FSvr->Progress(cIpA, 7, 7, 3002);
    QCOMPARE(progress.size(), 1);
    FSvr->Complete(cIpA, true, 3002);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toBool(), true);
    up->Close();
}

void TestMassFwUp::oneFailsTheOthersGoOn()
{
    auto m = Make({Target(cMacA, cIpA), Target(cMacB, cIpB), Target(cMacC, cIpC)});
    QSignalSpy finished(m.get(), &TMassFwUp::Finished);
    QSignalSpy search(m.get(), &TMassFwUp::SearchWanted);
    QVERIFY(m->Start());
    QVERIFY(FSvr->Bootp(cMacA, "SIM1"));
    // The tag BAD! does not match SIM1: Bootp returns false and row 1 fails with the mismatch
    // message, while A and C go on.
    QVERIFY(!FSvr->Bootp(cMacB, "BAD!"));
    QVERIFY(FSvr->Bootp(cMacC, "SIM1"));
    QCOMPARE(m->Rows()[1].Result, TeFwUpResult::Failed);
    QVERIFY2(m->Rows()[1].sError.contains(QLatin1String("Firmware does not match")), qPrintable(m->Rows()[1].sError));
    for (const QString &ip : {cIpA, cIpC}) {
        QCOMPARE(FSvr->Fetch(ip), QByteArray("payload"));
        FSvr->Complete(ip, true);
    }
    // A successful transfer moves a row to Rediscover, and the engine asks for a search through
    // SearchWanted; Finished waits until every row has ended.
    QCOMPARE(m->Rows()[0].Stage, TeFwUpStage::Rediscover);
    QVERIFY(!search.isEmpty());
    QVERIFY(finished.isEmpty());
    // 3000 ms pass before A is seen, which is the 3.0 that Seconds reports.
    FClock.Advance(3000);
    // A MAC written with colons and in lower case still matches 02AB00000001.
    m->ModuleSeen(QStringLiteral("02:ab:00:00:00:01"), cIpA, QStringLiteral("1.1"));
    m->ModuleSeen(cMacC, cIpC, QStringLiteral("1.1"));
    // Finished fires once, after the last pending row ends; AllSucceeded is false because B
    // failed.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(m->Rows()[0].Result, TeFwUpResult::Upgraded);
    QCOMPARE(m->Rows()[0].sVerAfter, QStringLiteral("1.1"));
    QCOMPARE(m->Rows()[0].Seconds(), 3.0);
    QCOMPARE(m->Rows()[2].Result, TeFwUpResult::Upgraded);
    QVERIFY(!m->AllSucceeded());
}

void TestMassFwUp::silentModuleTimesOutAlone()
{
    auto m = Make({Target(cMacA, cIpA), Target(cMacB, cIpB)});
    QVERIFY(m->Start());
    QVERIFY(FSvr->Bootp(cMacA, "SIM1"));
    QCOMPARE(FSvr->Fetch(cIpA), QByteArray("payload"));
    // B never asks. At 10 s it still has time; past it, B alone fails.
    FClock.Advance(10000);
    // B never sends a BOOTP request. After exactly 10000 ms it is still pending; the next 1000 ms
    // take it past the 10 s limit.
    QCOMPARE(m->Rows()[1].Result, TeFwUpResult::Pending);
    FClock.Advance(1000);
    QCOMPARE(m->Rows()[1].Result, TeFwUpResult::Failed);
    QCOMPARE(m->Rows()[1].sError, QStringLiteral("1. Enter upgrade state(Timeout10s,failure)"));
    // A, already transferring, is untouched by B's timeout.
    QCOMPARE(m->Rows()[0].Result, TeFwUpResult::Pending);
    QCOMPARE(m->Rows()[0].Stage, TeFwUpStage::Transfer);
    FSvr->Complete(cIpA, true);
    m->ModuleSeen(cMacA, cIpA, QStringLiteral("1.1"));
    QCOMPARE(m->Rows()[0].Result, TeFwUpResult::Upgraded);
}

void TestMassFwUp::skipVersionAndParallel()
{
    // One at a time; the one already at 2.0 is left alone.
    auto m = Make({Target(cMacA, cIpA), Target(cMacB, cIpB, QStringLiteral("2.0")), Target(cMacC, cIpC)}, "SIM1payload",
                  [](TMassFwUpParams &p) { p.iParallel = 1; p.sSkipVersion = QStringLiteral("2.0"); });
    QSignalSpy finished(m.get(), &TMassFwUp::Finished);
    QVERIFY(m->Start());
    // B already reports 2.0, the skip version, so it is Skipped at Start; with iParallel 1 only A
    // is sent the request.
    QCOMPARE(m->Rows()[1].Result, TeFwUpResult::Skipped);
    QCOMPARE(FSvr->UpModeSentTo, QStringList{cMacA + '@' + cIpA});
    QVERIFY(FSvr->Bootp(cMacA, "SIM1"));
    FSvr->Fetch(cIpA);
    FSvr->Complete(cIpA, true);
    // While A is looked for again, the next one begins.
    QCOMPARE(FSvr->UpModeSentTo, (QStringList{cMacA + '@' + cIpA, cMacC + '@' + cIpC}));
    // Completing A's transfer freed the single slot while A is looked for again, so C was sent its
    // request before A is seen here at 2.0.
    m->ModuleSeen(cMacA, cIpA, QStringLiteral("2.0"));
    QVERIFY(FSvr->Bootp(cMacC, "SIM1"));
    FSvr->Fetch(cIpC);
    FSvr->Complete(cIpC, false);
    // A failed transfer fails C with step 3's message.
    QCOMPARE(m->Rows()[2].Result, TeFwUpResult::Failed);
    QCOMPARE(m->Rows()[2].sError, QStringLiteral("3. Transfer the file(failure)"));
    QCOMPARE(finished.size(), 1);
    QVERIFY(!m->AllSucceeded());
}

void TestMassFwUp::findingAgain_data()
{
    QTest::addColumn<QString>("seenVersion"); // empty: never seen
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("error");
    QTest::newRow("new version") << "1.1" << int(TeFwUpResult::Upgraded) << "";
    // Seen at the old version still ends as Upgraded, with the old version named in the error
    // text.
    QTest::newRow("still the old version") << "1.0" << int(TeFwUpResult::Upgraded)
                                           << "transferred; it still reports version 1.0";
    QTest::newRow("never seen") << "" << int(TeFwUpResult::Failed)
                                << "transferred, but not found again by its MAC within 20 s";
}

void TestMassFwUp::findingAgain()
{
    QFETCH(QString, seenVersion);
    QFETCH(int, result);
    QFETCH(QString, error);
    auto m = Make({Target(cMacA, cIpA)});
    QSignalSpy search(m.get(), &TMassFwUp::SearchWanted);
    QVERIFY(m->Start());
    QVERIFY(FSvr->Bootp(cMacA, "SIM1"));
    FSvr->Fetch(cIpA);
    FSvr->Complete(cIpA, true);
    if (!seenVersion.isEmpty())
        m->ModuleSeen(cMacA, cIpA, seenVersion);
    // A search is asked for every 2 s while the module is looked for.
    FClock.Advance(19999);
    // The window is 20000 ms, so 19999 ms is just short of it. Searches are asked at 0 ms and then
    // every 2000 ms up to 18000 ms, 1 + 9 in all, when the module is unseen or still at 1.0; seen
    // at 1.1 at once, only the first is asked.
    QCOMPARE(search.size(), seenVersion == QLatin1String("1.1") ? 1 : 1 + 9);
    QCOMPARE(m->Rows()[0].Result, seenVersion == QLatin1String("1.1") ? TeFwUpResult::Upgraded : TeFwUpResult::Pending);
    // Another 2000 ms crosses the 20 s window, which ends the row and the engine's run.
    FClock.Advance(2000);
    QCOMPARE(int(m->Rows()[0].Result), result);
    QCOMPARE(m->Rows()[0].sError, error);
    QVERIFY(!m->Running());
}

void TestMassFwUp::stopEndsEverything()
{
    auto m = Make({Target(cMacA, cIpA), Target(cMacB, cIpB)}, "SIM1payload", [](TMassFwUpParams &p) { p.iParallel = 1; });
    QSignalSpy finished(m.get(), &TMassFwUp::Finished);
    QVERIFY(m->Start());
    QVERIFY(FSvr->Bootp(cMacA, "SIM1"));
    // Stop ends every row at once and emits Finished once: A, past BOOTP, is stopped while
    // verifying; B, waiting for the single slot, before it began.
    m->Stop();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(m->Rows()[0].Result, TeFwUpResult::Stopped);
    QCOMPARE(m->Rows()[0].sError, QStringLiteral("stopped while verifying"));
    QCOMPARE(m->Rows()[1].Result, TeFwUpResult::Stopped);
    QCOMPARE(m->Rows()[1].sError, QStringLiteral("stopped before it began"));
    // Nothing began while stopping, and the server hears from nobody.
    QCOMPARE(FSvr->UpModeSentTo.size(), 1);
    // Stop starts nothing more and removes every upgrade from the server's observers, so a later
    // request from A goes unanswered.
    QVERIFY(FSvr->Observers.empty());
    QVERIFY(!FSvr->Bootp(cMacA, "SIM1"));
}

void TestMassFwUp::serverThatCannotStart()
{
    // The server's start fails with the given message; Start returns false with that message as
    // LastError, and no module is sent anything.
    FSvr->bStartOk = false;
    FSvr->sStartError = QStringLiteral("Cannot use UDP port 67 (BOOTP): Permission denied.");
    auto m = Make({Target(cMacA, cIpA)});
    QVERIFY(!m->Start());
    QCOMPARE(m->LastError(), FSvr->sStartError);
    QVERIFY(FSvr->UpModeSentTo.isEmpty());
    QVERIFY(!m->Running());
}

void TestMassFwUp::imageGuard_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("tags");     // the catalog's fw_tag
    QTest::addColumn<QString>("why");      // after "Firmware: FILE "; empty: accepted
    // The limit is 64 bytes in every row; an image must hold the 4-byte tag and at least one byte
    // more.
    QTest::newRow("empty") << QByteArray() << "" << "is shorter than the 4-byte firmware tag plus at least one byte of image: it is empty";
    QTest::newRow("tag only") << QByteArray("SIM1") << "" << "is shorter than the 4-byte firmware tag plus at least one byte of image";
    QTest::newRow("over the limit") << QByteArray("SIM1") + QByteArray(100, 'x') << "" << "is larger than 64 bytes";
    QTest::newRow("wrong tag") << QByteArray("ABCDxx") << "SIM1"
                               << "carries the tag 'ABCD', but this module family takes 'SIM1' (catalog option fw_tag): not an image for these modules";
    // A tag that is not printable is shown in hex, and several allowed tags are joined with or.
    QTest::newRow("binary tag") << QByteArray("\x01\x02\x03\x04xx", 6) << "SIM1, SIM2"
                                << "carries the tag '0x01020304', but this module family takes 'SIM1' or 'SIM2' (catalog option fw_tag): not an image for these modules";
    // Tags in the option may be separated by a comma with or without a blank.
    QTest::newRow("one of the tags") << QByteArray("SIM2xx") << "SIM1,SIM2" << "";
    // With no tag named, any tag is accepted.
    QTest::newRow("no tag named") << QByteArray("ABCDxx") << "" << "";
}

void TestMassFwUp::imageGuard()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, tags);
    QFETCH(QString, why);
    const QString file = File(QStringLiteral("guard.bin"), image);
    // Every refusal starts with Firmware: and the file path.
    const QString expected = why.isEmpty() ? QString() : QStringLiteral("Firmware: %1 %2").arg(file, why);
    const QList<QByteArray> tagList = FwTagsFromOption(tags);
    // The check on the file and the check on bytes in memory must give the same message.
    QCOMPARE(CheckFwImageFile(file, 64, tagList), expected);
    QCOMPARE(CheckFwImageBytes(file, image, 64, tagList), expected);
    // The engine refuses before anything is sent.
    TMassFwUpParams p;
    p.Dev.iMaxImageBytes = 64;
    p.Dev.FwTags = tagList;
    TMassFwUp m(FSvr, p);
    m.SetTargets({Target(cMacA, cIpA)});
    // The engine applies the same checks through iMaxImageBytes and FwTags: LoadImage and Start
    // fail with the same message, and no module is sent anything.
    QCOMPARE(m.LoadImage(file), why.isEmpty());
    QCOMPARE(m.LastError(), expected);
    QCOMPARE(m.Start(), why.isEmpty());
    if (!why.isEmpty())
        QVERIFY(FSvr->UpModeSentTo.isEmpty());
    m.Stop();
}

void TestMassFwUp::reportCsv()
{
    TrFwUpRow ok;
    ok.Target = Target(cMacA, cIpA);
    ok.Result = TeFwUpResult::Upgraded;
    ok.sVerAfter = QStringLiteral("1.1");
    // 1000 to 13500 ms gives the 12.5 in the seconds column.
    ok.iStartMs = 1000;
    ok.iEndMs = 13500;
    TrFwUpRow bad;
    bad.Target = Target(cMacB, cIpB);
    bad.Result = TeFwUpResult::Failed;
    // The comma and quotes in this error exercise the CSV quoting.
    bad.sError = QStringLiteral("1. Enter upgrade state(Timeout30s,failure) \"x\"");
    const QString path = FDir.filePath(QStringLiteral("r.csv"));
    QVERIFY(SaveFwUpReport(path, {ok, bad}));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // An error holding a comma or quote is wrapped in quotes with inner quotes doubled, a row
    // without times shows 0.0, and every line ends with CR LF.
    QCOMPARE(QString::fromUtf8(f.readAll()),
             QStringLiteral("mac,ip,version_before,version_after,status,error,seconds\r\n"
                            "02AB00000001,10.0.0.11,1.0,1.1,upgraded,,12.5\r\n"
                            "02AB00000002,10.0.0.12,1.0,,failed,\"1. Enter upgrade state(Timeout30s,failure) \"\"x\"\"\",0.0\r\n"));
    QString why;
    // A path whose folder does not exist fails, with the path in why.
    QVERIFY(!SaveFwUpReport(FDir.filePath(QStringLiteral("no/such/dir/r.csv")), {ok}, &why));
    QVERIFY2(why.contains(QLatin1String("no/such/dir/r.csv")), qPrintable(why));
}

void TestMassFwUp::portMessages_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<QString>("expected");
    // EACCES: the message explains that low ports need a right, and its setcap command names the
    // program path passed in.
    QTest::newRow("no right") << EACCES << qint64(0)
        << "Cannot use UDP port 67 (BOOTP): Permission denied.\nPorts below 1024 need the right to bind them. Run the "
           "program as root, or grant it that right once (as root):\n  setcap cap_net_bind_service=+ep /opt/m/mirdo";
    QTest::newRow("held, holder known") << EADDRINUSE << qint64(42)
        << "Cannot use UDP port 67 (BOOTP): Address already in use.\nIt is held by process 42 (/usr/sbin/dhcpd). "
           "Stop that program (a DHCP, BOOTP or TFTP server, or another upgrade tool) and start again.";
    QTest::newRow("held, holder unknown") << EADDRINUSE << qint64(0)
        << "Cannot use UDP port 67 (BOOTP): Address already in use.\nAnother program holds it (a DHCP, BOOTP or TFTP "
           "server, or another upgrade tool; as root `ss -ulpn 'sport = :67'` names it). Stop that program and start again.";
}

void TestMassFwUp::portMessages()
{
    QFETCH(int, err);
    QFETCH(qint64, pid);
    QFETCH(QString, expected);
    // A process id of 0 means the holder is unknown, so no holder path is given.
    TrFwUpPortProblem p{67, QStringLiteral("BOOTP"), QStringLiteral("0.0.0.0"), err, pid, pid ? QStringLiteral("/usr/sbin/dhcpd") : QString()};
    QCOMPARE(FwUpPortMessage(p, QStringLiteral("/opt/m/mirdo")), expected);
    // The command names the program as it really is, links resolved.
    QVERIFY(FwUpProgramPath().startsWith(QLatin1Char('/')));
    // FwUpProgramPath is the canonical path of the running binary, with links resolved.
    QCOMPARE(FwUpProgramPath(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
}

QTEST_GUILESS_MAIN(TestMassFwUp)
#include "test_massfwup.moc"
