#include "cliorders.h"

#include "cliverbs.h"

#include "catalog/uDmDatabase.h"
#include "comm/uOrderResult.h"
#include "support/uRichEditCtrl.h"
#include "model/uOrder.h"
#include "support/uPublic.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {
// Beyond the longest exchange the queue can take: a few passes of slack.
constexpr int kSlackPasses = 3;
}

bool CliLoadCatalogOrders(const QString &file, TOrders &orders)
{
    const QString path = file.isEmpty() ? TDmDatabase::ChooseDbFile(GetDataDbFile(), GetEthCareDbFile()) : file;
    try {
        TDmDatabase db(path, omReadOnly);
        db.DefQueryOrders(orders);
    } catch (const EMirdoError &e) {
        CliErr() << "mirdo-cli: cannot read the catalog " << QFileInfo(path).absoluteFilePath() << ": " << e.Message()
                 << (file.isEmpty() ? "\n  (give one with --catalog FILE)\n" : "\n");
        return false;
    }
    return true;
}

void CliQueueOrders(TDevice &dev, const QList<TOrder *> &orders)
{
    for (TOrder *o : orders) {
        if (o->OrderClass() == TOrderClass::Query)
            static_cast<TQueryOrder *>(o)->bExpand = true;
        o->SetOrderStatus(osUnExecuted);
        dev.Queue.Push(o);
    }
}

bool CliRunQueue(TDevice &dev, int orderCount, const TCliUdpOptions &o)
{
    // Each order takes at most 1 + resend sends, one interval apart, plus the
    // pass that reports it.
    // Over the serial port every send also pauses after the write.
    const qint64 pass = qint64(o.iIntervalMs) + (o.Serial.bRequested ? TUartTrx::kDefSendDelayMs : 0);
    const qint64 worst = qint64(orderCount) * (o.iResend + 2) * pass + kSlackPasses * pass;
    return TCliUdp::RunUntil([&] { return dev.Queue.IsEmpty(); }, int(qMin<qint64>(worst, INT32_MAX)));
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

QString CliResultLine(const TOrder &order)
{
    if (order.OrderClass() == TOrderClass::Query && order.OrderStatus() == osSuccess)
        return CliCmdWord(order) + QLatin1Char('=') + static_cast<const TQueryOrder &>(order).Params.sParamsQueried();
    return CliCmdWord(order) + QStringLiteral(": ") + OrderStatusName(order.OrderStatus());
}

void CliLogResult(TRichEditCtrl *log, const TOrder &order, const TDevice &dev)
{
    if (!log)
        return;
    const QString line = OrderResultLine(order, dev.DsMac);
    order.OrderStatus() == osSuccess ? log->AddOk(line) : log->AddWarn(line);
}

int CliFinishResults(const TDevice &dev, const QJsonArray &results, bool json, bool allOk)
{
    if (json)
        CliOut() << QJsonDocument(QJsonObject{{QStringLiteral("device"), CliDeviceJson(dev)},
                                              {QStringLiteral("commands"), results}})
                        .toJson(QJsonDocument::Indented);
    CliOut().flush();
    return allOk ? cliOk : cliFailed;
}
