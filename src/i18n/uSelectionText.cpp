/*
 * Builds the selection summary from two resource strings and the count; a count of 1 adds the
 * first MAC in brackets, more than 1 adds the first-to-last range, zero or less adds none.
 */
#include "i18n/uSelectionText.h"

#include "i18n/uLanguageRes.h"

QString SelectedDevsText(int AiCount, const QString &AsFirstMac, const QString &AsLastMac)
{
    QString part;
    if (AiCount == 1)
        part = QStringLiteral(" [ %1 ]").arg(AsFirstMac);
    else if (AiCount > 1)
        part = QStringLiteral(" [ %1 .. %2 ]").arg(AsFirstMac, AsLastMac);
    return QStringLiteral("%1 : %2 %3").arg(GetResStr(u"resDevsSelectedNum")).arg(AiCount).arg(part)
           + QLatin1Char(',') + GetResStr(u"resSelectedEffect");
}
