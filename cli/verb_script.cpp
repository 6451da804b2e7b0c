// mirdo-cli script: the chosen rows of a script file (the window's command
// panel file) run against the named modules, one row after another with each
// row's pause, printing every row sent and what came back.

#include "cliudp.h"
#include "cliverbs.h"
#include "comm/uScriptRun.h"
#include "platform/clock.h"
#include "serialopts.h"
#include "support/uPublic.h"
#include "support/uScriptFile.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTextStream>

namespace {
// The default for --wait: how long answers to the last row are still printed after the script
// ends.
constexpr int kDefReplyWaitMs = 1000;
// With named modules the search may end early once each of them has answered. With --all there is
// no early stop, so the shorter default applies.
constexpr int kDefSearchWaitMs = 3000;
constexpr int kDefAllSearchWaitMs = 1000;

// CR and LF made visible, the final line end left out: one output line per text.
QString Visible(QString s)
{
    // Only one trailing CR LF is chopped. "AT+VER\r\n" prints as AT+VER, but "A\rB\n" prints as
    // A\rB\n because a lone LF is not chopped.
    if (s.endsWith(QLatin1String("\r\n")))
        s.chop(2);
    s.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return s;
}

// Prints one line per text: an optional timestamp, the module's IP (or the serial port name), a
// direction mark, then the text.
class TScriptPrinter {
public:
    // AsPort names the module on a serial port, which has no address.
    TScriptPrinter(bool AbTimestamps, const QString &AsPort) : FbTimestamps(AbTimestamps), FsPort(AsPort) {}
    void Line(const TDevice &ADev, QChar AcDir, const QString &AsText)
    {
        if (FbTimestamps)
            CliOut() << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) << ' ';
        CliOut() << (ADev.DsIp.isEmpty() ? FsPort : ADev.DsIp) << ' ' << AcDir << ' ' << AsText << '\n';
        // Flushing on every line makes sent and received lines show up as they happen, not when
        // the run ends.
        CliOut().flush();
    }
    // What came back, one output line per received line.
    void Received(const TDevice &ADev, const QString &AsText)
    {
        QString s = AsText;
        // CR LF and lone CR both become LF before splitting, and empty parts are skipped.
        // "OK\r\n\r\n" gives one "<" line.
        s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        for (const QString &l : s.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            Line(ADev, QLatin1Char('<'), l);
    }

private:
    bool FbTimestamps;
    QString FsPort;
};

// Argument, file and delay errors all return before any port or socket is opened. After that the
// rows run inside an event loop, and the run then waits --wait ms for late answers.
int RunScript(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Runs the chosen rows of a script FILE (the window's command panel file: five\n"
        "fields per line joined by \"|\": choose, command, hex, enter, delay) against the\n"
        "named modules (--device, as often as needed), every module found by the search\n"
        "(--all), or the module on a serial port (--serial). Rows go out one after another,\n"
        "each followed by its delay; every text sent (\">\") and received (\"<\") is printed\n"
        "with the module's address. After the last row, answers are awaited --wait ms.\n"
        "Exit status 0 when every row went out to every module, 1 when a module was not\n"
        "found, 2 for a usage error or a bad FILE (with its line number)."));
    AddCliUdpOptions(p, cosWait, kDefReplyWaitMs);
    CliSerialAddOptions(p);
    p.addOption({QStringLiteral("device"), QStringLiteral("A module: its IP address or MAC (repeatable)."), QStringLiteral("IP|MAC")});
    p.addOption({QStringLiteral("all"), QStringLiteral("Every module that answers the search.")});
    p.addOption({QStringLiteral("search-wait"),
                 QStringLiteral("Milliseconds to look for the modules (default %1, with --all %2).")
                     .arg(kDefSearchWaitMs)
                     .arg(kDefAllSearchWaitMs),
                 QStringLiteral("MS")});
    p.addOption({QStringLiteral("timestamps"), QStringLiteral("Begin every printed line with the local date and time.")});
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The script file."));
    if (const int rc = ParseCliArgs(p, QStringLiteral("script"), args); rc >= 0)
        return rc;
    TCliUdpOptions o;
    // o.iWaitMs starts at the default here, and ReadCliUdpOptions is given cosWait so --wait can
    // replace it.
    o.iWaitMs = kDefReplyWaitMs;
    if (!ReadCliUdpOptions(p, cosWait, o))
        return cliUsage;
    QString serialError;
    if (!CliSerialParse(p, o.Serial, &serialError)) {
        CliErr() << "mirdo-cli script: " << serialError << '\n';
        return cliUsage;
    }
    const QStringList devices = p.values(QStringLiteral("device"));
    const bool all = p.isSet(QStringLiteral("all"));
    // Exactly one kind of target is allowed. Repeated --device counts once, but --device together
    // with --all counts two and is refused.
    const int targets = (devices.isEmpty() ? 0 : 1) + (all ? 1 : 0) + (o.Serial.bRequested ? 1 : 0);
    if (targets != 1) {
        CliErr() << "mirdo-cli script: give --device IP|MAC (repeatable), --all or --serial PATH\n";
        return cliUsage;
    }
    // A device is checked once as typed for IPv4 and once in MAC form, which is upper case with
    // ':' and '-' removed ("aa:bb-…" becomes "AABB…"). The text as typed is what FindDevice gets
    // later.
    for (const QString &d : devices) {
        QString mac = d.trimmed().toUpper();
        mac.remove(QLatin1Char(':'));
        mac.remove(QLatin1Char('-'));
        if (!IsIpStr(d) && !IsMacStr(mac)) {
            CliErr() << "mirdo-cli script: --device '" << d << "' is neither an IPv4 address nor a MAC\n";
            return cliUsage;
        }
    }
    int searchWaitMs = all ? kDefAllSearchWaitMs : kDefSearchWaitMs;
    if (p.isSet(QStringLiteral("search-wait"))) {
        bool ok = false;
        searchWaitMs = p.value(QStringLiteral("search-wait")).toInt(&ok);
        // Zero is accepted and means no waiting for the search; negative or non-numeric values are
        // usage errors.
        if (!ok || searchWaitMs < 0) {
            CliErr() << "mirdo-cli script: --search-wait must be a number of milliseconds\n";
            return cliUsage;
        }
    }
    if (p.positionalArguments().size() != 1) {
        CliErr() << "mirdo-cli script: give exactly one FILE\n";
        return cliUsage;
    }

    // The file and every delay are checked before anything is opened or sent.
    const QString file = p.positionalArguments().first();
    const TrScriptParse script = ScriptLoadFile(file);
    if (!script.bOk) {
        // The file name goes in front only when the parse error carries a line number above zero.
        CliErr() << "mirdo-cli script: " << (script.iLine > 0 ? file + QStringLiteral(": ") : QString()) << script.sError
                 << '\n';
        return cliUsage;
    }
    QList<TCommands> cmds;
    QString delayError;
    int badRow = -1;
    // badRow is zero-based, so it is printed plus one. section(": ", 1) drops the text before the
    // first ": " and keeps the rest of the message.
    if (!CommandsFromRows(script.Rows, cmds, &delayError, &badRow)) {
        // Row n is line n of the file.
        CliErr() << "mirdo-cli script: " << file << ": line " << (badRow + 1) << ": "
                 << delayError.section(QStringLiteral(": "), 1) << '\n';
        return cliUsage;
    }
    if (cmds.isEmpty()) {
        CliErr() << "mirdo-cli script: " << file << " has no chosen row\n";
        return cliUsage;
    }

    // The modules: found on the LAN, or the one on the serial port.
    std::unique_ptr<TCliUdp> udp;
    std::unique_ptr<TUartTrx> uart;
    ISend *trx = nullptr;
    QList<TDevice *> found;
    bool allFound = true;
    if (o.Serial.bRequested) {
        uart = CliSerialOpen(o.Serial, o.bVerbose);
        if (!uart)
            return cliFailed;
        uart->SetQueueParams(static_cast<unsigned>(o.iIntervalMs), o.iResend);
        trx = uart.get();
        // Over serial the only module is the port's current device; if there is none, found stays
        // empty and the verb fails.
        if (TDevice *d = uart->GetCurrentDev())
            found << d;
    } else {
        udp = std::make_unique<TCliUdp>(o);
        if (!udp->Open())
            return cliFailed;
        trx = &udp->Trx();
        // The search stops as soon as every named module is known. With --all an empty function is
        // passed, so the full wait is spent.
        const auto allAnswered = [&] {
            for (const QString &d : devices)
                if (!udp->FindDevice(d))
                    return false;
            return true;
        };
        udp->Search(searchWaitMs, all ? std::function<bool()>() : std::function<bool()>(allAnswered));
        if (all) {
            for (int i = 0; i < udp->Trx().Devices().Count(); ++i)
                found << udp->Trx().Devices().GetItem(i);
        }
        // A named module that did not answer is reported and makes the exit status 1, but the rows
        // still go to the modules that were found. One module named both by IP and by MAC is added
        // only once.
        for (const QString &d : devices) {
            TDevice *dev = udp->FindDevice(d);
            if (!dev) {
                CliErr() << "mirdo-cli script: no module " << d << " answered the search within " << searchWaitMs << " ms\n";
                allFound = false;
            } else if (!found.contains(dev)) {
                found << dev;
            }
        }
    }
    if (found.isEmpty()) {
        // For --device each missing module was already reported above, so only --all needs a
        // message here.
        if (all)
            CliErr() << "mirdo-cli script: no module answered the search within " << searchWaitMs << " ms\n";
        return cliFailed;
    }
    // The rows go to the chosen modules, as the window sends to the ticked ones.
    TDevices &registry = trx->GetDevices();
    // Every registered module is set: the found ones checked and all others unchecked, so no
    // module found by the search but not targeted stays ticked.
    for (int i = 0; i < registry.Count(); ++i)
        registry.GetItem(i)->DbChecked = found.contains(registry.GetItem(i));

    TScriptPrinter out(p.isSet(QStringLiteral("timestamps")), o.Serial.Param.sComName);
    // Text from modules not targeted is ignored even when it arrives on the same socket.
    trx->RegisterOnRcvStr([&](TDevice *from, const QString &s) {
        if (from && found.contains(from))
            out.Received(*from, s);
    });
    TScriptRun run([trx](const QString &s) { trx->SendStrToDevs(s); }, TClock::System());
    // One send reaches every found module, so each row is printed once per found module with that
    // module's address.
    QObject::connect(&run, &TScriptRun::rowSent, [&](const TCommands &, const QString &text) {
        for (TDevice *d : found)
            out.Line(*d, QLatin1Char('>'), Visible(text));
    });
    QEventLoop loop;
    QObject::connect(&run, &TScriptRun::finished, &loop, &QEventLoop::quit);
    run.Run(cmds);
    // Run can finish before returning; then finished has already fired and exec() would have no
    // quit left to end it, so it is entered only while the run is still going.
    if (run.IsRunning())
        loop.exec();
    // Answers to the last rows.
    TCliUdp::RunFor(o.iWaitMs);
    CliOut().flush();
    // Rows reaching the found modules is not enough: one named module missing makes the exit
    // status 1.
    return allFound ? cliOk : cliFailed;
}
}

MIRDO_CLI_VERB("script", "run the chosen rows of a script file against modules", RunScript);
