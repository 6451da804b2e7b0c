// mirdo-sim: simulated modules on the LAN, for the tests, the benchmarks and
// for anyone trying the tool or a catalog without hardware.

#include "serialfront.h"
#include "bootloader.h"
#include "simcanstatus.h"
#include "simcommands.h"
#include "simlog.h"
#include "simmodule.h"
#include "simudp.h"

#include "catalog/uCatalogFile.h"
#include "mirdo_version.h"
#include "support/uPublic.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Exit 2 marks a bad command line and exit 1 a failure at run time.
constexpr int cExitUsage = 2;
constexpr int cExitFailed = 1;
// The upper bound for both --count and the total number of module addresses.
constexpr int cMaxModules = 65535;
// Descriptors beyond the modules' own (standard streams, the ear, Qt's own).
constexpr rlim_t cSpareFds = 64;

int Usage(const QString &msg)
{
    // The message goes to standard error, so standard output stays free for the help text and the
    // "ready" line.
    std::fprintf(stderr, "mirdo-sim: %s (see mirdo-sim --help)\n", qPrintable(msg));
    return cExitUsage;
}

bool ParseIpv4(const QString &text, quint32 &value)
{
    QHostAddress a;
    // The text must pass IsIpStr and parse as an IPv4 address; the value comes back in host order.
    if (!IsIpStr(text) || !a.setAddress(text.trimmed()) || a.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    value = a.toIPv4Address();
    return true;
}

// A MAC of our own for each address: a locally administered prefix and the
// address's last three bytes, so that every module of a /8 has its own.
QString MacFor(quint32 ip, quint64 base, bool hasBase, int index)
{
    const quint64 mac = hasBase ? (base + quint64(index)) & 0xFFFFFFFFFFFFull
                                : (0x02F0FE000000ull | (ip & 0xFFFFFFu));
    return QStringLiteral("%1").arg(mac, 12, 16, QLatin1Char('0')).toUpper();
}

bool RaiseFdLimit(rlim_t need)
{
    // Only the soft limit is raised. The call fails when the hard limit is finite and below the
    // need, and needs nothing when the soft limit already suffices.
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return false;
    if (lim.rlim_cur >= need)
        return true;
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < need)
        return false;
    lim.rlim_cur = need;
    return ::setrlimit(RLIMIT_NOFILE, &lim) == 0;
}

double ParseShare(const QString &text, bool *ok)
{
    QString t = text.trimmed();
    // "25%" becomes 0.25 and "0.25" stays 0.25. Values outside 0..1, such as "150%", make ok
    // false.
    const bool percent = t.endsWith(QLatin1Char('%'));
    if (percent)
        t.chop(1);
    double v = t.toDouble(ok);
    if (percent)
        v /= 100.0;
    if (*ok && (v < 0 || v > 1))
        *ok = false;
    return v;
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mirdo-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MIRDO_VERSION_STR));

    // The parser is run with parse() rather than process(), so help, version and errors are
    // handled below with this program's own output and exit codes.
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Simulated modules answering the search and AT commands over UDP.\n"
        "Each module needs its own IPv4 address on an interface of this host\n"
        "(in a network namespace, or 127.0.0.x on loopback)."));
    p.addHelpOption();
    p.addVersionOption();
    const QCommandLineOption optIp({QStringLiteral("ip")}, QStringLiteral("Module addresses, comma-separated (repeatable)."), QStringLiteral("LIST"));
    const QCommandLineOption optFirst({QStringLiteral("first")}, QStringLiteral("First address of --count consecutive modules."), QStringLiteral("IP"));
    const QCommandLineOption optCount({QStringLiteral("count")}, QStringLiteral("Number of modules from --first (default 1)."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption optPort({QStringLiteral("port")}, QStringLiteral("Search port (default 48899)."), QStringLiteral("PORT"), QStringLiteral("48899"));
    const QCommandLineOption optMac({QStringLiteral("mac")}, QStringLiteral("MAC of the first module, 12 hex digits; the next ones count up (default: derived from each address)."), QStringLiteral("MAC"));
    const QCommandLineOption optName({QStringLiteral("name")}, QStringLiteral("Module name in the search reply (default MIRDO-SIM)."), QStringLiteral("NAME"), QStringLiteral("MIRDO-SIM"));
    const QCommandLineOption optVer({QStringLiteral("ver")}, QStringLiteral("Firmware version in the search reply (default 1.0.0)."), QStringLiteral("VER"), QStringLiteral("1.0.0"));
    const QCommandLineOption optSearchWord({QStringLiteral("search-word")}, QStringLiteral("Answer only this search word (default: any text that is not an AT command)."), QStringLiteral("WORD"));
    const QCommandLineOption optCatalog({QStringLiteral("catalog")}, QStringLiteral("Commands and initial values from this catalog file (default: the program's data.db when there is one, else a small built-in set)."), QStringLiteral("FILE"));
    const QCommandLineOption optNoCatalog({QStringLiteral("no-catalog")}, QStringLiteral("Use the small built-in command set, even when the program has a data.db."));
    const QCommandLineOption optSet({QStringLiteral("set")}, QStringLiteral("Initial values of a command, e.g. --set UART=9600,8,1,NONE,NFC (repeatable; adds unknown commands)."), QStringLiteral("WORD=VALUES"));
    const QCommandLineOption optNoEcho({QStringLiteral("no-echo")}, QStringLiteral("Do not echo AT commands (AT+E=ON turns it on)."));
    const QCommandLineOption optSplitEcho({QStringLiteral("split-echo")}, QStringLiteral("Send the echo and the answer in separate datagrams."));
    const QCommandLineOption optDrop({QStringLiteral("drop")}, QStringLiteral("Leave this share of received datagrams unanswered: 0..1 or a percentage."), QStringLiteral("SHARE"), QStringLiteral("0"));
    const QCommandLineOption optDropAt({QStringLiteral("drop-at")}, QStringLiteral("Leave this share of AT commands unanswered (searches are still answered)."), QStringLiteral("SHARE"), QStringLiteral("0"));
    const QCommandLineOption optMuteAfter({QStringLiteral("mute-after")}, QStringLiteral("After N AT commands each module answers none (a module that stops answering)."), QStringLiteral("N"));
    const QCommandLineOption optDelay({QStringLiteral("delay")}, QStringLiteral("Delay every answer by MS milliseconds."), QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption optReplyPort({QStringLiteral("reply-port")}, QStringLiteral("Answer from another port: PORT, or 0 for one the system picks."), QStringLiteral("PORT"));
    const QCommandLineOption optNoBroadcast({QStringLiteral("no-broadcast")}, QStringLiteral("Do not listen for broadcasts (unicast searches only)."));
    const QCommandLineOption optOnLink({QStringLiteral("on-link")}, QStringLiteral("Answer out of the interface a datagram came in on, even to a sender outside the module's subnet (as embedded stacks do)."));
    const QCommandLineOption optTakeWann({QStringLiteral("take-wann")}, QStringLiteral("On AT+Z, move a module whose WANN is STATIC to that address (added to the interface it was reached on; needs the right to add addresses, as in a test's namespace)."));
    const QCommandLineOption optSeed({QStringLiteral("seed")}, QStringLiteral("Seed of the drop decisions (default 1)."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption optQuiet({QStringLiteral("quiet")}, QStringLiteral("Log nothing but errors."));
    p.addOptions({optIp, optFirst, optCount, optPort, optMac, optName, optVer, optSearchWord, optCatalog, optNoCatalog, optSet,
                  optNoEcho, optSplitEcho, optDrop, optDropAt, optMuteAfter, optDelay, optReplyPort, optNoBroadcast, optOnLink, optTakeWann, optSeed, optQuiet});
    // The serial, boot loader and CAN parts add their own options before parsing, so all of them
    // appear in one help text.
    SimSerialAddOptions(p);
    SimBootAddOptions(p);
    SimCanAddOptions(p);
    if (!p.parse(app.arguments()))
        return Usage(p.errorText());
    if (p.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(p.helpText()), stdout);
        return 0;
    }
    if (p.isSet(QStringLiteral("version"))) {
        std::printf("mirdo-sim %s\n", MIRDO_VERSION_STR);
        return 0;
    }
    // Positional arguments are not accepted at all.
    if (!p.positionalArguments().isEmpty())
        return Usage(QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first()));

    // The module addresses.
    QList<quint32> ips;
    for (const QString &list : p.values(optIp)) {
        // Every --ip may hold a list; empty items, as in "a,,b", are skipped.
        for (const QString &item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            quint32 v = 0;
            if (!ParseIpv4(item, v))
                return Usage(QStringLiteral("'%1' is not an IPv4 address").arg(item));
            ips << v;
        }
    }
    if (p.isSet(optFirst)) {
        quint32 first = 0;
        if (!ParseIpv4(p.value(optFirst), first))
            return Usage(QStringLiteral("'%1' is not an IPv4 address").arg(p.value(optFirst)));
        bool ok = false;
        const int count = p.value(optCount).toInt(&ok);
        if (!ok || count < 1 || count > cMaxModules || quint64(first) + quint64(count) - 1 > 0xFFFFFFFFull)
            return Usage(QStringLiteral("--count must be 1..%1 and stay within the address space").arg(cMaxModules));
        for (int i = 0; i < count; ++i)
            ips << first + quint32(i);
    } else if (p.isSet(optCount)) {
        // isSet is true only for a --count that was actually given, not for its default.
        return Usage(QStringLiteral("--count needs --first"));
    }
    // With serial operation alone no address is needed; a total from --ip and --first together
    // above the limit is still refused.
    if (ips.isEmpty() && !SimSerialRequested(p))
        return Usage(QStringLiteral("no module address: give --ip or --first"));
    if (ips.size() > cMaxModules)
        return Usage(QStringLiteral("at most %1 modules").arg(cMaxModules));

    bool ok = false;
    const uint port = p.value(optPort).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return Usage(QStringLiteral("--port must be 1..65535"));
    quint64 macBase = 0;
    if (p.isSet(optMac)) {
        if (!IsMacStr(p.value(optMac)))
            return Usage(QStringLiteral("--mac must be 12 hexadecimal digits"));
        // IsMacStr has already checked the text, so the 12 hex digits convert without another
        // check.
        macBase = p.value(optMac).toULongLong(nullptr, 16);
    }
    TSimUdpOptions udp;
    udp.wPort = quint16(port);
    udp.dDropShare = ParseShare(p.value(optDrop), &ok);
    if (!ok)
        return Usage(QStringLiteral("--drop must be a share from 0 to 1, or a percentage"));
    udp.dDropAtShare = ParseShare(p.value(optDropAt), &ok);
    if (!ok)
        return Usage(QStringLiteral("--drop-at must be a share from 0 to 1, or a percentage"));
    if (p.isSet(optMuteAfter)) {
        udp.iMuteAfter = p.value(optMuteAfter).toInt(&ok);
        if (!ok || udp.iMuteAfter < 0)
            return Usage(QStringLiteral("--mute-after must be a number of AT commands"));
    }
    udp.iDelayMs = p.value(optDelay).toInt(&ok);
    if (!ok || udp.iDelayMs < 0)
        return Usage(QStringLiteral("--delay must be a number of milliseconds"));
    if (p.isSet(optReplyPort)) {
        udp.iReplyPort = p.value(optReplyPort).toInt(&ok);
        // The reply port may be 0 (the system picks one) but never the search port itself.
        if (!ok || udp.iReplyPort < 0 || udp.iReplyPort > 65535 || udp.iReplyPort == int(port))
            return Usage(QStringLiteral("--reply-port must be 0..65535 and differ from the search port"));
    }
    udp.bBroadcastEar = !p.isSet(optNoBroadcast);
    udp.bOnLink = p.isSet(optOnLink);
    udp.bTakeWann = p.isSet(optTakeWann);
    // The same seed drives the drop decisions and, further down, the CAN reporter.
    udp.uSeed = p.value(optSeed).toUInt(&ok);
    if (!ok)
        return Usage(QStringLiteral("--seed must be a number"));
    SimLogSetQuiet(p.isSet(optQuiet));

    // The commands.
    TSimCommandSet commands = TSimCommandSet::BuiltIn();
    QString catalog = p.value(optCatalog);
    if (p.isSet(optCatalog) && p.isSet(optNoCatalog))
        return Usage(QStringLiteral("--catalog and --no-catalog exclude each other"));
    // Without --catalog and without --no-catalog, the program's catalog file is used if it exists;
    // otherwise the built-in set stays.
    if (catalog.isEmpty() && !p.isSet(optNoCatalog) && QFileInfo::exists(ReaderCatalogFile()))
        catalog = ReaderCatalogFile();
    if (!catalog.isEmpty()) {
        QString why;
        if (!TSimCommandSet::FromCatalog(catalog, commands, &why)) {
            std::fprintf(stderr, "mirdo-sim: cannot read the catalog %s: %s\n", qPrintable(catalog), qPrintable(why));
            return cExitFailed;
        }
        SimLog(QStringLiteral("%1 commands from %2").arg(QString::number(commands.Items().size()), catalog));
    }
    for (const QString &set : p.values(optSet)) {
        const qsizetype eq = set.indexOf(QLatin1Char('='));
        // The "=" must exist and must not come first, so "=9600" is refused while "UART=" sets
        // empty values.
        if (eq <= 0)
            return Usage(QStringLiteral("--set needs WORD=VALUES, not '%1'").arg(set));
        // The --set values are applied after the catalog is read, so they override its initial
        // values.
        commands.Set(set.left(eq), set.mid(eq + 1));
    }

    TSimModuleOptions modOpts;
    modOpts.bEcho = !p.isSet(optNoEcho);
    modOpts.bSplitEcho = p.isSet(optSplitEcho);
    modOpts.sSearchWord = p.value(optSearchWord);

    TSimCanOptions canOpts;
    QString canError;
    if (!SimCanParseOptions(p, canOpts, &canError))
        return Usage(canError);

    TSimSerialOptions serial;
    QString serialError;
    if (!SimSerialParseOptions(p, serial, &serialError))
        return Usage(serialError);
    if (SimSerialRequested(p)) {
        TSimIdentity id;
        // Serial operation runs a single module, using the first address if there is one, and
        // returns without starting the UDP front.
        const quint32 ip = ips.isEmpty() ? 0 : ips.first();
        id.sIp = QHostAddress(ip).toString();
        id.sMac = MacFor(ip, macBase, p.isSet(optMac), 0);
        id.sName = p.value(optName);
        id.sVer = p.value(optVer);
        return SimSerialRun(std::make_unique<TSimModule>(id, commands, modOpts), serial);
    }

    // A reply port, 0 included, gives each module a second socket. For example, 1000 modules with
    // one need 1000 * 2 + 64 = 2064 descriptors.
    const rlim_t socketsPerModule = udp.iReplyPort >= 0 ? 2 : 1;
    if (!RaiseFdLimit(rlim_t(ips.size()) * socketsPerModule + cSpareFds)) {
        std::fprintf(stderr, "mirdo-sim: %lld modules need more open files than this system allows (ulimit -n)\n",
                     static_cast<long long>(ips.size()));
        return cExitFailed;
    }

    TSimUdpFront front(udp);
    for (int i = 0; i < ips.size(); ++i) {
        TSimIdentity id;
        id.sIp = QHostAddress(ips[i]).toString();
        id.sMac = MacFor(ips[i], macBase, p.isSet(optMac), i);
        id.sName = p.value(optName);
        id.sVer = p.value(optVer);
        front.AddModule(std::make_unique<TSimModule>(id, commands, modOpts));
    }
    QString error;
    // The front has to be bound before the boot loaders, which read each module's identity and
    // bind to its address.
    if (!front.Start(&error)) {
        std::fprintf(stderr, "mirdo-sim: %s\n", qPrintable(error));
        return cExitFailed;
    }
    if (!SimBootStart(p, front, &app, &error)) {
        std::fprintf(stderr, "mirdo-sim: %s\n", qPrintable(error));
        return cExitFailed;
    }
    TSimCanReporter canReporter(front, canOpts, udp.uSeed);
    canReporter.Start();
    // At least one module exists here, because an empty address list either ended with a usage
    // error or took the serial path, so Module(0) and the last module are valid.
    SimLog(QStringLiteral("%1 module(s) on port %2, first %3, last %4%5")
               .arg(front.iModuleCount()).arg(port)
               .arg(front.Module(0).Identity().sIp, front.Module(front.iModuleCount() - 1).Identity().sIp,
                    udp.bBroadcastEar ? QString() : QStringLiteral(", broadcasts not heard")));
    // Readiness on standard output, for scripts that wait for it.
    std::printf("ready %d\n", front.iModuleCount());
    // The flush pushes the line out at once, even when standard output is a pipe that would
    // otherwise buffer it.
    std::fflush(stdout);
    // From here on, all work happens in the socket and timer handlers until the event loop ends.
    return app.exec();
}
