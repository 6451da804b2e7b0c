// The command-mode handshake, driven by a manual clock: "+++" -> "a",
// "a" -> "+ok", within the limit counted from the "+++".
#include "comm/uCfgMode.h"
#include "platform/manualclock.h"

#include <QtTest>

namespace {

struct TResult {
    bool ok;
    QString line;
};

// A module at the far end: answers each text with the pieces scripted for it,
// either at once (inside the send, as a fast module over a pty can) or when
// the test hands them over.
struct TFixture {
    TManualClock clock;
    QStringList sent;
    QList<TResult> results;
    QHash<QString, QList<QByteArray>> answers; // text sent -> pieces received
    std::unique_ptr<TCfgMode> cfg;

    TFixture()
    {
        cfg = std::make_unique<TCfgMode>([this](const QString &s) { Send(s); }, clock);
        cfg->OnResult = [this](bool ok, const QString &line) { results.append({ok, line}); };
    }
    void Send(const QString &s)
    {
        sent << s;
        for (const QByteArray &piece : answers.value(s))
            cfg->PieceReceived(piece);
    }
};

} // namespace

class TestCfgMode : public QObject {
    Q_OBJECT
private slots:
    void handshake_data();
    void handshake();
    void limitCountedFromPlusPlusPlus();
    void plusOkBeforeA();
    void secondRunAbandonsFirst();
    void destroyedMidRun();
    void entm();
};

void TestCfgMode::handshake_data()
{
    QTest::addColumn<QList<QByteArray>>("onPlus");
    QTest::addColumn<QList<QByteArray>>("onA");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<bool>("succeeded");
    using L = QList<QByteArray>;
    QTest::newRow("answered") << L{"a"} << L{"+ok"} << QStringList{"+++", "a"} << true;
    QTest::newRow("a but never +ok") << L{"a"} << L{} << QStringList{"+++", "a"} << false;
    QTest::newRow("no answer") << L{} << L{} << QStringList{"+++"} << false;
    // Only a piece that is exactly the answer counts.
    QTest::newRow("a with a line end") << L{"a\r\n"} << L{"+ok"} << QStringList{"+++"} << false;
    QTest::newRow("a cut over two pieces") << L{"a", "\r\n"} << L{"+ok"} << QStringList{"+++", "a"} << true;
    QTest::newRow("+ok with a line end") << L{"a"} << L{"+ok\r\n"} << QStringList{"+++", "a"} << false;
    QTest::newRow("noise before the answers") << L{"xx", "a"} << L{"AT", "+ok"} << QStringList{"+++", "a"} << true;
}

void TestCfgMode::handshake()
{
    QFETCH(QList<QByteArray>, onPlus);
    QFETCH(QList<QByteArray>, onA);
    QFETCH(QStringList, sent);
    QFETCH(bool, succeeded);
    TFixture f;
    f.answers.insert(QStringLiteral("+++"), onPlus);
    f.answers.insert(QStringLiteral("a"), onA);
    f.cfg->ActionEnCfgExecute();
    if (succeeded) {
        QCOMPARE(f.results.size(), 1); // within the send: no time has passed
    } else {
        QVERIFY(f.results.isEmpty());
        f.clock.Advance(TCfgMode::kDefLimitMs);
    }
    // Far past the limit: still exactly one report, and nothing armed.
    f.clock.Advance(10 * TCfgMode::kDefLimitMs);
    QCOMPARE(f.results.size(), 1);
    QCOMPARE(f.results.first().ok, succeeded);
    QCOMPARE(f.results.first().line, succeeded ? TCfgMode::kSucceedLine : TCfgMode::kFailureLine);
    QCOMPARE(f.sent, sent);
    QCOMPARE(f.cfg->State(), TCfgMode::csIdle);
    QCOMPARE(f.clock.PendingCount(), 0);
}

void TestCfgMode::limitCountedFromPlusPlusPlus()
{
    // "a" comes late but inside the limit; "+ok" just after the limit is over.
    TFixture f;
    f.cfg->SetLimitMs(1000);
    f.cfg->ActionEnCfgExecute();
    f.clock.Advance(900);
    f.cfg->PieceReceived("a");
    QCOMPARE(f.cfg->State(), TCfgMode::csWaitOk);
    f.clock.Advance(99);
    QVERIFY(f.results.isEmpty());
    f.clock.Advance(1);
    QCOMPARE(f.results.size(), 1);
    QVERIFY(!f.results.first().ok);
    f.cfg->PieceReceived("+ok"); // too late: no second report
    QCOMPARE(f.results.size(), 1);
}

void TestCfgMode::plusOkBeforeA()
{
    TFixture f;
    f.cfg->ActionEnCfgExecute();
    f.cfg->PieceReceived("+ok"); // nobody waits for it yet
    QCOMPARE(f.cfg->State(), TCfgMode::csWaitA);
    f.clock.Advance(TCfgMode::kDefLimitMs);
    QCOMPARE(f.results.size(), 1);
    QVERIFY(!f.results.first().ok);
    QCOMPARE(f.sent, QStringList{"+++"});
}

void TestCfgMode::secondRunAbandonsFirst()
{
    TFixture f;
    f.cfg->SetLimitMs(1000);
    f.cfg->ActionEnCfgExecute();
    f.cfg->PieceReceived("a");
    QCOMPARE(f.cfg->State(), TCfgMode::csWaitOk);
    f.clock.Advance(500); // the first run's limit is half spent
    f.cfg->ActionEnCfgExecute();
    QCOMPARE(f.cfg->State(), TCfgMode::csWaitA);
    // The first run's "+ok" wait is gone: this "+ok" moves nothing.
    f.cfg->PieceReceived("+ok");
    // Past the first run's limit: it has not reported.
    f.clock.Advance(600);
    QVERIFY(f.results.isEmpty());
    // The second run finishes on its own.
    f.cfg->PieceReceived("a");
    f.cfg->PieceReceived("+ok");
    f.clock.Advance(5000);
    QCOMPARE(f.results.size(), 1);
    QVERIFY(f.results.first().ok);
    QCOMPARE(f.sent, (QStringList{"+++", "a", "+++", "a"}));
}

void TestCfgMode::destroyedMidRun()
{
    TFixture f;
    f.cfg->SetLimitMs(50);
    f.cfg->ActionEnCfgExecute();
    f.cfg.reset();
    QCOMPARE(f.clock.PendingCount(), 0);
    f.clock.Advance(1000);
    QVERIFY(f.results.isEmpty());
}

void TestCfgMode::entm()
{
    TFixture f;
    f.cfg->ActionEntmExecute();
    QCOMPARE(f.sent, QStringList{"AT+ENTM\r\n"});
    QCOMPARE(f.clock.PendingCount(), 0);
    QVERIFY(f.results.isEmpty());
}

QTEST_GUILESS_MAIN(TestCfgMode)
#include "test_cfgmode.moc"
