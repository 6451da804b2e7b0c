// mirdo-cli script end to end: a script file run against two simulated
// modules, each in its own network namespace behind its own adapter of the
// tool's namespace; what each module received is read from its log. The file
// and usage errors are checked without a network. Namespaces need root (CI
// runs as root); those cases are skipped otherwise.
#include "clirun.h"
#include "netlab.h"
#include "simprocess.h"
#include "support/uScriptFile.h"
#include "testsupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;

namespace {
TCliRun Cli(const QStringList &args, int timeoutMs = 30000)
{
    return RunCli(args, timeoutMs);
}

// The AT texts a simulated module received (escaped as its log writes them),
// the search datagrams left out.
QStringList Received(TSimProcess &sim, const QString &searchWord)
{
    static const QRegularExpression rx(QStringLiteral(" <- \\S+ (.*)$"));
    QStringList out;
    for (const QString &line : sim.Log().split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = rx.match(line);
        if (m.hasMatch() && m.captured(1) != searchWord)
            out << m.captured(1);
    }
    return out;
}

QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}
}

class TestScriptE2e : public QObject {
    Q_OBJECT
private slots:
    void badFilesAndUsage_data();
    void badFilesAndUsage();
    void runAgainstTwoModulesInNamespaces();
    void runOverSerialPort();
};

void TestScriptE2e::badFilesAndUsage_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no file at all
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    const QStringList dev{"--device", "127.0.0.1"};
    QTest::newRow("bad flag: its line") << QByteArray("true|AT|false|true|\r\ntrue|AT|maybe|true|\r\n") << dev << 2
                                        << "line 2: 'maybe' is not a valid flag";
    QTest::newRow("bad delay: its line") << QByteArray("true|AT|false|true|\r\nfalse|x|false|false|\r\ntrue|AT|false|true|1s\r\n")
                                         << dev << 2 << "line 3: '1s' is not a valid delay";
    QTest::newRow("nothing chosen") << QByteArray("false|AT|false|true|\r\n") << dev << 2 << "has no chosen row";
    QTest::newRow("missing file") << QByteArray() << dev << 2 << "absent.ini";
    QTest::newRow("no target") << QByteArray("true|AT|false|true|\r\n") << QStringList{} << 2
                               << "give --device IP|MAC (repeatable), --all or --serial PATH";
    QTest::newRow("two kinds of target") << QByteArray("true|AT|false|true|\r\n") << QStringList{"--all", "--device", "127.0.0.1"}
                                         << 2 << "give --device";
    QTest::newRow("not an address") << QByteArray("true|AT|false|true|\r\n") << QStringList{"--device", "10.0.0"} << 2
                                    << "--device '10.0.0' is neither an IPv4 address nor a MAC";
}

void TestScriptE2e::badFilesAndUsage()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, err);
    QTemporaryDir dir;
    const QString path = file.isEmpty() ? dir.filePath("absent.ini") : WriteFile(dir, "s.ini", file);
    // Checked before any port is opened: a search would take seconds.
    const TCliRun r = Cli(QStringList{"script", path} + args, 5000);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
}

void TestScriptE2e::runAgainstTwoModulesInNamespaces()
{
    if (const QString why = TNetLab::SkipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    TNetLab lab;
    const QString tool = lab.AddNs("tool"), mod1 = lab.AddNs("mod1"), mod2 = lab.AddNs("mod2");
    QVERIFY2(!tool.isEmpty() && !mod1.isEmpty() && !mod2.isEmpty(), qPrintable(lab.LastError()));
    QVERIFY2(lab.Link(tool, "eth0", "10.72.1.1/24", mod1, "eth0", "10.72.1.2/24"), qPrintable(lab.LastError()));
    QVERIFY2(lab.Link(tool, "eth1", "10.72.2.1/24", mod2, "eth0", "10.72.2.2/24"), qPrintable(lab.LastError()));
    TSimProcess sim1, sim2, other;
    QVERIFY2(sim1.Start({"--ip", "10.72.1.2", "--no-catalog", "--ver", "1.1"}, mod1), qPrintable(sim1.Error()));
    QVERIFY2(sim2.Start({"--ip", "10.72.2.2", "--no-catalog", "--ver", "2.2", "--mac", "ACCF23000022"}, mod2),
             qPrintable(sim2.Error()));
    // A third module on the first LAN that is not named: it gets nothing.
    QVERIFY2(lab.AddAddr(mod1, "eth0", "10.72.1.3/24"), qPrintable(lab.LastError()));
    QVERIFY2(other.Start({"--ip", "10.72.1.3", "--no-catalog"}, mod1), qPrintable(other.Error()));
    QVERIFY2(lab.Enter(tool), qPrintable(lab.LastError()));
    struct TLeave {
        TNetLab &l;
        ~TLeave() { l.Leave(); }
    } leave{lab};

    QTemporaryDir dir;
    TScriptRows rows = ScriptRowsEmpty();
    rows[0] = TrScriptRow{true, "AT+VER", false, true, "100"};
    rows[1] = TrScriptRow{false, "AT+SKIPPED", false, true, ""};
    rows[2] = TrScriptRow{true, "AT", true, true, ""};
    rows[5] = TrScriptRow{true, "at+e=on", false, true, "50"};
    QString error;
    const QString file = dir.filePath("two.ini");
    QVERIFY2(ScriptSaveFile(file, rows, &error), qPrintable(error));

    const QString word = QStringLiteral("MIRDOSCRIPT");
    const TCliRun r = Cli({"script", file, "--device", "10.72.1.2", "--device", "ACCF23000022", "--word", word,
                           "--timestamps", "--wait", "500"});
    QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
    const QStringList expected{"AT+VER\\r\\n", "4154\\r\\n", "at+e=on\\r\\n"};
    QCOMPARE(Received(sim1, word), expected);
    QCOMPARE(Received(sim2, word), expected);
    QCOMPARE(Received(other, word), QStringList{});

    // Every row sent to each module, and each module's answer, timestamped.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    QStringList bare;
    for (const QString &l : lines) {
        QVERIFY2(stamp.match(l).hasMatch(), qPrintable(l));
        bare << l.mid(24);
    }
    for (const char *ip : {"10.72.1.2", "10.72.2.2"}) {
        const QString p = QString::fromLatin1(ip);
        QVERIFY2(bare.contains(p + " > AT+VER"), qPrintable(r.out));
        QVERIFY2(bare.contains(p + " > 4154"), qPrintable(r.out));
        QVERIFY2(bare.contains(p + " > at+e=on"), qPrintable(r.out));
        QVERIFY(bare.indexOf(p + " > AT+VER") < bare.indexOf(p + " > 4154"));
    }
    QVERIFY2(bare.contains("10.72.1.2 < +OK=1.1"), qPrintable(r.out));
    QVERIFY2(bare.contains("10.72.2.2 < +OK=2.2"), qPrintable(r.out));

    // A named module that does not answer: the others still get the rows, exit 1.
    const TCliRun r2 = Cli({"script", file, "--device", "10.72.1.2", "--device", "10.72.2.9", "--word", word,
                            "--search-wait", "500", "--wait", "100"});
    QCOMPARE(r2.code, 1);
    QVERIFY2(r2.err.contains("no module 10.72.2.9 answered"), qPrintable(r2.err));
    QVERIFY(r2.out.contains("10.72.1.2 > AT+VER"));

    // --all: every module that answers, the third one too.
    const TCliRun r3 = Cli({"script", file, "--all", "--word", word, "--wait", "100"});
    QCOMPARE(r3.code, 0);
    QVERIFY2(r3.out.contains("10.72.1.3 > AT+VER") && r3.out.contains("10.72.2.2 > at+e=on"), qPrintable(r3.out));
}

// The module on a pseudo-terminal, in command mode: the rows go over the
// serial link and its answers are printed under the module's name.
void TestScriptE2e::runOverSerialPort()
{
    TSimProcess sim;
    QVERIFY2(sim.Start({"--serial", "--no-catalog", "--ver", "3.3"}), qPrintable(sim.Error()));
    const auto m = QRegularExpression(QStringLiteral(R"(^serial (\S+)$)"), QRegularExpression::MultilineOption)
                       .match(sim.ReadyOutput());
    QVERIFY2(m.hasMatch(), qPrintable(sim.ReadyOutput()));
    const QString path = m.captured(1);
    QCOMPARE(Cli({"enter-cmd", "--serial", path}).code, 0);
    QTemporaryDir dir;
    const QString file = WriteFile(dir, "serial.ini", "true|AT+VER|false|true|300\r\ntrue|AT+E=ON|false|true|\r\n");
    const TCliRun r = Cli({"script", file, "--serial", path, "--wait", "500"});
    QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
    QVERIFY2(r.out.startsWith(path + " > AT+VER\n") && r.out.contains(path + " > AT+E=ON\n")
                 && r.out.contains(path + " < +OK=3.3\n"),
             qPrintable(r.out));
    QVERIFY(sim.Log().contains("AT+E=ON"));
}

QTEST_GUILESS_MAIN(TestScriptE2e)
#include "test_script_e2e.moc"
