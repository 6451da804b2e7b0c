// mirdo-cli inventory: every module the search finds (or those named), the
// chosen commands read from all of them at once, one row per module.

#include "clidevicelist.h"
#include "clifleet.h"
#include "cliverbs.h"

#include "catalog/uFleetCatalog.h"
#include "comm/uFleetReport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTextStream>

namespace {
// Options are checked and the command words resolved against the catalog before any search. Then
// the modules are found, one row per module is queued with the same words, and the run executes.
// The rows go out as CSV or JSON, with a summary on standard error.
int RunInventory(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Searches (by broadcast, or --to a block), then reads the chosen commands from\n"
        "every module found (or from the --device modules) at once: --commands, the\n"
        "commands of a --category (and its sub-categories), or every catalog command.\n"
        "One row per module: ip, mac, name, version, local (the address it answered\n"
        "on), one column per command, status and error; a module that times out keeps\n"
        "its row with the failure. CSV (default) or --json, on standard output or to\n"
        "-o FILE. Exit status 0 when every command of every module was read, 1\n"
        "otherwise."));
    AddCliUdpOptions(p, cosCatalog, 0);
    AddCliFleetOptions(p, QStringLiteral("Every module that answers the search (the default)."));
    p.addOption({QStringLiteral("commands"), QStringLiteral("Command words to read, comma-separated."), QStringLiteral("LIST")});
    p.addOption({QStringLiteral("category"), QStringLiteral("Read the commands of this catalog category."), QStringLiteral("NAME")});
    p.addOption({{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("Write the rows to FILE."), QStringLiteral("FILE")});
    if (const int rc = ParseCliArgs(p, QStringLiteral("inventory"), args); rc >= 0)
        return rc;
    TCliUdpOptions o;
    TrCliFleetOptions f;
    // The || short-circuits, so the fleet options are not read when the UDP options already
    // failed.
    if (!ReadCliUdpOptions(p, cosCatalog, o) || !ReadCliFleetOptions(p, QStringLiteral("inventory"), false, f))
        return cliUsage;
    if (p.isSet(QStringLiteral("commands")) && p.isSet(QStringLiteral("category"))) {
        CliErr() << "mirdo-cli inventory: give --commands or --category, not both\n";
        return cliUsage;
    }
    const auto snap = CliFleetCatalog(o.sCatalog);
    if (!snap)
        return cliFailed;
    QStringList words;
    if (p.isSet(QStringLiteral("commands"))) {
        // The list is split on commas with empty parts skipped, and each part is resolved to the
        // catalog's own word. Example: "UART,,WANN" gives two words. Two spellings resolving to
        // the same word give one column.
        for (const QString &typed : p.value(QStringLiteral("commands")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString w = FleetCatalogWord(*snap, typed);
            if (w.isEmpty()) {
                CliErr() << "mirdo-cli inventory: the catalog has no command '" << typed.trimmed() << "'\n";
                return cliUsage;
            }
            if (!words.contains(w))
                words << w;
        }
    } else {
        // Without --commands, the --category value selects the words; that value is an empty
        // string when --category is absent. An empty result is a usage error.
        words = FleetCatalogCmds(*snap, p.value(QStringLiteral("category")));
        if (words.isEmpty()) {
            CliErr() << "mirdo-cli inventory: the catalog has no category '" << p.value(QStringLiteral("category"))
                     << "' with commands\n";
            return cliUsage;
        }
    }

    TCliUdp udp(o);
    TrCliFound found;
    // CliOpenAndFind fills found.Devices with the modules that answered and found.Missing with the
    // keys that did not.
    if (!CliOpenAndFind(udp, f.Keys, f.bAll, f.iSearchWaitMs, QStringLiteral("inventory"), found))
        return cliFailed;
    // The timer starts after the search, so the reported ms leave the search out.
    QElapsedTimer t;
    t.start();
    TrFleetParams params;
    params.Mode = TeFleetMode::Inventory;
    params.iParallel = f.iParallel;
    TFleetRun run(udp.Trx(), params);
    CliFleetPrepare(run, snap);
    for (TDevice *d : found.Devices)
        run.AddModule(d, words);
    // Keys that did not answer get a row carrying the reason. They stay in the output and count as
    // failed.
    for (const QString &k : found.Missing)
        run.AddNotFound(k, QStringLiteral("did not answer the search within %1 ms").arg(f.iSearchWaitMs));
    CliFleetExec(run);
    const qint64 ms = t.elapsed();

    int failed = 0;
    // Failures are counted per row, not per command, and not-found rows are included.
    for (const TrFleetRow &r : run.Rows())
        failed += r.Succeeded() ? 0 : 1;
    const QByteArray out = o.bJson ? QJsonDocument(FleetInventoryJson(run.Rows(), words)).toJson(QJsonDocument::Indented)
                                   : FleetInventoryCsv(run.Rows(), words);
    if (p.isSet(QStringLiteral("o"))) {
        QString why;
        if (!FleetSaveFile(p.value(QStringLiteral("o")), out, &why)) {
            CliErr() << "mirdo-cli inventory: cannot write " << why << '\n';
            return cliFailed;
        }
    } else {
        // CliOut is flushed before the raw fwrite so that text already buffered in the stream
        // comes before the data. The bytes go out unchanged, not re-encoded by QTextStream.
        CliOut().flush();
        fwrite(out.constData(), 1, size_t(out.size()), stdout);
        fflush(stdout);
    }
    // The summary goes to standard error, so standard output holds only the CSV or JSON.
    CliErr() << "inventory: " << run.Rows().size() << " module(s), " << words.size() << " command(s) each, " << failed
             << " failed, " << ms << " ms after the search\n";
    CliErr().flush();
    return failed == 0 ? cliOk : cliFailed;
}
}

MIRDO_CLI_VERB("inventory", "read commands from every module at once, one row per module", RunInventory);
