/*
 * Builds the object names and captions of the device header rows, from one MAC or from the
 * registry's current selection.
 */
#include "app/uDevRows.h"

#include "comm/uDevice.h"
#include "i18n/uLanguageRes.h"
#include "i18n/uSelectionText.h"

QString GetDevRowName(const QString &AsMac)
{
    Q_UNUSED(AsMac);
    // Gives "cxGrid_Dev_Dev" whatever the MAC.
    return QStringLiteral("cxGrid_Dev_%1").arg(QStringLiteral("Dev"));
}

QString GetDevRowCaption(const QString &AsMac)
{
    // An empty MAC adds no brackets, so the caption is just the resource text and " : ".
    const QString bracket = AsMac.isEmpty() ? QString() : QStringLiteral("[ %1 ]").arg(AsMac);
    return GetResStr(u"resParamsQueryFromDevice") + bracket + QStringLiteral(" : ");
}

QString GetDevsRowName(const TDevices &ADevs)
{
    Q_UNUSED(ADevs);
    return QStringLiteral("cxGrid_Devs_SelectedCount");
}

QString GetDevsRowCaption(const TDevices &ADevs)
{
    // Zero selected passes two empty MACs, and one selected passes its MAC first with an empty
    // last.
    const int n = ADevs.SelectedCount();
    return SelectedDevsText(n, n > 0 ? ADevs.GetSelectedItem(0)->DsMac : QString(),
                            n > 1 ? ADevs.GetSelectedItem(n - 1)->DsMac : QString());
}
