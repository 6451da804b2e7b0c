// mirdo-cli read: reads a module's parameters through the send queue.

#include "cliorders.h"
#include "climodule.h"
#include "cliverbs.h"
#include "i18n/uLanguageRes.h"
#include "model/uOrder.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

namespace {
// Names are checked against a catalog copy before the module is searched for, so a mistyped
// command fails with a usage error before anything goes out on the network.
int RunRead(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Finds the module and reads the named commands, in the order given (all catalog\n"
        "commands, in catalog order, when none is named), one after another as the window\n"
        "reads them; command words in any case. Prints CMD=values for each command read,\n"
        "or CMD: and what became of it (failed (+ERR=..), timed out, not run).\n"
        "Exit status 0 when every command was read, 1 when one failed or timed out."));
    AddCliUdpOptions(p, cosDevice | cosCatalog, 0);
    p.addPositionalArgument(QStringLiteral("CMD"), QStringLiteral("Command words, e.g. UART WANN"), QStringLiteral("[CMD ...]"));
    // When ParseCliArgs returns a value of zero or more, that value is the exit status and the
    // verb stops there; a negative value means go on.
    if (const int rc = ParseCliArgs(p, QStringLiteral("read"), args); rc >= 0)
        return rc;
    TCliUdpOptions o;
    if (!ReadCliUdpOptions(p, cosDevice | cosCatalog, o))
        return cliUsage;

    // Names are checked against the catalog before anything is sent.
    TOrders catalog;
    if (!CliLoadCatalogOrders(o.sCatalog, catalog))
        return cliFailed;
    QStringList words;
    for (const QString &typed : p.positionalArguments()) {
        // Command words in any case; the module gets the catalog's spelling.
        const TQueryOrder *cmd = CliFindCatalogCmd(catalog, typed);
        if (!cmd) {
            CliErr() << "mirdo-cli read: the catalog has no command '" << typed << "'\n";
            return cliUsage;
        }
        // Duplicates are dropped after the catalog spelling is applied: "uart UART WANN" reads
        // UART once, then WANN.
        if (!words.contains(cmd->sCmdWord()))
            words << cmd->sCmdWord();
    }
    // Only when no CMD was typed are all catalog commands read, in catalog order.
    if (words.isEmpty()) {
        for (int i = 0; i < catalog.Count(); ++i)
            words << static_cast<TQueryOrder *>(catalog.GetItem(i))->sCmdWord();
    }
    // An empty catalog with no typed names leaves nothing to read, which counts as a failure and
    // not a usage error.
    if (words.isEmpty()) {
        CliErr() << "mirdo-cli read: the catalog has no commands\n";
        return cliFailed;
    }

    TCliModule udp(o);
    TDevice *dev = udp.OpenAndFind();
    if (!dev)
        return cliFailed;

    // The device's own order list is cleared and filled from the same catalog, and each word is
    // then looked up in that list, so the orders run are the device's and their results stay on
    // it.
    dev->ClearOrders();
    if (!CliLoadCatalogOrders(o.sCatalog, dev->Orders))
        return cliFailed;
    QList<TOrder *> orders;
    for (const QString &w : words)
        orders << dev->Orders.FindQueryCmd(w);
    CliRunOrders(udp.Trx(), *dev, orders, udp.Log());
    CliHintTimedOut(o, orders);

    bool allOk = true;
    QJsonArray results;
    for (const TOrder *order : orders) {
        const auto *q = static_cast<const TQueryOrder *>(order);
        // One order whose status is not osSuccess is enough to make allOk false for the rest of
        // the loop.
        allOk = allOk && q->OrderStatus() == osSuccess;
        if (!o.bJson) {
            CliOut() << CliResultLine(*q) << '\n';
            continue;
        }
        // "params" maps each parameter name to its queried value, while "values" carries the whole
        // command's queried text from sParamsQueried.
        QJsonObject params;
        for (int i = 0; i < q->Params.Count(); ++i)
            params.insert(q->Params.GetItem(i)->sParamName, q->Params.GetItem(i)->sParamQueried);
        results.append(QJsonObject{{QStringLiteral("cmd"), q->sCmdWord()},
                                   {QStringLiteral("status"), OrderStatusName(q->OrderStatus())},
                                   {QStringLiteral("values"), q->Params.sParamsQueried()},
                                   {QStringLiteral("params"), params}});
    }
    // CliFinishResults gets the JSON array, the output mode and allOk, and its return value is the
    // exit status.
    return CliFinishResults(*dev, results, o.bJson, allOk);
}
}

MIRDO_CLI_VERB("read", "read parameters of one module", RunRead);
