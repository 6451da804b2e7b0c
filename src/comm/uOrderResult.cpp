/*
 * Formats the log line for a finished order: the status text is looked up by resource key from the
 * order's class and status, and the command word is taken from save or query orders.
 */
#include "comm/uOrderResult.h"

#include "i18n/uLanguageRes.h"

QString OrderResultLine(const TOrder &AOrder, const QString &AsMac)
{
    const bool isSet = AOrder.OrderClass() == TOrderClass::Save;
    const QString word = isSet ? static_cast<const TSaveOrder &>(AOrder).sCmdWord()
                         : AOrder.OrderClass() == TOrderClass::Query ? static_cast<const TQueryOrder &>(AOrder).sCmdWord()
                                                                     : QString();
    QStringView res;
    switch (AOrder.OrderStatus()) {
    case osSuccess: res = isSet ? u"resSetSuccess" : u"resQuerySuccess"; break;
    case osRequestTimedOut: res = u"resRequestTimedOut"; break;
    // Any status other than success or time-out, a pending one included, is logged as a failure;
    // the word stays empty for orders that are neither save nor query orders.
    default: res = isSet ? u"resSetFail" : u"resQueryFail"; break;
    }
    return QStringLiteral("%1-%2-[%3]").arg(GetResStr(res), AsMac, word);
}
