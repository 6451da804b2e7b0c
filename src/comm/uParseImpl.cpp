#include "comm/uParseImpl.h"

#include "model/uFieldSplit.h"
#include "support/uGlobals.h"
#include "support/uPublic.h"

namespace {

const QStringList &LineEnds()
{
    static const QStringList ends{QStringLiteral("\r"), QStringLiteral("\n")};
    return ends;
}

} // namespace

QStringList TMultiOrderParse::SplitSearchFields(const QString &AsText)
{
    return FieldSplit(AsText, kCommaItemRules);
}

TDevice *TMultiOrderParse::AddNewDev(TDevices &ADevs, const QString &AsText, const TrBinding &ABinding)
{
    const QStringList f = SplitSearchFields(AsText);
    // Any other field count, three or five for example, adds no entry and yields nullptr.
    if (f.size() != 4)
        return nullptr;
    return ADevs.AddEx(f[0], f[1], f[2], f[3], ABinding);
}

QList<TOrder *> TMultiOrderParse::GetArrOrder(TDevice &ADev, const QString &AsText)
{
    return gbWaitModuleRespond ? GetArrOrderByQueueHead(ADev, AsText) : GetArrOrderByEcho(ADev, AsText);
}

QList<TOrder *> TMultiOrderParse::GetArrOrderByQueueHead(TDevice &ADev, const QString &AsText)
{
    TOrder *head = ADev.Queue.Peek();
    // An empty queue, or a head still waiting to be sent, claims nothing, so the reply is dropped.
    if (!head || head->OrderStatus() != osWaitResult)
        return {};
    const QString sent = StrRemoveAll(head->sToSendText, LineEnds());
    const QString got = StrRemoveAll(AsText, LineEnds());
    if (got == sent)
        return {}; // the module's echo of the command, nothing more
    // The sent command is removed from the received text, so an echo and its answer arriving in
    // one piece leave only the answer in sNewRcv.
    head->sNewRcv = StrRemove(got, sent);
    return {head};
}

QList<TOrder *> TMultiOrderParse::GetArrOrderByEcho(TDevice &ADev, const QString &AsText)
{
    QList<TOrder *> result;
    const QStringList lines = AsText.split(QStringLiteral("\r\n"));
    for (const QString &line : lines) {
        if (line.isEmpty() || line == u"\r" || line == u"\n")
            continue;
        // sPriorRcv lives on the device across calls, so an echo that ends one piece still claims
        // the first line of the next piece. Only the first order whose text matches is taken.
        const QString prior = StrRemoveAll(ADev.Orders.sPriorRcv, LineEnds());
        for (int i = 0; i < ADev.Orders.Count(); ++i) {
            TOrder *o = ADev.Orders.GetItem(i);
            if (StrRemoveAll(o->sToSendText, LineEnds()) == prior) {
                o->sNewRcv = line;
                result << o;
                break;
            }
        }
        ADev.Orders.sPriorRcv = line;
    }
    return result;
}

TOrderStatus TMultiOrderParse::GetQueryOrder(TQueryOrder &AOrder, TOdrParams &AParams, const QString &AsText)
{
    QString rest = AsText;
    TOrderStatus status = osFailure;
    if (StrStartsWith(rest, QStringLiteral("+OK="), true, true)) {
        // Slot 0 gets the reply with every CR and LF removed; other slots are left untouched.
        AParams.SetByIndex(0, StrRemoveAll(rest, LineEnds()));
        status = osSuccess;
    }
    Q_UNUSED(AOrder);
    return status;
}

TOrderStatus TMultiOrderParse::GetSaveOrder(TOrder &AOrder, const QString &AsText)
{
    QString text = AsText;
    Q_UNUSED(AOrder);
    // Any text without the "+OK" prefix, an "ERR" reply for example, counts as a failure.
    return StrStartsWith(text, QStringLiteral("+OK"), false, true) ? osSuccess : osFailure;
}
