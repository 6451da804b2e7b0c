// mirdo-cli export: a module's current values as the set commands that would
// give them back, saved as the window's export saves them.

#include "cliorders.h"
#include "climodule.h"
#include "cliverbs.h"
#include "model/uOrder.h"
#include "support/uExportText.h"

#include <QDateTime>
#include <QDir>
#include <QSet>
#include <QTextStream>

namespace {
// The steps run in this order: read options, load the catalog, resolve the named commands, choose
// the words in catalog order, find the module, load its orders, run them, collect the values, then
// save. Every usage and catalog error is found before the network is touched.
int RunExport(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Finds the module, reads the named commands (every writable catalog command with\n"
        "parameters when none is named) and writes their set commands, AT+CMD=values with\n"
        "the module's current values, one per line in catalog order, to FILE as UTF-16 LE\n"
        "text with a byte-order mark: the bytes the window's export writes for the same\n"
        "rows. Without -o the file is yyyyMMdd_hhmmss.txt in the current directory; its\n"
        "path is printed. Exit status 0 when every command was read and the file written,\n"
        "1 otherwise (nothing is written when a command could not be read)."));
    AddCliUdpOptions(p, cosDevice | cosCatalog, 0);
    p.addOption({{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("The file to write."), QStringLiteral("FILE")});
    p.addPositionalArgument(QStringLiteral("CMD"), QStringLiteral("Command words, e.g. UART WANN"), QStringLiteral("[CMD ...]"));
    if (const int rc = ParseCliArgs(p, QStringLiteral("export"), args); rc >= 0)
        return rc;
    TCliUdpOptions o;
    if (!ReadCliUdpOptions(p, cosDevice | cosCatalog, o))
        return cliUsage;

    TOrders catalog;
    QSet<QString> readOnly;
    // readOnly receives the catalog's read-only command words. It is consulted only when no
    // command is named.
    if (!CliLoadCatalogOrders(o.sCatalog, catalog, &readOnly))
        return cliFailed;
    QSet<QString> named;
    for (const QString &typed : p.positionalArguments()) {
        // Each typed word must resolve to a catalog command with parameters. Otherwise it is a
        // usage error (status 2) before any module is searched for.
        const TQueryOrder *cmd = CliFindCatalogCmd(catalog, typed);
        if (!cmd) {
            CliErr() << "mirdo-cli export: the catalog has no command '" << typed << "'\n";
            return cliUsage;
        }
        if (cmd->Params.Count() == 0) {
            CliErr() << "mirdo-cli export: " << cmd->sCmdWord() << " has no parameters to export\n";
            return cliUsage;
        }
        named << cmd->sCmdWord();
    }
    // Catalog order, as the grid lists the rows.
    QStringList words;
    for (int i = 0; i < catalog.Count(); ++i) {
        const auto *q = static_cast<const TQueryOrder *>(catalog.GetItem(i));
        // With no names, every command that has parameters and is not read-only is taken. With
        // names, exactly the named ones are taken, read-only or not. words.contains drops repeats,
        // so UART listed twice in the catalog gives one UART.
        const bool take = named.isEmpty() ? q->Params.Count() > 0 && !readOnly.contains(q->sCmdWord())
                                          : named.contains(q->sCmdWord());
        if (take && !words.contains(q->sCmdWord()))
            words << q->sCmdWord();
    }
    if (words.isEmpty()) {
        CliErr() << "mirdo-cli export: the catalog has no command to export\n";
        return cliFailed;
    }
    // The default name takes its timestamp here, before the search, not when the file is written.
    const QString outFile = p.isSet(QStringLiteral("o")) ? p.value(QStringLiteral("o"))
                                                         : ExportDefaultName(QDateTime::currentDateTime());

    TCliModule module(o);
    TDevice *dev = module.OpenAndFind();
    if (!dev)
        return cliFailed;
    // The device's orders are cleared and reloaded from the catalog so FindQueryCmd resolves each
    // word to a fresh order that CliRunOrders will fill.
    dev->ClearOrders();
    if (!CliLoadCatalogOrders(o.sCatalog, dev->Orders))
        return cliFailed;
    QList<TOrder *> orders;
    for (const QString &w : words)
        orders << dev->Orders.FindQueryCmd(w);
    CliRunOrders(module.Trx(), *dev, orders, module.Log());
    CliHintTimedOut(o, orders);

    QList<TrExportCmd> cmds;
    bool allOk = true;
    // A failed order is reported and the loop goes on, so every failure is listed before the
    // single "nothing written".
    for (const TOrder *order : orders) {
        const auto *q = static_cast<const TQueryOrder *>(order);
        if (q->OrderStatus() != osSuccess) {
            CliErr() << "mirdo-cli export: " << CliResultLine(*q) << '\n';
            allOk = false;
            continue;
        }
        // The values as the grid's cells hold them, joined by ",".
        QStringList values;
        for (int i = 0; i < q->Params.Count(); ++i)
            values << q->Params.GetItem(i)->sParamQueried;
        // Example: UART with queried parameters 115200, 8 and 1 becomes {UART, "115200,8,1"} for
        // ExportText.
        cmds << TrExportCmd{q->sCmdWord(), values.join(QLatin1Char(','))};
    }
    if (!allOk) {
        CliErr() << "mirdo-cli export: nothing written\n";
        return cliFailed;
    }
    QString error;
    if (!ExportFileSave(outFile, ExportText(cmds), &error)) {
        CliErr() << "mirdo-cli export: cannot write " << error << '\n';
        return cliFailed;
    }
    // The absolute path is printed, so a relative -o or the default name shows where the file
    // went.
    CliOut() << QDir::toNativeSeparators(QFileInfo(outFile).absoluteFilePath()) << '\n';
    CliOut().flush();
    return cliOk;
}
}

MIRDO_CLI_VERB("export", "save a module's set commands to a file", RunExport);
