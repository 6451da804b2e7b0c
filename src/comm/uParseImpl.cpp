#include "comm/uParseImpl.h"

#include "support/uGlobals.h"
#include "support/uPublic.h"

namespace {

bool IsBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

const QStringList &LineEnds()
{
    static const QStringList ends{QStringLiteral("\r"), QStringLiteral("\n")};
    return ends;
}

} // namespace

QStringList TMultiOrderParse::SplitSearchFields(const QString &AsText)
{
    // A NUL ends the text, as it does for a C string sent by a module.
    const qsizetype nul = AsText.indexOf(QChar(u'\0'));
    const QStringView s = nul < 0 ? QStringView(AsText) : QStringView(AsText).left(nul);
    const qsizetype n = s.size();
    const QChar quote = u'"', comma = u',';

    QStringList fields;
    qsizetype i = 0;
    while (i < n && IsBlank(s[i]))
        ++i;
    while (i < n) {
        QString field;
        if (s[i] == quote) {
            ++i;
            while (i < n) {
                if (s[i] == quote) {
                    if (i + 1 < n && s[i + 1] == quote) {
                        field += quote;
                        i += 2;
                        continue;
                    }
                    ++i; // closing quote
                    break;
                }
                field += s[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && !IsBlank(s[i]) && s[i] != comma)
                ++i;
            field = s.mid(start, i - start).toString();
        }
        fields << field;
        while (i < n && IsBlank(s[i]))
            ++i;
        if (i < n && s[i] == comma) {
            if (i + 1 == n)
                fields << QString();
            ++i;
            while (i < n && IsBlank(s[i]))
                ++i;
        }
    }
    return fields;
}

TDevice *TMultiOrderParse::AddNewDev(TDevices &ADevs, const QString &AsText, const TrBinding &ABinding)
{
    const QStringList f = SplitSearchFields(AsText);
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
    if (!head || head->OrderStatus() != osWaitResult)
        return {};
    const QString sent = StrRemoveAll(head->sToSendText, LineEnds());
    const QString got = StrRemoveAll(AsText, LineEnds());
    if (got == sent)
        return {}; // the module's echo of the command, nothing more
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
    return StrStartsWith(text, QStringLiteral("+OK"), false, true) ? osSuccess : osFailure;
}
