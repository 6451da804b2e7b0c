// mirdo-cli diag: the diagnostics file of the window's inspector, without the window.

#include "cliverbs.h"

#include "support/uDiagReport.h"

#include <QDir>
#include <QTextStream>

namespace {

const char *kUsage =
    "Usage: mirdo-cli diag [-o FILE]\n\n"
    "Writes what support asks for with a problem report: the program and Qt\n"
    "versions, the local IPv4 addresses with their masks, the process holding\n"
    "UDP port 48899, 67 or 69, the firewall state and Cfg.ini. Without -o the\n"
    "text goes to standard output. The window's inspector (UI debug) writes the\n"
    "same file with the window's last 2000 log lines added.\n";

// Parses the arguments by hand. -h or --help prints the usage and returns 0 as soon as it is
// reached, even after other arguments. -o/--output takes the next argument only when one follows
// and no file was given yet. So "-o" as the last argument, or a second "-o a -o b", falls through
// to the unexpected-argument branch with status cliUsage.
int RunDiag(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString file;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out << kUsage;
            return cliOk;
        }
        if ((a == QLatin1String("-o") || a == QLatin1String("--output")) && i + 1 < args.size() && file.isEmpty()) {
            file = args.at(++i);
            continue;
        }
        err << "mirdo-cli diag: unexpected argument '" << a << "'\n\n" << kUsage;
        return cliUsage;
    }
    // The report is built in full before any write is tried, so a destination that cannot be
    // written still costs the whole collection.
    const QString text = BuildDiagReport(DefaultDiagInputs());
    if (file.isEmpty()) {
        out << text;
        return cliOk;
    }
    QString why;
    // SaveDiagReport fills why on failure, and it is printed after the path in native separators.
    if (!SaveDiagReport(file, text, &why)) {
        err << "mirdo-cli diag: cannot write " << QDir::toNativeSeparators(file) << ": " << why << '\n';
        return cliFailed;
    }
    out << "Diagnostics written to " << QDir::toNativeSeparators(file) << '\n';
    return cliOk;
}

} // namespace

MIRDO_CLI_VERB("diag", "write a diagnostics file for a support request", RunDiag);
