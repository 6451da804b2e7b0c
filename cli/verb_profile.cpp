// mirdo-cli profile save|diff|apply: a module's set commands saved as a
// profile, and a profile compared with or applied to many modules, with
// per-module values for its placeholders.

#include "clidevicelist.h"
#include "clifleet.h"
#include "cliverbs.h"

#include "catalog/uFleetCatalog.h"
#include "comm/uFleetReport.h"
#include "support/uFleetValues.h"
#include "support/uProfileFile.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTextStream>

namespace {

// Appended to the application description in AddProfileRunOptions, so it shows in the help of
// diff, apply and the bare profile help.
const char *const kProfileHelp =
    "  save --device IP|MAC [CMD ...] -o FILE\n"
    "      The module's current values as set commands, one per line, as the\n"
    "      window's export writes them (every export is a profile; see export --help).\n"
    "  diff FILE --device IP|MAC,... | --all [--values CSV | --ip-range FIRST]\n"
    "      Reads the profile's commands from each module and prints, per module,\n"
    "      the commands whose values differ: module value -> profile value.\n"
    "  apply FILE --device ... | --all [--values CSV | --ip-range FIRST] [--dry-run]\n"
    "        [--restart] [--report FILE]\n"
    "      Diff first, then writes only what differs (a changed address last), reads\n"
    "      it back and compares. --restart sends the catalog's restart action to the\n"
    "      modules that changed; a module whose address changed is then looked for\n"
    "      at its new address by its MAC, and one that does not answer is reported,\n"
    "      never retried. --dry-run stops after the diff.\n"
    "\n"
    "A profile: \"AT+CMD=values\" lines (UTF-16 with a byte-order mark, UTF-8 or\n"
    "GB18030); \"#\" starts a comment line; ${column} is filled per module from the\n"
    "--values CSV (header mac,ip,name,...; the rows are keyed by MAC; a module\n"
    "without a row is skipped and reported) or, with --ip-range, ${ip} takes\n"
    "consecutive addresses from FIRST in the order the modules were given (--all:\n"
    "by address). ${mac} is always the module's own MAC. An unknown placeholder or a\n"
    "command the catalog lacks is an error naming its line; nothing is sent then.\n"
    "\n"
    "The report (--report FILE; JSON when FILE ends in .json, else CSV): mac,\n"
    "ip_before, ip_after, changed, unchanged, failed, status, error, seconds.\n"
    "Exit status: 0 when every module ended as the profile says (diff: none\n"
    "differs), 1 otherwise, 2 for a usage error or a faulty profile.";

// Prints the reason and returns cliUsage, so a caller can return its result directly.
int Usage(const QString &AsWhy)
{
    CliErr() << "mirdo-cli profile: " << AsWhy << " (see mirdo-cli profile --help)\n";
    return cliUsage;
}

QString Who(const TrFleetRow &r)
{
    return QStringLiteral("%1 %2").arg(r.sMac.isEmpty() ? QStringLiteral("-") : r.sMac,
                                       r.sIpBefore.isEmpty() ? QStringLiteral("-") : r.sIpBefore);
}

// Prints one summary line chosen by the result, then the differing commands unless in Inventory
// mode. It flushes so each module shows as soon as it is printed.
void PrintRow(QTextStream &out, const TrFleetRow &r, TeFleetMode AMode)
{
    out << Who(r) << ": ";
    switch (r.Result) {
    case TeFleetResult::Unchanged: out << "unchanged (" << r.Unchanged.size() << " command(s) as the profile says)"; break;
    case TeFleetResult::Differs: out << r.Diffs.size() << " command(s) differ"; break;
    case TeFleetResult::Changed:
        out << "changed " << r.Changed.join(QLatin1Char(' ')) << ", read back";
        // The new address is shown only when it differs from the one before.
        if (r.sIpAfter != r.sIpBefore)
            out << ", now at " << r.sIpAfter;
        break;
    // Any other result prints its name, with the error in parentheses when there is one.
    default:
        out << TFleetRun::ResultName(r.Result);
        if (!r.sError.isEmpty())
            out << " (" << r.sError << ')';
    }
    out << '\n';
    if (AMode != TeFleetMode::Inventory)
        for (const TrFleetDiff &d : r.Diffs)
            out << "  " << d.sCmdWord << ": " << d.sModule << " -> " << d.sProfile << '\n';
    out.flush();
}

void PrintTable(QTextStream &out, const QList<TrFleetRow> &rows)
{
    // A negative width pads on the right (left-aligned text) and a positive one on the left
    // (right-aligned counts). ERROR is last and unpadded. Seconds are shown with two decimals in a
    // field of 7.
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8  %9")
               .arg(QStringLiteral("MAC"), -12).arg(QStringLiteral("IP_BEFORE"), -15).arg(QStringLiteral("IP_AFTER"), -15)
               .arg(QStringLiteral("STATUS"), -9).arg(QStringLiteral("CHANGED"), 7).arg(QStringLiteral("UNCHANGED"), 9)
               .arg(QStringLiteral("FAILED"), 6).arg(QStringLiteral("SECONDS"), 7).arg(QStringLiteral("ERROR"))
        << '\n';
    for (const TrFleetRow &r : rows)
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8  %9")
                   .arg(r.sMac, -12).arg(r.sIpBefore, -15).arg(r.sIpAfter, -15)
                   .arg(TFleetRun::ResultName(r.Result), -9).arg(r.Changed.size(), 7).arg(r.Unchanged.size(), 9)
                   .arg(r.Failed.size(), 6).arg(r.Seconds(), 7, 'f', 2).arg(r.sError)
            << '\n';
    out.flush();
}

// Requires -o, --output or --output=FILE unless help is asked for, then hands the same arguments
// to the registered export verb. CMD words and every option therefore reach export unchanged.
int RunProfileSave(const QStringList &args)
{
    // The export verb writes exactly a profile; "save" insists on a file name.
    if (!args.contains(QStringLiteral("--help")) && !args.contains(QStringLiteral("-h"))
        && !args.contains(QStringLiteral("-o")) && !args.contains(QStringLiteral("--output"))
        && !std::any_of(args.begin(), args.end(), [](const QString &a) { return a.startsWith(QLatin1String("--output=")); }))
        return Usage(QStringLiteral("save needs -o FILE"));
    // The export verb is found by name among the registered verbs. It is reached only if one is
    // registered under "export".
    for (const TCliVerb &v : CliVerbs())
        if (qstrcmp(v.name, "export") == 0)
            return v.run(args);
    return Usage(QStringLiteral("this build has no export"));
}

// What diff and apply take; the help of "profile" lists them too.
void AddProfileRunOptions(QCommandLineParser &p)
{
    // Shared by the diff/apply parser and by the bare profile help, so both list the same options.
    p.setApplicationDescription(QStringLiteral("Profiles: set commands for many modules.\n\n") + QLatin1String(kProfileHelp));
    AddCliUdpOptions(p, cosCatalog, 0);
    AddCliFleetOptions(p, QStringLiteral("Every module that answers the search."));
    p.addOption({QStringLiteral("values"), QStringLiteral("Per-module values: a CSV keyed by MAC (mac,ip,name,...)."), QStringLiteral("CSV")});
    p.addOption({QStringLiteral("ip-range"), QStringLiteral("${ip} takes consecutive addresses from FIRST, in the order of the modules."), QStringLiteral("FIRST")});
    p.addOption({QStringLiteral("dry-run"), QStringLiteral("apply: stop after the diff.")});
    p.addOption({QStringLiteral("restart"), QStringLiteral("apply: send the catalog's restart action to the modules that changed.")});
    p.addOption({QStringLiteral("report"), QStringLiteral("apply: write the report to FILE (.json: JSON, else CSV)."), QStringLiteral("FILE")});
    p.addOption({QStringLiteral("find-again"), QStringLiteral("Seconds a module whose address changed has to answer at its new address after the restart (default 30)."), QStringLiteral("S")});
}

// Order of work: parse and cross-check the options, load the profile, catalog and values, check
// the profile, find the modules, build the address range, queue one row per module, run, print and
// write the report. Every usage or profile error returns before anything is sent.
int RunProfileRun(const QString &AsSub, const QStringList &args)
{
    const bool apply = AsSub == QLatin1String("apply");
    QCommandLineParser p;
    AddProfileRunOptions(p);
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The profile."));
    if (const int rc = ParseCliArgs(p, QStringLiteral("profile ") + AsSub, args); rc >= 0)
        return rc;
    TCliUdpOptions o;
    TrCliFleetOptions f;
    if (!ReadCliUdpOptions(p, cosCatalog, o) || !ReadCliFleetOptions(p, QStringLiteral("profile"), true, f))
        return cliUsage;
    // Exactly one positional argument, the profile.
    if (p.positionalArguments().size() != 1)
        return Usage(QStringLiteral("give exactly one profile FILE"));
    if (p.isSet(QStringLiteral("values")) && p.isSet(QStringLiteral("ip-range")))
        return Usage(QStringLiteral("give --values or --ip-range, not both"));
    // The apply-only options are refused for diff rather than ignored.
    if (!apply && (p.isSet(QStringLiteral("dry-run")) || p.isSet(QStringLiteral("restart")) || p.isSet(QStringLiteral("report"))))
        return Usage(QStringLiteral("--dry-run, --restart and --report belong to apply"));
    bool findOk = true;
    // Defaults to 30 s and must be 1..3600. It is turned into ms below, so --find-again 90 gives
    // 90000.
    const int findAgain = p.isSet(QStringLiteral("find-again")) ? p.value(QStringLiteral("find-again")).toInt(&findOk) : 30;
    if (!findOk || findAgain < 1 || findAgain > 3600)
        return Usage(QStringLiteral("--find-again takes seconds from 1 to 3600"));

    const QString file = p.positionalArguments().first();
    // The load errors are gathered rather than returned, so check errors can be added and all are
    // printed together.
    const TrProfile profile = ProfileLoadFile(file);
    QStringList errors = profile.Errors;
    const auto snap = CliFleetCatalog(o.sCatalog);
    if (!snap)
        return cliFailed;
    TrFleetValues values;
    // columns lists the placeholders ProfileCheck accepts. mac is always there, plus the CSV's
    // columns, or ip with --ip-range.
    QStringList columns{QStringLiteral("mac")};
    if (p.isSet(QStringLiteral("values"))) {
        values = FleetValuesLoadFile(p.value(QStringLiteral("values")));
        if (!values.bOk) {
            CliErr() << "mirdo-cli profile: " << p.value(QStringLiteral("values")) << ": " << values.sError << '\n';
            return cliUsage;
        }
        columns += values.Columns;
    } else if (p.isSet(QStringLiteral("ip-range"))) {
        QStringList probe;
        QString why;
        // A one-address probe checks FIRST before the search. The real range is built later, once
        // the module count is known.
        if (!FleetIpRange(p.value(QStringLiteral("ip-range")), 1, probe, &why))
            return Usage(QStringLiteral("--ip-range: ") + why);
        columns << QStringLiteral("ip");
    }
    // The check is skipped only when loading failed and left no commands. A file with some bad
    // lines and some good ones is still checked, so all its errors are listed.
    if (profile.Errors.isEmpty() || !profile.Cmds.isEmpty())
        errors += ProfileCheck(profile, FleetCatalogWords(*snap), columns);
    if (!errors.isEmpty()) {
        for (const QString &e : errors)
            CliErr() << "mirdo-cli profile: " << file << ": " << e << '\n';
        CliErr() << "mirdo-cli profile: nothing was sent\n";
        return cliUsage;
    }
    // Reached only when there were no errors, so an empty profile is reported on its own.
    if (profile.Cmds.isEmpty()) {
        CliErr() << "mirdo-cli profile: " << file << " holds no set command\n";
        return cliUsage;
    }

    TCliUdp udp(o);
    TrCliFound found;
    if (!CliOpenAndFind(udp, f.Keys, f.bAll, f.iSearchWaitMs, QStringLiteral("profile"), found))
        return cliFailed;
    QStringList range;
    if (p.isSet(QStringLiteral("ip-range"))) {
        QString why;
        // The range has one address per found module, so range[i] goes to Devices[i]. With --all
        // the order is by address, as the help says.
        if (!FleetIpRange(p.value(QStringLiteral("ip-range")), int(found.Devices.size()), range, &why))
            return Usage(QStringLiteral("--ip-range: ") + why);
    }

    TrFleetParams params;
    // apply with --dry-run runs as Diff, so nothing is written.
    params.Mode = apply && !p.isSet(QStringLiteral("dry-run")) ? TeFleetMode::Apply : TeFleetMode::Diff;
    params.iParallel = f.iParallel;
    params.iFindAgainMs = findAgain * 1000;
    if (p.isSet(QStringLiteral("restart"))) {
        // The restart text comes from the catalog. When it is missing, that is a usage error,
        // though only after the search has run.
        params.sRestartText = FleetRestartText(*snap);
        if (params.sRestartText.isEmpty())
            return Usage(QStringLiteral("--restart: the catalog has no restart action"));
    }
    TFleetRun run(udp.Trx(), params);
    CliFleetPrepare(run, snap);
    for (int i = 0; i < found.Devices.size(); ++i) {
        TDevice *d = found.Devices[i];
        QHash<QString, QString> own;
        if (p.isSet(QStringLiteral("values"))) {
            // The row is looked up by the normalized MAC key. A module without a row becomes a
            // skipped row and gets no run.
            const auto it = values.Rows.constFind(FleetMacKey(d->DsMac));
            if (it == values.Rows.constEnd()) {
                run.AddSkipped(d->DsMac, d->DsIp, QStringLiteral("no row in %1").arg(p.value(QStringLiteral("values"))));
                continue;
            }
            own = *it;
        } else if (!range.isEmpty()) {
            own.insert(QStringLiteral("ip"), range[i]);
        }
        // Inserted last, so the module's own MAC overrides any mac column of its CSV row.
        own.insert(QStringLiteral("mac"), FleetMacKey(d->DsMac));
        QList<TrFleetWant> want;
        for (const TrProfileCmd &c : profile.Cmds)
            want << TrFleetWant{FleetCatalogWord(*snap, c.sCmdWord), ProfileFill(c, own)};
        run.AddModule(d, want);
    }
    for (const QString &k : found.Missing)
        run.AddNotFound(k, QStringLiteral("did not answer the search within %1 ms").arg(f.iSearchWaitMs));

    QTextStream &out = CliOut();
    if (!o.bJson)
        QObject::connect(&run, &TFleetRun::rowChanged, &run, [&](int i) {
            const TrFleetRow &r = run.Rows()[i];
            if (r.Stage == TeFleetStage::Done)
                PrintRow(out, r, params.Mode);
        });
    // Rows that end before the start (skipped, not found) are printed here.
    if (!o.bJson)
        for (const TrFleetRow &r : run.Rows())
            if (r.Result != TeFleetResult::Pending)
                PrintRow(out, r, params.Mode);
    // As in inventory, the time counts only the run after the search.
    QElapsedTimer t;
    t.start();
    CliFleetExec(run);
    const qint64 ms = t.elapsed();

    bool ok = true;
    int failed = 0;
    for (const TrFleetRow &r : run.Rows())
        failed += r.Succeeded() ? 0 : 1;
    for (const TrFleetRow &r : run.Rows()) {
        // For apply a row is good when it succeeded. For diff it must also not differ, so a diff
        // where one module has a differing command exits 1.
        const bool good = params.Mode == TeFleetMode::Apply ? r.Succeeded()
                                                           : r.Succeeded() && r.Result != TeFleetResult::Differs;
        ok = ok && good;
    }
    if (o.bJson) {
        out << QJsonDocument(FleetReportJson(run.Rows())).toJson(QJsonDocument::Indented);
        out.flush();
    } else if (params.Mode == TeFleetMode::Apply) {
        out << '\n';
        PrintTable(out, run.Rows());
    }
    if (p.isSet(QStringLiteral("report"))) {
        const QString reportFile = p.value(QStringLiteral("report"));
        // The format follows the extension, case-insensitive, so "out.JSON" gets JSON and anything
        // else CSV.
        const QByteArray data = reportFile.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)
                                    ? QJsonDocument(FleetReportJson(run.Rows())).toJson(QJsonDocument::Indented)
                                    : FleetReportCsv(run.Rows());
        QString why;
        if (!FleetSaveFile(reportFile, data, &why)) {
            CliErr() << "mirdo-cli profile: cannot write the report " << why << '\n';
            return cliFailed;
        }
    }
    // The summary goes to standard error, keeping standard output for rows or JSON.
    CliErr() << AsSub << ": " << run.Rows().size() << " module(s), " << failed << " failed, " << ms
             << " ms after the search\n";
    CliErr().flush();
    return ok ? cliOk : cliFailed;
}

int RunProfile(const QStringList &args)
{
    // args.value(0) gives an empty string when there are no arguments. The bare "profile" then
    // prints the help to standard error with status 2, while --help prints it to standard output
    // with status 0.
    const QString sub = args.value(0);
    if (sub == QLatin1String("save"))
        return RunProfileSave(args.mid(1));
    if (sub == QLatin1String("diff") || sub == QLatin1String("apply"))
        return RunProfileRun(sub, args.mid(1));
    if (sub.isEmpty() || sub == QLatin1String("--help") || sub == QLatin1String("-h")) {
        QTextStream &s = sub.isEmpty() ? CliErr() : CliOut();
        QCommandLineParser p;
        AddProfileRunOptions(p);
        // -o is added only to this help parser, so the help also lists save's option.
        p.addOption({{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("save: the profile file to write."), QStringLiteral("FILE")});
        p.addPositionalArgument(QStringLiteral("save|diff|apply"), QStringLiteral("What to do."));
        p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The profile (diff, apply)."));
        s << CliVerbHelpText(p, QStringLiteral("profile"));
        s.flush();
        return sub.isEmpty() ? cliUsage : cliOk;
    }
    return Usage(QStringLiteral("'%1' is not save, diff or apply").arg(sub));
}
}

MIRDO_CLI_VERB("profile", "save a module's settings as a profile; diff or apply it to many modules", RunProfile);
