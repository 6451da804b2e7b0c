// mirdo-cli write: sets parameters of a module through the send queue.

#include "cliorders.h"
#include "climodule.h"
#include "cliverbs.h"
#include "cliwritecheck.h"
#include "i18n/uLanguageRes.h"
#include "model/uOrder.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

namespace {
// Checks every argument against the catalog before any connection is opened, so a refused value
// means nothing is sent. Then it queues each command as a save order in the order given, runs the
// queue and reports each order's outcome.
int RunWrite(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Finds the module and sets the commands, in the order given, one after another as\n"
        "the window sets them: AT+CMD=values; command words in any case. The values are\n"
        "checked against the catalog first: as many as the command has parameters, a\n"
        "radio choice one of its choices (a drop-down's value outside its list is only\n"
        "a warning), no \",\" inside a value and no line break; a command the catalog\n"
        "marks read-only (version, MAC, link states) is refused. Prints what became of\n"
        "each command: ok, failed (+ERR=..), timed out, not run.\n"
        "Exit status 0 when every command was set, 1 when one failed or timed out,\n"
        "2 when a value was refused (nothing is sent then)."));
    AddCliUdpOptions(p, cosDevice | cosCatalog, 0);
    p.addPositionalArgument(QStringLiteral("CMD=values"), QStringLiteral("e.g. UART=9600,8,1,NONE,NFC"),
                            QStringLiteral("CMD=values [...]"));
    // A non-negative rc means parsing already ended (help or error) with that exit status; a
    // negative one means carry on.
    if (const int rc = ParseCliArgs(p, QStringLiteral("write"), args); rc >= 0)
        return rc;
    TCliUdpOptions o;
    if (!ReadCliUdpOptions(p, cosDevice | cosCatalog, o))
        return cliUsage;
    if (p.positionalArguments().isEmpty()) {
        CliErr() << "mirdo-cli write: give at least one CMD=values\n";
        return cliUsage;
    }
    TOrders catalog;
    QSet<QString> readOnly;
    if (!CliLoadCatalogOrders(o.sCatalog, catalog, &readOnly))
        return cliFailed;
    QList<QPair<QString, QString>> sets;
    for (const QString &a : p.positionalArguments()) {
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        // Rejects both a missing '=' (index -1) and an empty command word such as "=9600" (index
        // 0).
        if (eq <= 0) {
            CliErr() << "mirdo-cli write: '" << a << "' is not CMD=values\n";
            return cliUsage;
        }
        const QString typed = a.left(eq);
        // The catalog's own command word, not the typed one, is what gets checked against the
        // read-only set and stored for sending.
        const TQueryOrder *cmd = CliFindCatalogCmd(catalog, typed);
        if (!cmd) {
            CliErr() << "mirdo-cli write: the catalog has no command '" << typed << "'\n";
            return cliUsage;
        }
        if (readOnly.contains(cmd->sCmdWord())) {
            CliErr() << "mirdo-cli write: " << cmd->sCmdWord() << " is read-only\n";
            return cliUsage;
        }
        bool refused = false;
        // Every issue of this argument is printed first; warnings alone let it through, and any
        // error refuses the whole write.
        for (const TrCliValueIssue &issue : CliCheckWriteValues(*cmd, a.mid(eq + 1))) {
            CliErr() << "mirdo-cli write: " << (issue.bError ? "" : "warning: ") << issue.sText << '\n';
            refused = refused || issue.bError;
        }
        if (refused)
            return cliUsage;
        // The values are everything after the first '='.
        sets.append({cmd->sCmdWord(), a.mid(eq + 1)});
    }

    TCliModule udp(o);
    TDevice *dev = udp.OpenAndFind();
    if (!dev)
        return cliFailed;

    // Cleared first, so only the orders added here are run for this device.
    dev->ClearOrders();
    QList<TOrder *> orders;
    for (const auto &s : sets)
        orders << dev->Orders.AddSave(s.first, s.second);
    CliRunOrders(udp.Trx(), *dev, orders, udp.Log());
    CliHintTimedOut(o, orders);

    bool allOk = true;
    QJsonArray results;
    for (const TOrder *order : orders) {
        // Any status other than osSuccess (failed, timed out, not run) makes the exit non-zero.
        allOk = allOk && order->OrderStatus() == osSuccess;
        if (o.bJson)
            results.append(QJsonObject{{QStringLiteral("cmd"), CliCmdWord(*order)},
                                       {QStringLiteral("status"), OrderStatusName(order->OrderStatus())}});
        else
            CliOut() << CliResultLine(*order) << '\n';
    }
    // In text mode results stays empty and the lines are already printed.
    return CliFinishResults(*dev, results, o.bJson, allOk);
}
}

MIRDO_CLI_VERB("write", "set parameters of one module", RunWrite);
