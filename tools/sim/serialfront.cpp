/*
 * Puts one simulated module behind a pseudo-terminal. Start opens the master and a held slave, and
 * a socket notifier calls OnReadable whenever the tool writes. In transparent and wait-for-a
 * modes, bytes collect in FPiece until the receive gap passes; OnPiece then runs the "+++" and "a"
 * handshake as a small state machine whose mode changes only through SetMode. In command mode,
 * bytes go straight to HandleCommandBytes, which cuts lines and hands AT lines to the module.
 * Every answer passes through Answer into a queue that WriteNext drains one piece at a time, with
 * FWriteTimer spacing the pieces.
 */
#include "serialfront.h"

#include "simlog.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// Option names without dashes; SimSerialParseOptions also puts them into its "--%1 needs --serial"
// message.
const QString kOptSerial = QStringLiteral("serial");
const QString kOptFault = QStringLiteral("serial-fault");
const QString kOptRxGap = QStringLiteral("serial-rx-gap");
const QString kOptPieceGap = QStringLiteral("serial-piece-gap");

// A command line longer than this is not a command: it is dropped.
constexpr qsizetype kMaxLineBytes = 64 * 1024;

// Text for SetMode's log lines; the empty string is reached only by a value outside the three
// enumerators.
const char *ModeName(TSimSerialFront::TMode m)
{
    switch (m) {
    case TSimSerialFront::smTransparent: return "transparent";
    case TSimSerialFront::smWaitA: return "waiting for a";
    case TSimSerialFront::smCommand: return "command mode";
    }
    return "";
}
} // namespace

// Only wires the three single-shot timers. No descriptor is opened until Start, so FMaster and
// FSlaveKeep stay -1 and the destructor closes nothing.
TSimSerialFront::TSimSerialFront(std::unique_ptr<TSimModule> module, const TSimSerialOptions &options, QObject *parent)
    : QObject(parent), FModule(std::move(module)), FOptions(options)
{
    // Each read restarts this timer, so it fires only after a quiet gap of iRxGapMs. With the 30
    // ms default, the slack of a coarse timer would be a large share, hence PreciseTimer.
    FPieceTimer.setSingleShot(true);
    FPieceTimer.setTimerType(Qt::PreciseTimer);
    connect(&FPieceTimer, &QTimer::timeout, this, &TSimSerialFront::OnPiece);
    FWindowTimer.setSingleShot(true);
    // The mode check makes a timeout left over from smWaitA harmless, although SetMode also stops
    // the timer when leaving that mode.
    connect(&FWindowTimer, &QTimer::timeout, this, [this] {
        if (FMode == smWaitA) {
            SimLog(QStringLiteral("serial: no \"a\" within %1 ms").arg(FOptions.iCmdWindowMs));
            SetMode(smTransparent);
        }
    });
    // Paces answer pieces; WriteNext restarts it only while more pieces are queued.
    FWriteTimer.setSingleShot(true);
    FWriteTimer.setTimerType(Qt::PreciseTimer);
    connect(&FWriteTimer, &QTimer::timeout, this, &TSimSerialFront::WriteNext);
}

// The notifier is deleted before the master descriptor it watches is closed.
TSimSerialFront::~TSimSerialFront()
{
    delete FReadNotifier;
    if (FSlaveKeep >= 0)
        ::close(FSlaveKeep);
    if (FMaster >= 0)
        ::close(FMaster);
}

// Opens the master, then names and opens the slave, sets the slave raw, makes the master
// non-blocking and starts watching it. On failure, error receives the step and the strerror text.
// Must succeed before SlavePath is used.
bool TSimSerialFront::Start(QString *error)
{
    // fail closes only FMaster. The slave is opened last, so FSlaveKeep is still -1 at every call
    // of fail.
    auto fail = [&](const char *what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        if (FMaster >= 0)
            ::close(FMaster);
        FMaster = -1;
        return false;
    };
    // O_NOCTTY keeps the terminal from becoming the simulator's controlling terminal.
    FMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster < 0)
        return fail("cannot create a pseudo-terminal");
    // Both calls must succeed before the slave can be opened; || stops at the first one that
    // fails.
    if (grantpt(FMaster) != 0 || unlockpt(FMaster) != 0)
        return fail("cannot unlock the pseudo-terminal");
    const char *name = ptsname(FMaster);
    if (!name)
        return fail("pseudo-terminal without a name");
    FSlavePath = QString::fromLocal8Bit(name);
    FSlaveKeep = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (FSlaveKeep < 0)
        return fail("cannot open the pseudo-terminal's slave");
    // Raw until the tool sets its own settings: nothing is echoed back or
    // translated even before the tool has opened the port.
    termios tio{};
    // If the settings cannot be read, they are left as they are; the result of tcsetattr is not
    // checked.
    if (tcgetattr(FSlaveKeep, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(FSlaveKeep, TCSANOW, &tio);
    }
    // The master must not block: OnReadable reads until EAGAIN, and WriteNow relies on EAGAIN to
    // wait for a slow reader.
    fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    // Parented to this object, yet the destructor deletes it explicitly so that it goes before
    // FMaster is closed.
    FReadNotifier = new QSocketNotifier(FMaster, QSocketNotifier::Read, this);
    connect(FReadNotifier, &QSocketNotifier::activated, this, &TSimSerialFront::OnReadable);
    return true;
}

// The only place where FMode changes. A real change discards any half line in FLine and stops the
// window timer unless the new mode is smWaitA, where OnPiece starts the timer itself. Setting the
// current mode again does nothing and logs nothing.
void TSimSerialFront::SetMode(TMode mode)
{
    if (mode == FMode)
        return;
    FMode = mode;
    FLine.clear();
    if (mode != smWaitA)
        FWindowTimer.stop();
    SimLog(QStringLiteral("serial: %1").arg(QLatin1String(ModeName(mode))));
}

void TSimSerialFront::OnReadable()
{
    char buf[4096];
    // Reads until the master would block. For example, 10000 waiting bytes are read as 4096, 4096
    // and 1808, and all three join one piece with one pending timer.
    for (;;) {
        const ssize_t n = ::read(FMaster, buf, sizeof buf);
        if (n > 0) {
            const QByteArray bytes(buf, n);
            // Command-mode bytes are parsed as they arrive instead of after the gap. The timer is
            // restarted only so that OnPiece can catch a bare "+++" left in FLine.
            if (FMode == smCommand) {
                HandleCommandBytes(bytes);
                if (!FLine.isEmpty())
                    FPieceTimer.start(FOptions.iRxGapMs); // see OnPiece
            } else {
                FPiece += bytes;
                FPieceTimer.start(FOptions.iRxGapMs);
            }
            continue;
        }
        // EINTR is handled like EAGAIN: the call returns and leaves any further bytes to a later
        // activation.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // The slave side is held open by this process, so this is not the
        // tool going away; back off instead of spinning.
        QThread::msleep(5);
        return;
    }
}

// Runs when the receive gap passes with no new bytes, so a piece is everything that arrived with
// gaps under iRxGapMs. Comparisons are on whole pieces: "+++a" in one piece, or "++" and "+" with
// a longer gap between them, is not the handshake.
void TSimSerialFront::OnPiece()
{
    if (FMode == smCommand) {
        // A "+++" in command mode (a tool that tries the handshake again) is
        // not the start of the next command line.
        if (FLine == "+++") {
            SimLog(QStringLiteral("serial <- +++ (command mode: ignored)"));
            FLine.clear();
        }
        return;
    }
    // FPiece is emptied before any mode change, so the next piece always starts fresh.
    const QByteArray piece = FPiece;
    FPiece.clear();
    if (piece.isEmpty())
        return;
    SimLog(QStringLiteral("serial <- %1 (%2)").arg(SimEscape(piece), QLatin1String(ModeName(FMode))));
    if (FMode == smTransparent) {
        // Only a piece that is exactly "+++" counts; anything else in transparent mode is logged
        // and dropped.
        if (piece != "+++")
            return; // would go to the network
        // The window starts when "+++" is taken, not when "a" is written. With split-a and a 400
        // ms piece gap, the second piece goes out 400 ms into the 3000 ms window.
        SetMode(smWaitA);
        FWindowTimer.start(FOptions.iCmdWindowMs);
        // Silent enters smWaitA without answering, so the window simply runs out. Split-a queues
        // two pieces, which WriteNext spaces by iPieceGapMs.
        switch (FOptions.fault) {
        case TSimSerialFault::Silent: break;
        case TSimSerialFault::SplitA: Answer({"a\r", "\n"}); break;
        case TSimSerialFault::GlueA: Answer({"a\r\n"}); break;
        case TSimSerialFault::None:
        case TSimSerialFault::NoOk: Answer({"a"}); break;
        }
        return;
    }
    if (FMode == smWaitA) {
        // Only the None fault completes the handshake. Under any other fault, "a" gets no answer
        // and the front returns to transparent mode.
        if (piece == "a") {
            if (FOptions.fault == TSimSerialFault::None) {
                Answer({"+ok"});
                SetMode(smCommand);
                return;
            }
            SetMode(smTransparent);
            return;
        }
        if (piece == "+++")
            return; // repeated: the window keeps running
        // Any other piece ends the wait without an answer.
        SetMode(smTransparent);
    }
}

// Appends the bytes to FLine and cuts off each complete line, leaving an incomplete tail for a
// later call. A line ends at CR, LF or CR LF. For example, "AT\r\nAT+X\r" yields "AT\r\n" at once,
// while "AT+X\r" stays in FLine until more bytes show whether an LF follows.
void TSimSerialFront::HandleCommandBytes(const QByteArray &bytes)
{
    FLine += bytes;
    // Checked before any line is cut: once FLine passes 65536 bytes, everything in it is dropped,
    // complete lines included.
    if (FLine.size() > kMaxLineBytes) {
        SimLog(QStringLiteral("serial: %1 bytes without a line end dropped").arg(FLine.size()));
        FLine.clear();
        return;
    }
    for (;;) {
        qsizetype end = 0;
        while (end < FLine.size() && FLine[end] != '\r' && FLine[end] != '\n')
            ++end;
        if (end == FLine.size())
            break;
        qsizetype next = end + 1;
        if (FLine[end] == '\r' && next < FLine.size() && FLine[next] == '\n')
            ++next;
        else if (FLine[end] == '\r' && next == FLine.size())
            break; // the LF may still come
        const QByteArray withEnd = FLine.left(next);
        FLine.remove(0, next);
        // Trimmed only to test for blank lines and the AT prefix; the module receives withEnd with
        // its line end.
        const QByteArray line = withEnd.trimmed();
        if (line.isEmpty())
            continue;
        SimLog(QStringLiteral("serial <- %1").arg(SimEscape(withEnd)));
        // Text that does not start with AT, in either letter case, is logged and ignored.
        const bool isAt = line.size() >= 2 && (line[0] == 'A' || line[0] == 'a') && (line[1] == 'T' || line[1] == 't');
        if (!isAt)
            continue; // not for the module's command interpreter
        // The module may return several pieces, such as an echo and an answer, which Answer spaces
        // out.
        Answer(FModule->Handle(withEnd));
        // Compared after trimming and upper-casing, so "at+entm \r" also counts. The answer is
        // queued before the switch, and SetMode discards whatever remains in FLine.
        if (line.toUpper() == "AT+ENTM") {
            SetMode(smTransparent);
            return; // what follows is transparent data
        }
    }
}

// Empty pieces are skipped so they take no slot in the pacing. If no pacing is running, the first
// piece is written at once; otherwise new pieces wait behind those already queued.
void TSimSerialFront::Answer(const QList<QByteArray> &pieces)
{
    for (const QByteArray &p : pieces)
        if (!p.isEmpty())
            FOutQueue << p;
    if (!FWriteTimer.isActive())
        WriteNext();
}

// Writes one piece and, while more remain, schedules itself iPieceGapMs later. With pieces A, B
// and C and the 400 ms default, A goes now, B at 400 ms and C at 800 ms.
void TSimSerialFront::WriteNext()
{
    if (FOutQueue.isEmpty())
        return;
    WriteNow(FOutQueue.takeFirst());
    if (!FOutQueue.isEmpty())
        FWriteTimer.start(FOptions.iPieceGapMs);
}

// Blocks the event loop while the master is full, for at most 999 sleeps of 1 ms across the whole
// piece. A zero return, or any other error, drops the rest of the piece.
void TSimSerialFront::WriteNow(const QByteArray &bytes)
{
    SimLog(QStringLiteral("serial -> %1").arg(SimEscape(bytes)));
    qsizetype done = 0;
    int waits = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(FMaster, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR) && ++waits < 1000) {
            QThread::msleep(1); // the tool is slow to read: wait a little
            continue;
        }
        SimLog(QStringLiteral("serial: write failed, %1 bytes dropped").arg(bytes.size() - done));
        return;
    }
}

// Both gap options carry defaults, so parser.value returns 30 and 400 even when they are not
// given.
void SimSerialAddOptions(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption(kOptSerial,
        QStringLiteral("One module on a pseudo-terminal instead of UDP; prints the path to open.")));
    parser.addOption(QCommandLineOption(kOptFault,
        QStringLiteral("Serial handshake fault: no-ok (\"a\" but never \"+ok\"), split-a (\"a\" and a line end "
                       "over two pieces), glue-a (\"a\" and a line end in one piece), silent."),
        QStringLiteral("FAULT")));
    parser.addOption(QCommandLineOption(kOptRxGap,
        QStringLiteral("Serial: longest gap (ms) inside one incoming piece (default 30)."), QStringLiteral("MS"),
        QStringLiteral("30")));
    parser.addOption(QCommandLineOption(kOptPieceGap,
        QStringLiteral("Serial: pause (ms) between answer pieces (default 400)."), QStringLiteral("MS"),
        QStringLiteral("400")));
}

bool SimSerialRequested(const QCommandLineParser &parser)
{
    return parser.isSet(kOptSerial);
}

// Options other than --serial are refused without it. The fault is set only when given, while both
// gaps are always read, from their defaults when absent. iCmdWindowMs has no option and keeps the
// value already in options.
bool SimSerialParseOptions(const QCommandLineParser &parser, TSimSerialOptions &options, QString *error)
{
    auto bad = [&](const QString &msg) {
        if (error)
            *error = msg;
        return false;
    };
    const bool serial = parser.isSet(kOptSerial);
    for (const QString &opt : {kOptFault, kOptRxGap, kOptPieceGap}) {
        if (parser.isSet(opt) && !serial)
            return bad(QStringLiteral("--%1 needs --serial").arg(opt));
    }
    if (parser.isSet(kOptFault)) {
        const QString f = parser.value(kOptFault);
        if (f == QLatin1String("no-ok"))
            options.fault = TSimSerialFault::NoOk;
        else if (f == QLatin1String("split-a"))
            options.fault = TSimSerialFault::SplitA;
        else if (f == QLatin1String("glue-a"))
            options.fault = TSimSerialFault::GlueA;
        else if (f == QLatin1String("silent"))
            options.fault = TSimSerialFault::Silent;
        else if (f == QLatin1String("none"))
            options.fault = TSimSerialFault::None;
        else
            return bad(QStringLiteral("--serial-fault must be no-ok, split-a, glue-a, silent or none"));
    }
    bool ok = false;
    // toInt fails on empty or non-numeric text, and ok catches that before the range check.
    options.iRxGapMs = parser.value(kOptRxGap).toInt(&ok);
    if (!ok || options.iRxGapMs < 1 || options.iRxGapMs > 10000)
        return bad(QStringLiteral("--serial-rx-gap must be 1..10000 ms"));
    options.iPieceGapMs = parser.value(kOptPieceGap).toInt(&ok);
    if (!ok || options.iPieceGapMs < 0 || options.iPieceGapMs > 60000)
        return bad(QStringLiteral("--serial-piece-gap must be 0..60000 ms"));
    return true;
}

// The two stdout lines are flushed at once, so a process reading them gets the path before the
// event loop runs. The front lives on this stack frame until exec returns. The result is 1 on
// setup failure, otherwise exec's status.
int SimSerialRun(std::unique_ptr<TSimModule> module, const TSimSerialOptions &options)
{
    TSimSerialFront front(std::move(module), options);
    QString error;
    if (!front.Start(&error)) {
        std::fprintf(stderr, "mirdo-sim: %s\n", qPrintable(error));
        return 1;
    }
    SimLog(QStringLiteral("serial module on %1 (transparent until \"+++\")").arg(front.SlavePath()));
    std::printf("serial %s\nready 1\n", qPrintable(front.SlavePath()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
