/*
 * Helpers that device verbs use to load command orders from the catalog and to run a list of
 * orders on one module until its queue ends. Other helpers turn each order's outcome into a result
 * line, a log entry, a serial hint, or the final JSON and exit code. CliRunOrders drives the
 * transceiver's order runner from a local event loop. The text helpers read the order's class,
 * status, reply and queried parameters.
 */
#include "cliorders.h"

#include "cliverbs.h"

#include "catalog/uCatalogFile.h"
#include "catalog/uCatalogSnapshot.h"
#include "catalog/uDmDatabase.h"
#include "comm/uOrderResult.h"
#include "support/uRichEditCtrl.h"
#include "model/uOrder.h"
#include "support/uPublic.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

bool CliLoadCatalogOrders(const QString &file, TOrders &orders, QSet<QString> *readOnlyWords)
{
    // An empty file means the program's catalog, and the --catalog suggestion is printed only in
    // that case.
    const QString path = file.isEmpty() ? ReaderCatalogFile() : file;
    try {
        TDmDatabase db(path, omReadOnly);
        const std::shared_ptr<const TCatalogSnapshot> snap = db.Snapshot();
        snap->DefQueryOrders(orders);
        // Read-only command words are collected only when the caller passes a set.
        if (readOnlyWords)
            for (const TrCatalogCmd &c : snap->Cmds())
                if (c.bReadOnly)
                    readOnlyWords->insert(c.sWord);
    } catch (const EMirdoError &e) {
        CliErr() << "mirdo-cli: cannot read the catalog " << QFileInfo(path).absoluteFilePath() << ": " << e.Message()
                 << (file.isEmpty() ? "\n  (give one with --catalog FILE)\n" : "\n");
        return false;
    }
    return true;
}

void CliRunOrders(ISend &trx, TDevice &dev, const QList<TOrder *> &orders, TRichEditCtrl *log)
{
    TOrderRunner &runner = trx.GetRunner();
    QEventLoop loop;
    // Each finished order of this device is logged as it ends; events for other devices sharing
    // the runner are ignored.
    QObject::connect(&runner, &TOrderRunner::orderFinished, &loop, [&](TDevice *d, TOrder *o, TOrderStatus) {
        if (d == &dev)
            CliLogResult(log, *o, dev);
    });
    // The loop ends only on deviceDone for this device, after its whole queue.
    QObject::connect(&runner, &TOrderRunner::deviceDone, &loop, [&](TDevice *d) {
        if (d == &dev)
            loop.quit();
    });
    for (TOrder *o : orders)
        if (o->OrderClass() == TOrderClass::Query)
            static_cast<TQueryOrder *>(o)->bExpand = true;
    runner.Enqueue(&dev, orders);
    // The runner ends every queue by itself: each order is answered, or
    // resent and timed out, and a failure drops the rest.
    if (runner.IsBusy(&dev))
        loop.exec();
}

QString CliCmdWord(const TOrder &order)
{
    switch (order.OrderClass()) {
    case TOrderClass::Query: return static_cast<const TQueryOrder &>(order).sCmdWord();
    case TOrderClass::Save: return static_cast<const TSaveOrder &>(order).sCmdWord();
    case TOrderClass::Manager: return static_cast<const TManagerOrder &>(order).sCmdWord();
    default: return QString();
    }
}

TQueryOrder *CliFindCatalogCmd(const TOrders &catalog, const QString &word)
{
    // The runner's own lookup is tried first; otherwise the first query order whose word matches
    // ignoring case is taken, so "at+wann" finds "AT+WANN".
    if (TQueryOrder *exact = catalog.FindQueryCmd(word))
        return exact;
    for (int i = 0; i < catalog.Count(); ++i) {
        TOrder *o = catalog.GetItem(i);
        if (o->OrderClass() != TOrderClass::Query)
            continue;
        auto *q = static_cast<TQueryOrder *>(o);
        if (q->sCmdWord().compare(word, Qt::CaseInsensitive) == 0)
            return q;
    }
    return nullptr;
}

QString CliStatusText(const TOrder &order)
{
    switch (order.OrderStatus()) {
    case osSuccess: return QStringLiteral("ok");
    case osFailure: {
        QString reply = order.sNewRcv;
        reply.remove(QLatin1Char('\r'));
        // Line breaks become spaces, so a multi-line reply stays on the single result line.
        reply.replace(QLatin1Char('\n'), QLatin1Char(' '));
        reply = reply.trimmed();
        // A reply is quoted, not dumped: a host that answers with a whole
        // datagram of junk must not bury the result line.
        constexpr int kMaxQuoted = 120;
        // For example, a 300-character reply becomes its first 120 characters plus "... (300
        // characters)".
        if (reply.size() > kMaxQuoted)
            reply = reply.left(kMaxQuoted) + QStringLiteral("... (%1 characters)").arg(reply.size());
        return reply.isEmpty() ? QStringLiteral("failed") : QStringLiteral("failed (%1)").arg(reply);
    }
    case osRequestTimedOut: return QStringLiteral("timed out");
    case osUnExecuted: return QStringLiteral("not run");
    case osWaitResult: return QStringLiteral("no answer yet");
    }
    // Any status not handled above falls back to its plain status name.
    return OrderStatusName(order.OrderStatus());
}

QString CliResultLine(const TOrder &order)
{
    // A successful query prints as WORD=values; every other case prints "WORD: status", for
    // example "WORD: timed out".
    if (order.OrderClass() == TOrderClass::Query && order.OrderStatus() == osSuccess)
        return CliCmdWord(order) + QLatin1Char('=') + static_cast<const TQueryOrder &>(order).Params.sParamsQueried();
    return CliCmdWord(order) + QStringLiteral(": ") + CliStatusText(order);
}

void CliHintTimedOut(const TCliUdpOptions &o, const QList<TOrder *> &orders)
{
    // The hint is given only for serial links, and only once even when several orders timed out.
    if (!o.Serial.bRequested)
        return;
    for (const TOrder *order : orders)
        if (order->OrderStatus() == osRequestTimedOut) {
            CliErr() << "mirdo-cli: no answer on " << o.Serial.Param.sComName
                     << ": is the module in command mode? run: mirdo-cli enter-cmd --serial " << o.Serial.Param.sComName
                     << '\n';
            return;
        }
}

void CliLogResult(TRichEditCtrl *log, const TOrder &order, const TDevice &dev)
{
    if (!log)
        return;
    const QString line = OrderResultLine(order, dev.DsMac);
    // Successful orders are logged as OK and every other status as a warning.
    order.OrderStatus() == osSuccess ? log->AddOk(line) : log->AddWarn(line);
}

int CliFinishResults(const TDevice &dev, const QJsonArray &results, bool json, bool allOk)
{
    // The JSON is written only when json is set; output is flushed either way, and the exit code
    // depends only on allOk.
    if (json)
        CliOut() << QJsonDocument(QJsonObject{{QStringLiteral("device"), CliDeviceJson(dev)},
                                              {QStringLiteral("commands"), results}})
                        .toJson(QJsonDocument::Indented);
    CliOut().flush();
    return allOk ? cliOk : cliFailed;
}
