// mirdo-cli: the configurator's engine without windows, for scripts and tests.

#include "cliverbs.h"
#include "mirdo_version.h"

#include <QCoreApplication>
#include <QTextStream>
#include <algorithm>

// A function-local static is built on first use, so the list exists before any verb's static
// registrar pushes into it, whatever order the files are initialized in.
std::vector<TCliVerb> &CliVerbs()
{
    static std::vector<TCliVerb> verbs;
    return verbs;
}

static void PrintUsage(QTextStream &out)
{
    out << "Usage: mirdo-cli VERB [OPTIONS]\n\n"
           "Finds modules, reads and writes their parameters and upgrades them\n"
           "without the window. Each verb has its own --help.\n\nVerbs:\n";
    // The copy is sorted, not the registry itself, so dispatch in main still walks the verbs in
    // registration order.
    auto verbs = CliVerbs();
    std::sort(verbs.begin(), verbs.end(), [](const TCliVerb &a, const TCliVerb &b) {
        return qstrcmp(a.name, b.name) < 0;
    });
    for (const TCliVerb &v : verbs)
        out << "  " << QString::fromLatin1(v.name).leftJustified(12) << ' ' << v.summary << '\n';
    if (verbs.empty())
        out << "  (none yet)\n";
    out << "\nOptions:\n  --help      this text\n  --version   the program version\n"
           "\nExit status: 0 success, 1 a command failed or timed out, 2 usage error.\n";
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mirdo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MIRDO_VERSION_STR));
    QTextStream out(stdout);
    QTextStream err(stderr);

    // The program name is dropped here and the verb is taken off next, so a verb's run gets only
    // its own arguments.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        // Running with no arguments is a usage error: the help goes to standard error and the exit
        // status is 2.
        PrintUsage(err);
        return cliUsage;
    }
    const QString verb = args.takeFirst();
    if (verb == QLatin1String("--help") || verb == QLatin1String("-h") || verb == QLatin1String("help")) {
        PrintUsage(out);
        return cliOk;
    }
    if (verb == QLatin1String("--version")) {
        out << "mirdo-cli " << MIRDO_VERSION_STR << '\n';
        return cliOk;
    }
    // The first verb registered with exactly this name wins; matching is case-sensitive.
    for (const TCliVerb &v : CliVerbs()) {
        if (verb == QLatin1String(v.name))
            return v.run(args);
    }
    err << "mirdo-cli: unknown verb '" << verb << "' (see mirdo-cli --help)\n";
    return cliUsage;
}
