// The grid's captions in the language of the moment, without a rebuild.

#include "app/uParamGrid.h"

#include "app/uDevRows.h"
#include "catalog/uCatalogSnapshot.h"
#include "catalog/uDmDatabase.h"
#include "comm/uDevice.h"
#include "i18n/uLanguageRes.h"
#include "model/uParam.h"

QString TParamGrid::DevRowCaption(const TDevice *ADev)
{
    // The module named the way the list names it: address, name, MAC.
    QStringList who;
    for (const QString &part : {ADev->DsIp, ADev->DsName})
        if (!part.isEmpty())
            who << part;
    if (!ADev->DsMac.isEmpty())
        who << QStringLiteral("[ %1 ]").arg(ADev->DsMac);
    return GetResStr(u"resParamsQueryFromDevice") + QStringLiteral(" : ") + who.join(QStringLiteral("  "));
}

void TParamGrid::GridCaptionsUpdate(TDevice *ADev)
{
    // There is nothing to relabel when there is no device or the grid is empty.
    if (!ADev || Rows().empty())
        return;
    if (TGridRow *devRow = GridRowByName(GetDevRowName(ADev->DsMac)))
        devRow->sCaption = DevRowCaption(ADev);
    std::shared_ptr<const TCatalogSnapshot> snap;
    if (FDb) {
        try {
            snap = FDb->Snapshot();
        } catch (const EMirdoError &) {
            // The catalog went away since the build: the categories keep theirs.
        }
    }
    if (snap)
        for (const TrCatalogCatg &c : snap->Catgs()) {
            TGridRow *row = GridRowByName(GetCatgRowName(c.sName));
            if (row && row->Kind == grkCategory)
                row->sCaption = GridCaption(FLang, GetCatgRowName(c.sName), c.sCaptionEn, c.sCaption);
        }
    // Parameter captions come from the bound orders, so they update even without a snapshot.
    for (TGridRow *row : Rows()) {
        if (row->Kind != grkCommand)
            continue;
        for (int i = 0; i < row->CellCount(); ++i) {
            TGridCell *cell = row->Cell(i);
            if (const TOdrParam *p = cell->Param)
                cell->sCaption = GridCaption(FLang, row->sName + QLatin1Char('-') + p->sParamName, p->sParamCaptionEn,
                                             p->sParamCaption);
        }
    }
    // The header caption is refreshed too, then every row is signalled so the view repaints the
    // new texts.
    GridDevsRowUpdate();
    for (TGridRow *row : Rows())
        FModel->RowChanged(row);
}
