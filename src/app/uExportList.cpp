/*
 * Runs one inventory pass over every module in the transceiver's list and writes the rows to CSV.
 * Start builds a TFleetRun in inventory mode with the word list and a hook that fills default
 * query orders. The run's finished signal leads to Finished, which counts the failed rows, saves
 * the file and emits done.
 */
#include "app/uExportList.h"

#include "catalog/uFleetCatalog.h"
#include "comm/uFleetReport.h"

TExportList::TExportList(TUdpTrx &ATrx, std::shared_ptr<const TCatalogSnapshot> ASnap, QObject *AParent)
    : QObject(AParent)
    , FTrx(ATrx)
    , FSnap(std::move(ASnap))
{
}

TExportList::~TExportList() = default;

bool TExportList::Start(const QString &AsFile, const QStringList &AWords)
{
    const TDevices &devs = FTrx.Devices();
    // A run still going keeps its TFleetRun, and an empty list starts nothing.
    if (Running() || devs.Count() == 0)
        return false;
    FFile = AsFile;
    FWords = AWords.isEmpty() ? FleetCatalogCmds(*FSnap) : AWords;
    TrFleetParams params;
    params.Mode = TeFleetMode::Inventory;
    // The previous run is handed to the event loop to delete rather than destroyed here.
    if (FRun)
        FRun.release()->deleteLater();
    FRun = std::make_unique<TFleetRun>(FTrx, params);
    // The lambda holds its own copy of the snapshot pointer, so the catalog stays alive for as
    // long as the run keeps the hook.
    const auto snap = FSnap;
    FRun->PrepareOrders = [snap](TDevice &ADev) {
        // Orders a module already has are kept; only a module with none gets the catalog's default
        // query orders.
        if (ADev.Orders.Count() == 0)
            snap->DefQueryOrders(ADev.Orders);
    };
    for (int i = 0; i < devs.Count(); ++i)
        FRun->AddModule(devs.GetItem(i), FWords);
    connect(FRun.get(), &TFleetRun::finished, this, &TExportList::Finished);
    FRun->Start();
    return true;
}

void TExportList::Finished()
{
    int failed = 0;
    // A row counts as failed when Succeeded is false: for example, 3 rows with one failure give
    // done(..., 3, 1, ...).
    for (const TrFleetRow &r : FRun->Rows())
        failed += r.Succeeded() ? 0 : 1;
    QString why;
    // The file is written whatever the row failures, so ok is the save's result alone.
    const bool ok = FleetSaveFile(FFile, FleetInventoryCsv(FRun->Rows(), FWords), &why);
    emit done(ok, FFile, int(FRun->Rows().size()), failed, why);
}
