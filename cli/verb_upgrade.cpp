// upgrade: one module's firmware upgrade from the command line, the same three
// stages as the upgrade window: the upgrade-mode command, the BOOTP answer,
// the TFTP transfer.

#include "clilog.h"
#include "cliupgrademany.h"
#include "cliudp.h"
#include "cliverbs.h"

#include "fwup/uDevFwUp.h"
#include "fwup/uFwUpSvr.h"
#include "support/uGlobals.h"
#include "support/uPublic.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// The local address on the module's subnet: where the module will fetch from.
QString LocalIpFor(const QString &devIp)
{
    const QHostAddress dev(devIp);
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry &e : iface.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && e.prefixLength() > 0
                && dev.isInSubnet(e.ip(), e.prefixLength()))
                return e.ip().toString();
        }
    }
    // Empty when no interface shares the module's subnet; the caller turns that into a usage error
    // asking for --local.
    return {};
}

// Parses, then either hands off to the many-module path or checks the single-module inputs. It
// builds the server and upgrader, connects their signals to console output, starts the upgrade and
// runs the event loop until Ended quits it.
int Run(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Upgrades modules: sends each the upgrade-mode command, answers its BOOTP\n"
        "request and serves FILE by TFTP. FILE begins with the module's 4-byte\n"
        "firmware tag; the module receives the rest.\n"
        "  mirdo-cli upgrade FILE --device IP|MAC ... | --all [--skip-version V] [--parallel N] [--report FILE.csv]\n"
        "finds the modules by a search, upgrades them side by side (each told apart by\n"
        "its MAC) and finds them again to read their new versions; exit 0 only when\n"
        "every module chosen was upgraded or skipped.\n"
        "  mirdo-cli upgrade --mac MAC --ip IP [--local IP] [--no-check-mac] FILE\n"
        "upgrades one module by its MAC and address, without a search."));
    p.addHelpOption();
    p.addOption({QStringLiteral("mac"), QStringLiteral("The module's MAC, 12 hex digits (blanks, colons or dashes between pairs allowed)."), QStringLiteral("MAC")});
    p.addOption({QStringLiteral("ip"), QStringLiteral("The module's address."), QStringLiteral("IP")});
    p.addOption({QStringLiteral("local"), QStringLiteral("Our address the module fetches from (default: ours on its subnet)."), QStringLiteral("IP")});
    p.addOption({QStringLiteral("no-check-mac"), QStringLiteral("Accept a BOOTP request whatever its MAC.")});
    p.addOption({QStringLiteral("countdown"), QStringLiteral("Seconds the module has for each request (default 30)."), QStringLiteral("S"), QStringLiteral("30")});
    p.addOption({QStringLiteral("verbose"), QStringLiteral("Also log every datagram.")});
    AddUpgradeManyOptions(p);
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The firmware image."));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The parser takes the first element as the program name, so "upgrade" is put in front to keep
    // the first real argument from being swallowed.
    if (!p.parse(QStringList{QStringLiteral("upgrade")} + args)) {
        err << "mirdo-cli upgrade: " << p.errorText() << " (see mirdo-cli upgrade --help)\n";
        return cliUsage;
    }
    if (p.isSet(QStringLiteral("help"))) {
        out << CliVerbHelpText(p, QStringLiteral("upgrade"));
        return cliOk;
    }
    // The many-module options are tested before anything single-module, so they take precedence
    // over --mac and --ip.
    if (WantsUpgradeMany(p))
        return RunUpgradeMany(p);
    // Blanks, colons and dashes between the byte pairs are accepted.
    const QString mac = p.value(QStringLiteral("mac")).remove(QRegularExpression(QStringLiteral("[ :-]"))).toUpper();
    const QString devIp = p.value(QStringLiteral("ip"));
    bool okCount = false;
    // A non-numeric countdown, zero or a negative value fails the check below and gives a usage
    // error.
    const int countdown = p.value(QStringLiteral("countdown")).toInt(&okCount);
    if (p.positionalArguments().size() != 1 || !okCount || countdown < 1) {
        err << "Usage: mirdo-cli upgrade --mac MAC --ip IP [--local IP] [--no-check-mac] [--countdown S] FILE\n"
               "       mirdo-cli upgrade FILE --device IP|MAC ... | --all [--skip-version V] [--parallel N] [--report FILE.csv]\n";
        return cliUsage;
    }
    const QString file = p.positionalArguments().first();
    QString localIp = p.value(QStringLiteral("local"));
    // Only derived when --local is absent and the module's address is well-formed; otherwise
    // localIp may stay empty and CheckInputs reports it.
    if (!p.isSet(QStringLiteral("local")) && IsIpStr(devIp)) {
        localIp = LocalIpFor(devIp);
        if (localIp.isEmpty()) {
            err << "mirdo-cli upgrade: no local address on the module's subnet; name one with --local\n";
            return cliUsage;
        }
    }

    const bool verbose = p.isSet(QStringLiteral("verbose"));
    // Set before the server and upgrader are created.
    gbShowStream = verbose;
    auto svr = std::make_shared<TFwUpSvr>();
    svr->CreatLogCtrl(CliLogSink(verbose));
    TDevFwUpParams params;
    params.iCountdown = countdown;
    params.FwTags = CliCatalogFwTags(p.value(QStringLiteral("catalog")));
    auto up = TDevFwUp::Create(svr, params);
    up->SetbNoChkMac(p.isSet(QStringLiteral("no-check-mac")));
    // The window's checks and texts; a malformed MAC or address is a usage
    // error, a file that will not do a failure.
    if (const QString why = up->CheckInputs(file, mac, devIp, localIp); !why.isEmpty()) {
        err << "mirdo-cli upgrade: " << why << '\n';
        // The exit status is cliFailed only when MAC, module address and local address are all
        // well-formed, so the complaint lies elsewhere, such as the file; otherwise it is a usage
        // error.
        return IsMacStr(mac) && IsIpStr(devIp) && IsIpStr(localIp) ? cliFailed : cliUsage;
    }

    // Holds the last caption per stage index (three stages, 0 to 2); a caption repeated for the
    // same stage is not printed again.
    QString shown[3];
    QObject::connect(up.get(), &TDevFwUp::StageChanged, [&out, &shown](int stage, const QString &caption, bool failed) {
        if (shown[stage] == caption)
            return;
        shown[stage] = caption;
        // Stages are printed 1-based.
        out << "stage " << stage + 1 << ": " << caption << (failed ? " [failed]" : "") << Qt::endl;
    });
    QObject::connect(up.get(), &TDevFwUp::ProgressChanged, [&out](qint64 sent, qint64 total) {
        // For example, 512 of 2048 bytes prints 25%; a total of 0 prints bytes only, avoiding a
        // division by zero.
        if (total > 0)
            out << "progress: " << sent << '/' << total << " bytes (" << sent * 100 / total << "%)" << Qt::endl;
        else
            out << "progress: " << sent << " bytes" << Qt::endl;
    });
    // Stays cliFailed unless Ended reports success.
    int result = cliFailed;
    QObject::connect(up.get(), &TDevFwUp::Ended, [&result](bool success) {
        result = success ? cliOk : cliFailed;
        QCoreApplication::quit();
    });
    // If the start fails, the upgrader is closed before returning, and the event loop never runs.
    if (!up->StartUpgrade(file, mac, devIp, localIp, -1)) {
        err << "mirdo-cli upgrade: " << up->LastError() << '\n';
        up->Close();
        return cliFailed;
    }
    out << "upgrading " << mac << " at " << devIp << " from " << localIp << Qt::endl;
    // Blocks until the Ended handler calls quit.
    QCoreApplication::exec();
    up->Close();
    out << (result == cliOk ? "upgrade succeeded" : "upgrade failed") << Qt::endl;
    return result;
}

} // namespace

// Registers the verb under "upgrade" with Run as its entry.
MIRDO_CLI_VERB("upgrade", "upgrade a module's firmware (BOOTP and TFTP)", Run);
