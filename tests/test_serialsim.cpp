// The serial transport against the module simulator on a pseudo-terminal:
// the handshake and its faults through mirdo-cli, step-by-step sessions, a
// full read and write through the serial transceiver, and the far end going
// away in the middle.
#include "catalog/uDmDatabase.h"
#include "comm/uCfgMode.h"
#include "platform/manualclock.h"
#include "comm/uUartTrx.h"
#include "simprocess.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;

namespace {
// A simulated module on a pseudo-terminal of its own.
struct TSerialSim {
    // The simulator child process, started with "--serial" in front of any extra options; its log
    // and ready output are read through it.
    TSimProcess proc;
    // Pseudo-terminal path taken from the simulator's "serial PATH" output line; empty when no
    // such line was found.
    QString path;

    // Returns false if the process does not start; otherwise matches "serial PATH" against any
    // line of the ready output (multiline mode) and returns whether one matched.
    bool Start(const QStringList &extra = {})
    {
        if (!proc.Start(QStringList{QStringLiteral("--serial")} + extra))
            return false;
        const auto m = QRegularExpression(QStringLiteral(R"(^serial (\S+)$)"), QRegularExpression::MultilineOption)
                           .match(proc.ReadyOutput());
        // captured(1) of a failed match is an empty string, so path is cleared even when Start
        // then returns false.
        path = m.captured(1);
        return m.hasMatch();
    }
};

// Outcome of one mirdo-cli run: exit code, both output streams and the wall time it took.
struct TCliRun {
    int rc = -1; // -1: crashed or hung
    QString out;
    QString err;
    // Milliseconds from start to finish; stays 0 when the run hit its timeout.
    qint64 ms = 0;
};

// Runs mirdo-cli with args and waits up to timeoutMs; a run that does not end in time is killed
// and returned with rc -1 and empty output, and a crash also gives rc -1 instead of an exit code.
TCliRun RunCli(const QStringList &args, int timeoutMs = 20000)
{
    TCliRun r;
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(Program(QStringLiteral("mirdo-cli")), args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waiting after kill() lets the killed process be reaped before the QProcess goes out of
        // scope.
        p.waitForFinished();
        return r;
    }
    // Measured right after exit, so it includes process start-up; cliHandshake uses it only as a
    // lower bound.
    r.ms = t.elapsed();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// The serial transceiver on the simulator's port, with the handshake engine.
struct TLink {
    // Declared before cfg: members are built in declaration order, so trx exists before cfg's send
    // callback can reach it, and cfg is destroyed before trx.
    TUartTrx trx;
    // Shared with trx through CreatLogCtrl; Messages reads the log lines recorded here.
    std::shared_ptr<TRecordingSink> sink = std::make_shared<TRecordingSink>();
    // Handshake engine whose outgoing text goes through trx to its current device.
    TCfgMode cfg{[this](const QString &s) { trx.SendStrToDev(trx.GetCurrentDev(), s); }};
    // One entry per OnResult call in arrival order; resultAtMs holds the matching elapsed time
    // from clock.
    QList<bool> results;
    QList<qint64> resultAtMs;
    QElapsedTimer clock;

    // The port is only configured here; nothing is opened until trx.SetIsActive(true).
    explicit TLink(const QString &path, quint32 baud = 115200)
    {
        clock.start();
        // Every received piece goes to the handshake engine, which needs them to see the module's
        // answers.
        QObject::connect(&trx, &TUartTrx::pieceReceived, &cfg, &TCfgMode::PieceReceived);
        trx.CreatLogCtrl(sink);
        trx.SetSendDelayMs(20); // short pause after writes: many orders in little time
        TrOpenCom p;
        p.sComName = path;
        p.BaudRate = baud;
        trx.SetTrxParam(p);
        cfg.OnResult = [this](bool ok, const QString &) {
            results << ok;
            resultAtMs << clock.elapsed();
        };
    }
    // Starts a handshake and waits for a result beyond those already recorded, up to the engine's
    // limit plus 5 s; the && keeps results.last() from being read when the wait timed out. The
    // port must already be active.
    bool EnterCmd()
    {
        const qsizetype before = results.size();
        cfg.ActionEnCfgExecute();
        return QTest::qWaitFor([&] { return results.size() > before; }, cfg.LimitMs() + 5000)
               && results.last();
    }
    // Each recorded call is a list of log lines; only the text of the last line of each call is
    // kept.
    QStringList Messages() const
    {
        QStringList out;
        for (const QList<TrLogLine> &call : sink->Calls())
            out << call.last().sText;
        return out;
    }
};

} // namespace

// QtTest runs each private slot as a test; a slot ending in _data fills the table rows that the
// slot of the same name fetches.
class TestSerialSim : public QObject {
    Q_OBJECT
private slots:
    void openAndCloseLines();
    void cliHandshake_data();
    void cliHandshake();
    void cliStepByStep();
    void cliReadWriteSend();
    void cliWordsValuesAndResults_data();
    void cliWordsValuesAndResults();
    void cliSendRefusedAndTimeoutHint();
    void cliPortHeldNamesHolder();
    void cliHelpNamesVerb_data();
    void cliHelpNamesVerb();
    void cliUsageAndPortErrors_data();
    void cliUsageAndPortErrors();
    void simUsageErrors_data();
    void simUsageErrors();
    void fullReadAndWrite();
    void secondHandshakeCancelsFirst();
    void farEndClosesMidRead();
    void cliFarEndClosesDuringHandshake();
};

// Opening then closing at 9600 must log exactly these two messages and nothing else, compared in
// full.
void TestSerialSim::openAndCloseLines()
{
    TSerialSim sim;
    QVERIFY2(sim.Start(), qPrintable(sim.proc.Error()));
    TLink link(sim.path, 9600);
    QVERIFY(link.trx.SetIsActive(true));
    QVERIFY(link.trx.SetIsActive(false));
    QCOMPARE(link.Messages(), (QStringList{sim.path + QStringLiteral(" (9600,None,_8,_1,148) Opend "),
                                           QStringLiteral("Serial port ") + sim.path + QStringLiteral(" closed")}));
}

// fault is passed to the simulator's --serial-fault, limitMs is the handshake limit, rc the
// expected exit code of enter-cmd.
void TestSerialSim::cliHandshake_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<int>("rc");
    QTest::newRow("answered") << "none" << 3000 << 0;
    // The default limit: the failure comes 3 s after the "+++".
    QTest::newRow("a but never +ok") << "no-ok" << 3000 << 1;
    // The faulty rows use a shorter 1 s limit to keep the runs short; all of them must end in
    // failure.
    QTest::newRow("a cut over two pieces") << "split-a" << 1000 << 1;
    QTest::newRow("a glued to a line end") << "glue-a" << 1000 << 1;
    QTest::newRow("no answer") << "silent" << 1000 << 1;
}

// Each row runs enter-cmd with --verbose against a simulator set to misbehave in the row's way.
void TestSerialSim::cliHandshake()
{
    QFETCH(QString, fault);
    QFETCH(int, limitMs);
    QFETCH(int, rc);
    TSerialSim sim;
    QVERIFY2(sim.Start({QStringLiteral("--serial-fault"), fault}), qPrintable(sim.proc.Error()));
    QStringList args{QStringLiteral("enter-cmd"), QStringLiteral("--verbose"), QStringLiteral("--serial"), sim.path};
    // Rows whose limit equals TCfgMode::kDefLimitMs run without --limit-ms, so the CLI's own
    // default is what gets tested there.
    if (limitMs != TCfgMode::kDefLimitMs)
        args << QStringLiteral("--limit-ms") << QString::number(limitMs);
    const TCliRun r = RunCli(args);
    QCOMPARE(r.rc, rc);
    // Standard output holds exactly one line: the engine's success or failure line.
    QCOMPARE(r.out, (rc == 0 ? TCfgMode::kSucceedLine : TCfgMode::kFailureLine) + QLatin1Char('\n'));
    // A failure must not come before the limit; since r.ms includes start-up, a shorter time means
    // the CLI gave up early.
    if (rc != 0)
        QVERIFY2(r.ms >= limitMs, qPrintable(QString::number(r.ms)));
    // With --verbose the open and close lines of the port go to standard error.
    QVERIFY(r.err.contains(QStringLiteral("Opend")));
    QVERIFY(r.err.contains(QStringLiteral("closed")));
}

// Enter and leave command mode in separate CLI runs; the simulator's log shows each change of
// mode.
void TestSerialSim::cliStepByStep()
{
    TSerialSim sim;
    QVERIFY2(sim.Start(), qPrintable(sim.proc.Error()));
    // Same port options, baud 57600, for every run in this test.
    const QStringList port{QStringLiteral("--serial"), sim.path, QStringLiteral("--baud"), QStringLiteral("57600")};
    QCOMPARE(RunCli(QStringList{"enter-cmd"} + port).rc, 0);
    QVERIFY(sim.proc.Log().contains(QStringLiteral("serial: command mode")));
    const TCliRun exit = RunCli(QStringList{"exit-cmd"} + port);
    QCOMPARE(exit.rc, 0);
    QCOMPARE(exit.err, QString()); // without --verbose: no open, send or close lines
    // The simulator may log the change after the CLI has already exited, so the log is polled for
    // up to 3 s.
    QVERIFY(QTest::qWaitFor([&] { return sim.proc.Log().contains(QStringLiteral("serial: transparent")); }, 3000));
    // The simulator's log writes CR and LF as escaped text, hence the doubled backslashes.
    QVERIFY(sim.proc.Log().contains(QStringLiteral("serial <- AT+ENTM\\r\\n")));
    // Transparent again: the handshake works a second time.
    QCOMPARE(RunCli(QStringList{"enter-cmd"} + port).rc, 0);
}

// Read, write and send against a simulator whose UART value is preset with --set, so a read can be
// checked against a known value.
void TestSerialSim::cliReadWriteSend()
{
    TSerialSim sim;
    const QString catalog = BinDir() + QStringLiteral("/data.db");
    QVERIFY2(sim.Start({QStringLiteral("--catalog"), catalog, QStringLiteral("--set"), QStringLiteral("UART=1,9600,8,NFC,NONE")}),
             qPrintable(sim.proc.Error()));
    // port carries the catalog for read and write; enter is the bare handshake, which needs no
    // catalog.
    const QStringList port{QStringLiteral("--serial"), sim.path, QStringLiteral("--catalog"), catalog};
    const QStringList enter{QStringLiteral("enter-cmd"), QStringLiteral("--serial"), sim.path};

    // Not in command mode yet: the module stays silent and the read times out.
    TCliRun r = RunCli(QStringList{"read", "--interval", "200", "--resend", "0", "UART"} + port);
    // A timed-out read exits 1 and still prints a result line for the command.
    QCOMPARE(r.rc, 1);
    QCOMPARE(r.out, QStringLiteral("UART: timed out\n"));

    QCOMPARE(RunCli(enter).rc, 0);
    // Already in command mode: the module does not answer "+++" again, and the
    // stray "+++" does not spoil the next command.
    QCOMPARE(RunCli(enter + QStringList{"--limit-ms", "500"}).rc, 1);
    // Two commands in one read are answered one line each, in the order given.
    r = RunCli(QStringList{"read", "UART", "VER"} + port);
    QCOMPARE(r.rc, 0);
    QCOMPARE(r.out, QStringLiteral("UART=1,9600,8,NFC,NONE\nVER=1.0.0\n"));
    // Five values given as UART's fields; the read-back below must return them unchanged.
    r = RunCli(QStringList{"write", "UART=115200,8,EVEN,1,FC"} + port);
    QCOMPARE(r.rc, 0);
    QCOMPARE(r.out, QStringLiteral("UART: ok\n"));
    r = RunCli(QStringList{"read", "UART"} + port);
    QCOMPARE(r.out, QStringLiteral("UART=115200,8,EVEN,1,FC\n"));
    // send takes a raw AT text and prints the module's answer as received.
    r = RunCli(QStringList{"send", "--serial", sim.path, "AT+VER"});
    QCOMPARE(r.rc, 0);
    QVERIFY2(r.out.contains(QStringLiteral("+OK=1.0.0")), qPrintable(r.out));

    // Out of command mode again: nothing answers.
    QCOMPARE(RunCli({QStringLiteral("exit-cmd"), QStringLiteral("--serial"), sim.path}).rc, 0);
    // Out of command mode the send waits 300 ms, exits 1 and prints nothing on standard output.
    r = RunCli(QStringList{"send", "--wait", "300", "--serial", sim.path, "AT+VER"});
    QCOMPARE(r.rc, 1);
    QCOMPARE(r.out, QString());

    // --device is a LAN matter.
    r = RunCli(QStringList{"read", "--device", "10.0.0.1"} + port);
    // Usage errors exit with code 2 and nothing reaches the port.
    QCOMPARE(r.rc, 2);
    QVERIFY(r.err.contains(QStringLiteral("--device and --serial exclude each other")));
}

// Command words in any case; values checked against the shipped catalog
// (UART: baud, data and parity drop-downs, stop bits a radio group 1,2, flow a
// drop-down) before anything is sent; results in words; warnings plain.
void TestSerialSim::cliWordsValuesAndResults_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("rc");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");       // a line standard error must hold; empty: nothing at all
    QTest::addColumn<QString>("readBack");  // UART as read afterwards
    // UART as a fresh simulator reports it; every row refused with code 2 must leave it so.
    const QString before = QStringLiteral("UART=115200,8,NONE,1,NFC\n");
    // Command words match in any case; the output names them in upper case.
    QTest::newRow("lower-case read") << QStringList{"read", "uart", "Ver"} << 0 << "UART=115200,8,NONE,1,NFC\nVER=1.0.0\n" << ""
                                     << before;
    QTest::newRow("lower-case write") << QStringList{"write", "uart=9600,8,EVEN,2,FC"} << 0 << "UART: ok\n" << ""
                                      << "UART=9600,8,EVEN,2,FC\n";
    // A value outside a drop-down list only warns: exit 0, the write is sent and the read-back
    // shows the odd value.
    QTest::newRow("drop-down value outside its list: a warning, sent")
        << QStringList{"write", "UART=12345,8,NONE,1,NFC"} << 0 << "UART: ok\n"
        << "mirdo-cli write: warning: UART baud: '12345' is not one of 1200,2400,4800,9600,19200,38400,57600,115200,"
           "230400,460800,921600; sent as given\n"
        << "UART=12345,8,NONE,1,NFC\n";
    // A radio-group value outside its choices is refused outright with code 2.
    QTest::newRow("radio value outside its choices") << QStringList{"write", "UART=9600,8,NONE,3,NFC"} << 2 << ""
                                                     << "mirdo-cli write: UART stop: '3' is not one of 1,2\n" << before;
    QTest::newRow("too few values") << QStringList{"write", "UART=9600,8"} << 2 << ""
                                    << "mirdo-cli write: UART takes 5 value(s) (baud,data,parity,stop,flow), not 2\n" << before;
    QTest::newRow("too many values") << QStringList{"write", "UART=9600,8,NONE,1,NFC,X"} << 2 << ""
                                     << "UART takes 5 value(s) (baud,data,parity,stop,flow), not 6" << before;
    // Quoting does not let a comma into a value; the refusal names the field, baud.
    QTest::newRow("a comma inside a value") << QStringList{"write", "UART=\"96,00\",8,NONE,1,NFC"} << 2 << ""
                                            << "UART baud: a value may not hold \",\" or control characters" << before;
    // The line break sits in the third field, so the error names parity.
    QTest::newRow("a line break") << QStringList{"write", "UART=9600,8,NONE\n,1,NFC"} << 2 << ""
                                  << "UART parity: a value may not hold" << before;
    // The first command is valid, yet the read-back is unchanged: all commands are checked before
    // any is sent.
    QTest::newRow("one bad command stops the whole write")
        << QStringList{"write", "UART=9600,8,NONE,1,NFC", "UARTCLBUF=MAYBE"} << 2 << ""
        << "UARTCLBUF status: 'MAYBE' is not one of ON,OFF" << before;
    // The catalog marks the version, the MAC and the link states read-only:
    // the module would refuse them, so nothing goes out.
    QTest::newRow("a read-only command, after a good one")
        << QStringList{"write", "UART=9600,8,NONE,1,NFC", "ver=2.0.0"} << 2 << ""
        << "mirdo-cli write: VER is read-only\n" << before;
    QTest::newRow("a link state") << QStringList{"write", "SOCKLKA=CONNECTED"} << 2 << ""
                                  << "mirdo-cli write: SOCKLKA is read-only\n" << before;
}

// Each row gets a fresh simulator, so the read-back can be compared with a known starting value.
void TestSerialSim::cliWordsValuesAndResults()
{
    QFETCH(QStringList, args);
    QFETCH(int, rc);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QString, readBack);
    TSerialSim sim;
    const QString catalog = BinDir() + QStringLiteral("/data.db");
    QVERIFY2(sim.Start({QStringLiteral("--catalog"), catalog}), qPrintable(sim.proc.Error()));
    const QStringList port{QStringLiteral("--serial"), sim.path, QStringLiteral("--catalog"), catalog};
    // Command mode first, so any command that is sent would be answered and change the read-back.
    QCOMPARE(RunCli({QStringLiteral("enter-cmd"), QStringLiteral("--serial"), sim.path}).rc, 0);
    // Baseline of logged AT commands after the handshake; only lines added by this row's run count
    // below.
    const int linesBefore = int(sim.proc.Log().count(QStringLiteral("serial <- AT+")));

    // The port and catalog options follow the verb's own arguments.
    const TCliRun r = RunCli(args + port);
    QCOMPARE(r.rc, rc);
    QCOMPARE(r.out, out);
    // An empty expected err means standard error must be empty, not merely lacking some line.
    if (err.isEmpty())
        QCOMPARE(r.err, QString());
    else
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QStringLiteral(">[")), qPrintable(r.err)); // no log headers
    if (rc == 2) // refused: nothing reached the module
        QCOMPARE(int(sim.proc.Log().count(QStringLiteral("serial <- AT+"))), linesBefore);
    QCOMPARE(RunCli(QStringList{"read", "UART"} + port).out, readBack);
}

// send: a "+ERR" answer is a failure; a read on a module that is not in
// command mode times out with the hint to put it there.
void TestSerialSim::cliSendRefusedAndTimeoutHint()
{
    // Timeouts carry a hint naming the port; refusals by the module do not.
    TSerialSim sim;
    const QString catalog = BinDir() + QStringLiteral("/data.db");
    QVERIFY2(sim.Start({QStringLiteral("--catalog"), catalog}), qPrintable(sim.proc.Error()));
    // The hint ends with this simulator's port path, so it is built per run.
    const QString hint = QStringLiteral("is the module in command mode? run: mirdo-cli enter-cmd --serial ") + sim.path;

    // Before enter-cmd the module is silent: read and write both time out, exit 1 and print the
    // hint on standard error.
    TCliRun r = RunCli({"read", "--interval", "200", "--resend", "0", "--serial", sim.path, "--catalog", catalog, "VER"});
    QCOMPARE(r.rc, 1);
    QCOMPARE(r.out, QStringLiteral("VER: timed out\n"));
    QVERIFY2(r.err.contains(hint), qPrintable(r.err));
    r = RunCli({"write", "--interval", "200", "--resend", "0", "--serial", sim.path, "--catalog", catalog, "UARTCLBUF=ON"});
    QCOMPARE(r.rc, 1);
    QCOMPARE(r.out, QStringLiteral("UARTCLBUF: timed out\n"));
    QVERIFY2(r.err.contains(hint), qPrintable(r.err));

    QCOMPARE(RunCli({QStringLiteral("enter-cmd"), QStringLiteral("--serial"), sim.path}).rc, 0);
    // An unknown command: the answer is printed on standard output, standard error names it, exit
    // 1.
    r = RunCli({"send", "--serial", sim.path, "AT+NOSUCH"});
    QCOMPARE(r.rc, 1);
    QVERIFY2(r.out.contains(QStringLiteral("+ERR=-2")), qPrintable(r.out));
    QVERIFY2(r.err.contains(QStringLiteral("mirdo-cli send: the module answered +ERR=-2\n")), qPrintable(r.err));
    r = RunCli({"send", "--serial", sim.path, "AT+VER=9"});
    QCOMPARE(r.rc, 1);
    QVERIFY2(r.err.contains(QStringLiteral("answered +ERR=-3")), qPrintable(r.err));
    // A successful send writes nothing to standard error.
    r = RunCli({"send", "--serial", sim.path, "AT+VER"});
    QCOMPARE(r.rc, 0);
    QCOMPARE(r.err, QString());
    // The shipped catalog knows VER is read-only: write refuses it, nothing is sent.
    r = RunCli({"write", "--serial", sim.path, "--catalog", catalog, "VER=9"});
    // Code 2 and only the refusal line: the catalog stopped it before anything was sent.
    QCOMPARE(r.rc, 2);
    QCOMPARE(r.err, QStringLiteral("mirdo-cli write: VER is read-only\n"));
    // A refused set through write names the module's answer (a catalog that
    // does not mark VER read-only lets it through to the module).
    QTemporaryDir dir;
    // A copy in a temporary directory, so the shipped catalog is never modified.
    const QString writable = dir.filePath(QStringLiteral("data.db"));
    QVERIFY(QFile::copy(catalog, writable));
    // Owner read and write, so the UPDATE below can change the copy.
    QVERIFY(QFile::setPermissions(writable, QFile::ReadOwner | QFile::WriteOwner));
    {
        // A named connection keeps the default one untouched; the block ends c's life before
        // removeDatabase, which Qt needs to drop the connection without a warning.
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writable"));
        c.setDatabaseName(writable);
        QVERIFY(c.open());
        // Clears the read-only mark on every command in the copy.
        QVERIFY(QSqlQuery(c).exec(QStringLiteral("UPDATE cmd SET cmd_readonly = 0")));
        c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writable"));
    // With this catalog write sends VER=9; the module refuses it, exit 1, and the result line
    // carries its answer.
    r = RunCli({"write", "--serial", sim.path, "--catalog", writable, "VER=9"});
    QCOMPARE(r.rc, 1);
    QCOMPARE(r.out, QStringLiteral("VER: failed (+ERR=-3)\n"));
    // A refusal is not a timeout, so no command-mode hint is given.
    QVERIFY2(!r.err.contains(hint), qPrintable(r.err));
}

// A port another program has open: the open fails, naming that program.
void TestSerialSim::cliPortHeldNamesHolder()
{
    // A second mirdo-cli keeps the port open while enter-cmd tries to open it.
    TSerialSim sim;
    QVERIFY2(sim.Start(), qPrintable(sim.proc.Error()));
    QProcess holder;
    // A send waiting up to 60 s keeps the holder's port open for the whole check.
    holder.start(Program(QStringLiteral("mirdo-cli")),
                 {"send", "--verbose", "--wait", "60000", "--serial", sim.path, "AT+VER"});
    QVERIFY(holder.waitForStarted());
    QString holderErr;
    // readAllStandardError consumes what it returns, so the text is collected until "Opend"
    // appears.
    QVERIFY(QTest::qWaitFor([&] {
        holderErr += QString::fromUtf8(holder.readAllStandardError());
        return holderErr.contains(QStringLiteral("Opend"));
    }, 10000));
    // The module has taken in the holder's text as a piece of its own, so the
    // "+++" below cannot be glued to it.
    QVERIFY(QTest::qWaitFor([&] { return sim.proc.Log().contains(QStringLiteral("serial <- AT+VER")); }, 10000));

    // Taken while the holder is alive; the error must name this process ID.
    const qint64 holderPid = holder.processId();
    const TCliRun r = RunCli({"enter-cmd", "--serial", sim.path});
    // The holder is killed only after the check run, then reaped, so the port is free for the last
    // run.
    holder.kill();
    holder.waitForFinished();
    QCOMPARE(r.rc, 1);
    QVERIFY2(r.err.contains(QStringLiteral("the serial port %1 is held by another program").arg(sim.path)), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("Process ID: %1\n").arg(holderPid)), qPrintable(r.err));
    // The holder is named by the canonical path of the mirdo-cli executable as well.
    QVERIFY2(r.err.contains(QStringLiteral("Path: ") + QFileInfo(Program(QStringLiteral("mirdo-cli"))).canonicalFilePath()),
             qPrintable(r.err));
    QVERIFY2(!r.err.contains(QStringLiteral(">[")), qPrintable(r.err));
    // Free again: the port opens.
    const TCliRun again = RunCli({"enter-cmd", "--serial", sim.path});
    // The simulator's log is added to the failure message to show what reached the module.
    QVERIFY2(again.rc == 0, qPrintable(again.err + again.out + sim.proc.Log()));
}

// One row for each verb whose --help is checked.
void TestSerialSim::cliHelpNamesVerb_data()
{
    QTest::addColumn<QString>("verb");
    for (const char *v : {"read", "write", "send", "search", "upgrade", "tftp-serve", "enter-cmd", "exit-cmd", "catalog"})
        QTest::newRow(v) << QString::fromLatin1(v);
}

// The usage line for the verb may open the help text or follow a newline inside it.
void TestSerialSim::cliHelpNamesVerb()
{
    QFETCH(QString, verb);
    const TCliRun r = RunCli({verb, QStringLiteral("--help")});
    QCOMPARE(r.rc, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("Usage: mirdo-cli %1 ").arg(verb))
                 || r.out.contains(QStringLiteral("\nUsage: mirdo-cli %1 ").arg(verb)),
             qPrintable(r.out));
}

// Rows expecting 2 use the non-existent port "x", so options are checked before any open; only the
// missing-port rows reach the open and exit 1.
void TestSerialSim::cliUsageAndPortErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("rc");
    QTest::addColumn<QString>("message");
    QTest::newRow("no port") << QStringList{"enter-cmd"} << 2 << "give --serial PATH";
    QTest::newRow("empty port") << QStringList{"exit-cmd", "--serial", ""} << 2 << "--serial needs a port";
    QTest::newRow("bad baud") << QStringList{"enter-cmd", "--serial", "x", "--baud", "fast"} << 2 << "--baud must be";
    QTest::newRow("bad parity") << QStringList{"enter-cmd", "--serial", "x", "--parity", "Z"} << 2 << "--parity must be";
    QTest::newRow("bad data bits") << QStringList{"enter-cmd", "--serial", "x", "--data-bits", "9"} << 2 << "--data-bits must be";
    QTest::newRow("bad stop bits") << QStringList{"enter-cmd", "--serial", "x", "--stop-bits", "3"} << 2 << "--stop-bits must be";
    QTest::newRow("bad flow") << QStringList{"enter-cmd", "--serial", "x", "--flow", "XON"} << 2 << "--flow must be";
    QTest::newRow("bad limit") << QStringList{"enter-cmd", "--serial", "x", "--limit-ms", "0"} << 2 << "--limit-ms must be";
    QTest::newRow("stray argument") << QStringList{"exit-cmd", "--serial", "x", "more"} << 2 << "unexpected argument";
    QTest::newRow("missing port") << QStringList{"enter-cmd", "--serial", "/dev/mirdo-no-such-port"} << 1
                                  << "/dev/mirdo-no-such-port Open Failure ";
    QTest::newRow("missing port, exit") << QStringList{"exit-cmd", "--serial", "/dev/mirdo-no-such-port"} << 1
                                        << "/dev/mirdo-no-such-port Open Failure ";
}

void TestSerialSim::cliUsageAndPortErrors()
{
    QFETCH(QStringList, args);
    QFETCH(int, rc);
    QFETCH(QString, message);
    const TCliRun r = RunCli(args);
    QCOMPARE(r.rc, rc);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // In every row nothing is printed on standard output.
    QCOMPARE(r.out, QString());
}

// Bad simulator options: the simulator exits with code 2 and names the option.
void TestSerialSim::simUsageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("fault without --serial") << QStringList{"--ip", "127.0.0.1", "--serial-fault", "no-ok"} << "--serial-fault needs --serial";
    QTest::newRow("unknown fault") << QStringList{"--serial", "--serial-fault", "late"} << "--serial-fault must be";
    QTest::newRow("bad gap") << QStringList{"--serial", "--serial-rx-gap", "0"} << "--serial-rx-gap must be";
    QTest::newRow("bad piece gap") << QStringList{"--serial", "--serial-piece-gap", "x"} << "--serial-piece-gap must be";
}

// RunToEnd runs the simulator to completion and hands back its standard error.
void TestSerialSim::simUsageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QString err;
    QCOMPARE(TSimProcess::RunToEnd(args, &err), 2);
    QVERIFY2(err.contains(message), qPrintable(err));
}

// Every catalog query read through the serial transceiver, then every command with defaults
// written and read back, then command mode left.
void TestSerialSim::fullReadAndWrite()
{
    // The module knows the shipped catalog's commands, with their defaults.
    TSerialSim sim;
    const QString catalog = BinDir() + QStringLiteral("/data.db");
    // The shipped catalog must sit next to the binaries; the simulator and TDmDatabase both load
    // it.
    QVERIFY(QFileInfo::exists(catalog));
    QVERIFY2(sim.Start({QStringLiteral("--catalog"), catalog}), qPrintable(sim.proc.Error()));
    TLink link(sim.path);
    QVERIFY(link.trx.SetIsActive(true));
    link.trx.SetQueueParams(300, 2);
    QVERIFY(link.EnterCmd());

    // The current device of trx, whose order list and queue all runs below use.
    TDevice *dev = link.trx.GetCurrentDev();
    TDmDatabase db(catalog, omReadOnly);
    // Fills the device's order list with the catalog's query orders; reads is taken now, before
    // save orders are added to the same list, so each item cast here is a query.
    db.DefQueryOrders(dev->Orders);
    QList<TQueryOrder *> reads;
    for (int i = 0; i < dev->Orders.Count(); ++i)
        reads << static_cast<TQueryOrder *>(dev->Orders.GetItem(i));
    QVERIFY(reads.size() >= 10);

    QList<TOrder *> done;
    // Query and save callbacks both append to done, in completion order.
    link.trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *o) { done << o; });
    link.trx.RegisterOnRcvSave([&](TDevice *, TSaveOrder *o) { done << o; });
    // Clears done, enqueues the orders and waits up to 60 s for the queue to empty; true only if
    // every order was reported, since a queue dropped after a failure leaves done short.
    auto runQueue = [&](const QList<TOrder *> &orders) {
        done.clear();
        link.trx.GetRunner().Enqueue(dev, orders);
        // Done when every order answered, or the queue was dropped after a failure.
        return QTest::qWaitFor([&] { return dev->Queue.IsEmpty(); }, 60000) && done.size() == orders.size();
    };

    QVERIFY(runQueue({reads.begin(), reads.end()}));
    for (TQueryOrder *q : reads) {
        QCOMPARE(q->OrderStatus(), osSuccess);
        // A command counts as having a default when any of its parameters has a non-empty
        // sParamDef.
        bool hasDefault = false;
        for (int j = 0; j < q->Params.Count(); ++j)
            hasDefault = hasDefault || !q->Params.GetItem(j)->sParamDef.isEmpty();
        if (hasDefault) // the rest (version, MAC) the module reports itself
            QCOMPARE(q->Params.sParamsQueried(), q->Params.sParamsDef());
    }

    // Write new values to every command, then read them all back.
    QList<TOrder *> writes;
    QStringList newValues;
    QList<TQueryOrder *> writable;
    for (TQueryOrder *q : reads) {
        bool hasDefault = false;
        for (int j = 0; j < q->Params.Count(); ++j)
            hasDefault = hasDefault || !q->Params.GetItem(j)->sParamDef.isEmpty();
        if (hasDefault) // version and MAC are read-only
            writable << q;
    }
    // One made-up value per parameter, at least one: a command "ABC" with two parameters gets
    // "abc0,abc1", one without parameters gets "abc0".
    for (TQueryOrder *q : writable) {
        QStringList values;
        for (int j = 0; j < qMax(1, q->Params.Count()); ++j)
            values << QStringLiteral("%1%2").arg(q->sCmdWord().toLower()).arg(j);
        newValues << values.join(QLatin1Char(','));
        // AddSave adds a save order to the device's list and returns it for the queue.
        writes << dev->Orders.AddSave(q->sCmdWord(), newValues.last());
    }
    QVERIFY(runQueue(writes));
    for (TOrder *w : writes)
        QCOMPARE(w->OrderStatus(), osSuccess);
    // Reads the writable commands again; newValues is indexed like writable, so each read-back
    // lines up with its write.
    QVERIFY(runQueue({writable.begin(), writable.end()}));
    for (int i = 0; i < writable.size(); ++i)
        QCOMPARE(writable[i]->Params.sParamsQueried(), newValues[i]);

    // Leaving command mode: the module answers, then no longer answers AT commands.
    QString rcv;
    // Collects the raw text received, to see the module's answer to leaving command mode.
    link.trx.RegisterOnRcvStr([&](TDevice *, const QString &s) { rcv += s; });
    link.cfg.ActionEntmExecute();
    QVERIFY(QTest::qWaitFor([&] { return rcv.contains(QStringLiteral("+OK")); }, 3000));
    QVERIFY(sim.proc.Log().contains(QStringLiteral("serial: transparent")));
    // runQueue still succeeds because the timed-out order is reported; its status shows the module
    // no longer answers.
    QVERIFY(runQueue({reads.first()}));
    QCOMPARE(reads.first()->OrderStatus(), osRequestTimedOut);
}

// Two handshakes in a row on a manual clock: the second must cancel the first run's limit, so only
// one failure is reported.
void TestSerialSim::secondHandshakeCancelsFirst()
{
    TSerialSim sim;
    // With the no-ok fault the module answers "a" but never "+ok", so the handshake can only end
    // at its limit.
    QVERIFY2(sim.Start({QStringLiteral("--serial-fault"), QStringLiteral("no-ok")}), qPrintable(sim.proc.Error()));
    TLink link(sim.path);
    QVERIFY(link.trx.SetIsActive(true));
    // The limits run on a manual clock: only the test moves them on.
    TManualClock clock;
    // A separate engine on a manual clock; TLink's own engine also sees the pieces but is never
    // started.
    TCfgMode cfg([&](const QString &s) { link.trx.SendStrToDev(link.trx.GetCurrentDev(), s); }, clock);
    QObject::connect(&link.trx, &TUartTrx::pieceReceived, &cfg, &TCfgMode::PieceReceived);
    cfg.SetLimitMs(1500);
    QList<bool> results;
    cfg.OnResult = [&](bool ok, const QString &) { results << ok; };
    cfg.ActionEnCfgExecute();
    // Waits in real time for the module's "a", which moves the first run on to waiting for "+ok".
    QVERIFY(QTest::qWaitFor([&] { return cfg.State() == TCfgMode::csWaitOk; }, 3000));
    // First run started at manual time 0, limit at 1500; the second starts at 500, so its limit
    // falls at 2000.
    clock.Advance(500);
    cfg.ActionEnCfgExecute();
    QCOMPARE(cfg.State(), TCfgMode::csWaitA); // the module, waiting for "a", ignores "+++"
    // Past the first run's limit: nothing; the second run's limit: one failure.
    clock.Advance(1499);
    QVERIFY(results.isEmpty());
    // At exactly 2000 the second run's limit gives one failure.
    clock.Advance(1);
    QCOMPARE(results, QList<bool>{false});
    // Far past both limits nothing more is reported.
    clock.Advance(10000);
    QCOMPARE(results, QList<bool>{false});
}

// The simulator is killed after the first answer of twenty queued reads; the link must report the
// loss and close.
void TestSerialSim::farEndClosesMidRead()
{
    TSerialSim sim;
    QVERIFY2(sim.Start(), qPrintable(sim.proc.Error()));
    TLink link(sim.path);
    QVERIFY(link.trx.SetIsActive(true));
    link.trx.SetQueueParams(200, 1);
    QVERIFY(link.EnterCmd());
    TDevice *dev = link.trx.GetCurrentDev();
    QList<TOrderStatus> results;
    // Records each query's status; the first answer triggers the kill of the simulator.
    link.trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *o) {
        results << o->OrderStatus();
        if (results.size() == 1)
            sim.proc.Process().kill(); // the cable is pulled after the first answer
    });
    // Twenty VER queries, each added as its own order and enqueued separately.
    for (int i = 0; i < 20; ++i)
        link.trx.GetRunner().Enqueue(dev, dev->Orders.AddQuery(QStringLiteral("VER")));
    // The transceiver turns itself inactive once the far end is gone.
    QVERIFY(QTest::qWaitFor([&] { return !link.trx.GetIsActive(); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return dev->Queue.IsEmpty(); }, 10000));
    QCOMPARE(results.first(), osSuccess);
    // Whatever was on its way when the cable went times out; the rest is dropped.
    QVERIFY(results.size() <= 3);
    QCOMPARE(results.last(), osRequestTimedOut);
    const QStringList msgs = link.Messages();
    // The loss, the closing of the port and a failed send are all logged.
    QVERIFY(std::any_of(msgs.begin(), msgs.end(), [](const QString &m) { return m.contains(QLatin1String(" lost:")); }));
    QVERIFY(msgs.contains(QStringLiteral("Serial port ") + sim.path + QStringLiteral(" closed")));
    QVERIFY(msgs.contains(QStringLiteral("Send failure !")));
    // Reported closed, and an attempt to open the gone port fails cleanly.
    QVERIFY(!link.trx.SetIsActive(true));
    QVERIFY(link.Messages().contains(sim.path + QStringLiteral(" Open Failure ")));
}

// The simulator is killed while enter-cmd waits for its answer; the CLI must exit normally with
// code 1 and report the loss.
void TestSerialSim::cliFarEndClosesDuringHandshake()
{
    TSerialSim sim;
    // The silent fault keeps the handshake waiting, so the kill lands in the middle of it.
    QVERIFY2(sim.Start({QStringLiteral("--serial-fault"), QStringLiteral("silent")}), qPrintable(sim.proc.Error()));
    QProcess cli;
    cli.start(Program(QStringLiteral("mirdo-cli")), {QStringLiteral("enter-cmd"), QStringLiteral("--serial"), sim.path});
    QVERIFY(cli.waitForStarted());
    // Waits until the module has logged the "+++", so the handshake has really started.
    QVERIFY(QTest::qWaitFor([&] { return sim.proc.Log().contains(QStringLiteral("serial <- +++")); }, 5000));
    sim.proc.Process().kill();
    QVERIFY(cli.waitForFinished(10000));
    // A normal exit, not a crash, so the exit code is meaningful.
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 1);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral(" lost:")), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestSerialSim)
#include "test_serialsim.moc"
