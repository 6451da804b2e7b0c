/*
 * Turns parameter reads and writes into orders on the transceiver's runner, and the runner's
 * results into grid styles, cell values, device list images and log lines. A read rebuilds the
 * grid for one device, then enqueues a query for each visible command row. Finished orders come
 * back through orderFinished to DoRcvQuery or DoRcvSave. Each write stays in FPending until its
 * save result or the device's deviceDone ends it. WriteEnded then either stores the values in the
 * device's query order and cells or puts the module's last known values back.
 */
#include "app/uWorkflows.h"

#include "app/uDevList.h"
#include "app/uParamGrid.h"
#include "catalog/uDmDatabase.h"
#include "comm/uSendIntf.h"
#include "i18n/uLanguageRes.h"
#include "support/uRichEditCtrl.h"

#include <QAction>

#include <algorithm>

namespace {

QString ResultLine(QStringView AsRes, const TDevice *ADev, const QString &AsCmdWord)
{
    return QStringLiteral("%1-%2-[%3]").arg(GetResStr(AsRes), ADev->DsMac, AsCmdWord);
}

// The grid's row is bound to this device's orders (the grid shows it).
bool RowIsOf(const TGridRow *ARow, TDevice *ADev)
{
    // Pointer identity of the first parameter decides: a row built from another device's orders
    // never matches, even with the same command word.
    if (!ARow || !ADev || ARow->CellCount() == 0)
        return false;
    const TQueryOrder *q = ADev->Orders.FindQueryCmd(ARow->sCmdWord);
    return q && q->Params.Count() > 0 && q->Params.GetItem(0) == ARow->Cell(0)->Param;
}

QString BadValueReason()
{
    return QStringLiteral("a value may not hold \",\" or control characters");
}

// Runs the rest of the scope with the widget disabled; enables it again on
// every way out.
struct TDisabledWhile {
    QWidget *w;
    explicit TDisabledWhile(QWidget *AWidget) : w(AWidget) { w->setEnabled(false); }
    ~TDisabledWhile() { w->setEnabled(true); }
};

} // namespace

// A fixed English text, not a resource string, so it does not follow the interface language.
const QString &TParamWorkflows::sPleaseWait()
{
    static const QString s = QStringLiteral("Please wait a moment !");
    return s;
}

TParamWorkflows::TParamWorkflows(TParamGrid *AGrid, TRichEditCtrl *AMainLog) : FGrid(AGrid), FMainLog(AMainLog)
{
    // The grid calls back through these lambdas, which capture this; this object has to outlive
    // the grid's use of them.
    FGrid->OnCatgRowExpanderClicked = [this](TGridRow *row) { CatgRowParamsQuery(row); };
    FGrid->OnParamEdited = [this](TGridRow *row, TGridCell *cell) { SetEditedParam(row, cell); };
}

void TParamWorkflows::SetSend(ISend *ASend)
{
    FSend = ASend;
    FGrid->SetSend(ASend);
}

void TParamWorkflows::SetCatalog(TDmDatabase *ADb)
{
    FDb = ADb;
    FGrid->SetCatalog(ADb);
}

void TParamWorkflows::RegisterResultHandlers(ISend &ASend)
{
    // The grid is the context: the connection ends with it.
    QObject::connect(&ASend.GetRunner(), &TOrderRunner::orderFinished, FGrid,
                     [this](TDevice *d, TOrder *o, TOrderStatus) {
                         // Only query and save orders are handled; the static_cast relies on
                         // OrderClass naming the order's real type.
                         if (o->OrderClass() == TOrderClass::Query)
                             DoRcvQuery(d, static_cast<TQueryOrder *>(o));
                         else if (o->OrderClass() == TOrderClass::Save)
                             DoRcvSave(d, static_cast<TSaveOrder *>(o));
                     });
    QObject::connect(&ASend.GetRunner(), &TOrderRunner::deviceDone, FGrid, [this](TDevice *d) { DeviceDone(d); });
}

void TParamWorkflows::DevParamsQuery(TDevice *ADev)
{
    // Declared first so the grid is disabled for the whole call, including every early return.
    TDisabledWhile disabled(FGrid);
    if (!ADev)
        return;
    // A device with orders still in the runner is not read again, since ClearOrders below would
    // replace the orders still running; only a hint is logged.
    if (FSend && FSend->GetRunner().IsBusy(ADev)) {
        if (FMainLog)
            FMainLog->AddHint(sPleaseWait());
        return;
    }
    try {
        // The cells refer to the parameters about to be replaced: no row may
        // outlive them, also when the catalog fails below.
        FGrid->ClearRows();
        ADev->ClearOrders();
        // Without a catalog the device keeps no query orders, so the rows are built and nothing is
        // enqueued.
        if (FDb)
            FDb->DefQueryOrders(ADev->Orders);
        FGrid->GridRowsBuild(ADev);
    } catch (const EMirdoError &e) {
        // A bad catalog stops the read; nothing is queued.
        if (FMainLog)
            FMainLog->AddWarn(e.Message());
        if (OnBuildError)
            OnBuildError(e.Message());
        return;
    }
    if (OnGridRebuilt)
        OnGridRebuilt(ADev);
    if (FSend)
        FSend->SetCurrentDev(ADev);
    if (OnSetAllHintChanged)
        OnSetAllHintChanged(SetAllHint(ADev));
    // Writes of modules no longer listed can never be answered.
    if (FSend)
        FPending.removeIf([this](const TrPendingWrite &w) { return FSend->GetDevices().IndexOf(w.Dev) < 0; });
    FGrid->FollowRead();
    // The echo switch-on ("AT+E=ON" before a read) belongs to echo attribution
    // (gbWaitModuleRespond false); the program always attributes by queue head,
    // so nothing is sent before the reads.
    if (!FSend)
        return;
    for (TGridRow *row : FGrid->Rows()) {
        if (row->Kind != grkCommand)
            continue;
        TQueryOrder *order = ADev->Orders.FindQueryCmd(TParamGrid::GetsCmdWordByGridRow(row));
        if (!order)
            continue;
        // bExpand records whether this read covers the row; CatgRowParamsQuery sets it when the
        // category is opened later.
        order->bExpand = TParamGrid::GetCmdRowVisiable(row);
        if (!order->bExpand)
            continue; // inside a collapsed category: read when it is opened
        FGrid->SetRowContentStyle(row, cxStyleWaitQueryResult);
        FSend->GetRunner().Enqueue(ADev, order);
    }
}

void TParamWorkflows::CatgRowParamsQuery(TGridRow *ACatgRow)
{
    // Works on the transceiver's current device and enqueues only visible command rows below the
    // category.
    if (!FSend || !ACatgRow)
        return;
    TDevice *dev = FSend->GetCurrentDev();
    if (!dev)
        return;
    FGrid->FollowRead();
    for (TGridRow *row : FGrid->Rows()) {
        if (row->Kind != grkCommand || !row->IsBelow(ACatgRow) || !TParamGrid::GetCmdRowVisiable(row))
            continue;
        TQueryOrder *order = dev->Orders.FindQueryCmd(TParamGrid::GetsCmdWordByGridRow(row));
        if (!order)
            continue;
        FGrid->SetRowContentStyle(row, cxStyleWaitQueryResult);
        order->bExpand = true;
        FSend->GetRunner().Enqueue(dev, order);
    }
}

void TParamWorkflows::DoRcvQuery(TDevice *ADev, TQueryOrder *AOrder)
{
    if (!ADev || !AOrder)
        return;
    const QString &word = AOrder->sCmdWord();
    // The grid changes only for the device it shows: a late answer of a device
    // read earlier must not land in another device's rows (an edit would then
    // write those values to the selected devices). Its result line still goes
    // to the log, naming its device.
    const bool shown = FSend && ADev == FSend->GetCurrentDev();
    // For a device not shown, row stays null: the log line below is still written, but no cell
    // changes.
    TGridRow *row = shown ? FGrid->GridRowByName(GetCmdRowName(word)) : nullptr;
    if (shown && !row)
        return; // an order the grid has no row for: not one of this read's
    if (FMainLog) {
        switch (AOrder->OrderStatus()) {
        case osFailure: FMainLog->AddWarn(ResultLine(u"resQueryFail", ADev, word)); break;
        case osSuccess: FMainLog->AddOk(ResultLine(u"resQuerySuccess", ADev, word)); break;
        case osRequestTimedOut: FMainLog->AddWarn(ResultLine(u"resRequestTimedOut", ADev, word)); break;
        // Unfinished statuses write no log line.
        case osUnExecuted:
        case osWaitResult: break;
        }
    }
    if (!row)
        return;
    FGrid->FocusRow(row);
    switch (AOrder->OrderStatus()) {
    case osUnExecuted: FGrid->SetRowContentStyle(row, cxStyleUnExecuted); break;
    case osFailure:
    case osRequestTimedOut: FGrid->SetRowContentStyle(row, cxStyleQueryResultFailure); break;
    case osSuccess: FGrid->SetRowContentStyle(row, cxStyleQueryResultSuccess); break;
    case osWaitResult: FGrid->SetRowContentStyle(row, cxStyleWaitQueryResult); break;
    }
    // The module's word on these values: marks of earlier writes end here.
    for (int i = 0; i < row->CellCount(); ++i) {
        // Cells beyond the answered parameters are emptied: a row of 3 cells with 2 answered
        // parameters gets "" in the third.
        const QString value = i < AOrder->Params.Count() ? AOrder->Params.GetItem(i)->sParamQueried : QString();
        TGridCell *cell = row->Cell(i);
        // ModuleValue is what RevertRow puts back after a failed or refused write.
        cell->ModuleValue = value;
        FGrid->SetCellValue(cell, value);
        FGrid->SetCellMark(cell, cmNone);
    }
}

void TParamWorkflows::DoRcvSave(TDevice *ADev, TSaveOrder *AOrder)
{
    if (!ADev || !AOrder)
        return;
    const QString &word = AOrder->sCmdWord();
    const TOrderStatus status = AOrder->OrderStatus();
    // Only final statuses end a pending write; the first entry matching both order and device is
    // removed and resolved.
    if (status == osSuccess || status == osFailure || status == osRequestTimedOut) {
        for (qsizetype i = 0; i < FPending.size(); ++i) {
            if (FPending.at(i).Order != AOrder || FPending.at(i).Dev != ADev)
                continue;
            const TrPendingWrite w = FPending.takeAt(i);
            QString reason = GetResStr(status == osRequestTimedOut ? u"resRequestTimedOut" : u"resSetFail");
            // A failure with a non-blank reply adds it: reply " ERR " gives "<fail text> (ERR)".
            if (status == osFailure && !AOrder->sNewRcv.trimmed().isEmpty())
                reason += QStringLiteral(" (%1)").arg(AOrder->sNewRcv.trimmed());
            WriteEnded(w, status == osSuccess, reason);
            break;
        }
    }
    // Success and unexecuted return the list image to the device's tick state; failure and
    // time-out show it as failed.
    const int selectedImage = ADev->DbChecked ? TDevList::kImgSelected : TDevList::kImgNotSelected;
    switch (AOrder->OrderStatus()) {
    case osUnExecuted:
        if (FDevList)
            FDevList->SetDevImage(ADev, selectedImage);
        break;
    case osFailure:
        if (FDevList)
            FDevList->SetDevImage(ADev, TDevList::kImgSetFailed);
        if (FMainLog)
            FMainLog->AddWarn(ResultLine(u"resSetFail", ADev, word));
        break;
    case osSuccess:
        if (FDevList)
            FDevList->SetDevImage(ADev, selectedImage);
        if (FMainLog)
            FMainLog->AddOk(ResultLine(u"resSetSuccess", ADev, word));
        break;
    case osWaitResult:
        break;
    case osRequestTimedOut:
        if (FDevList)
            FDevList->SetDevImage(ADev, TDevList::kImgSetFailed);
        if (FMainLog)
            FMainLog->AddWarn(ResultLine(u"resRequestTimedOut", ADev, word));
        break;
    }
}

TGridCell *TParamWorkflows::BadRowValue(const TGridRow *ARow) const
{
    for (int i = 0; i < ARow->CellCount(); ++i) {
        TGridCell *cell = ARow->Cell(i);
        const QString v = cell->ValueText();
        // Any character below 32 or equal to 127 also counts. Only the first bad cell is logged
        // and returned; later cells are not checked.
        bool bad = v.contains(QLatin1Char(','));
        for (QChar c : v)
            bad = bad || c.unicode() < 32 || c.unicode() == 127;
        if (bad) {
            if (FMainLog)
                FMainLog->AddWarn(QStringLiteral("%1[%2]: %3; nothing was sent for this command")
                                      .arg(cell->sCaption, TParamGrid::GetsCmdWordByGridRow(ARow), BadValueReason()));
            return cell;
        }
    }
    return nullptr;
}

void TParamWorkflows::QueueSave(TDevice *ADev, const QString &AsCmdWord, const QString &AsParams, int AiEditedCell)
{
    TSaveOrder *order = ADev->Orders.AddSave(AsCmdWord, AsParams);
    // The values are split on commas, which BadRowValue keeps out of single values, so Values
    // lines up with the row's cells.
    FPending.append(TrPendingWrite{ADev, order, AsCmdWord, AsParams.split(QLatin1Char(',')), AiEditedCell});
    FSend->GetRunner().Enqueue(ADev, order);
    // Applies the order's status at once: an unexecuted or waiting order only resets the list
    // image, while an order already finished is resolved here.
    DoRcvSave(ADev, order);
}

void TParamWorkflows::RevertRow(TGridRow *ARow, int AiCell, const QString &AsReason)
{
    // Every cell gets its module value back, but only AiCell, or every cell with -1, is marked.
    for (int i = 0; i < ARow->CellCount(); ++i) {
        TGridCell *cell = ARow->Cell(i);
        FGrid->SetCellValue(cell, cell->ModuleValue);
        if (AiCell < 0 || AiCell == i)
            FGrid->SetCellMark(cell, cmNotWritten, AsReason);
    }
}

void TParamWorkflows::WriteEnded(const TrPendingWrite &AWrite, bool AbWritten, const QString &AsReason)
{
    // The module holds what it took: its query order says so from now on.
    if (AbWritten)
        if (TQueryOrder *q = AWrite.Dev->Orders.FindQueryCmd(AWrite.sWord))
            for (int i = 0; i < q->Params.Count() && i < AWrite.Values.size(); ++i)
                q->Params.GetItem(i)->sParamQueried = AWrite.Values.at(i);
    // The cells follow the module they show; other modules' results are
    // their list marks and log lines.
    TGridRow *row = FGrid->GridRowByName(GetCmdRowName(AWrite.sWord));
    // Nothing changes in the cells when the grid shows another device or has no row for the
    // command.
    if (!RowIsOf(row, AWrite.Dev))
        return;
    if (!AbWritten) {
        // The query order was left untouched above, so the cells return to the module's previous
        // values.
        RevertRow(row, AWrite.iEditedCell, AsReason);
        return;
    }
    for (int i = 0; i < row->CellCount() && i < AWrite.Values.size(); ++i) {
        TGridCell *cell = row->Cell(i);
        cell->ModuleValue = AWrite.Values.at(i);
        // The mark stays while another write for the same device and command covers this cell; a
        // set-all entry (-1) covers every cell. After two quick edits of cell 1, the first success
        // keeps the mark because the second is still listed.
        const bool stillPending = std::any_of(FPending.begin(), FPending.end(), [&](const TrPendingWrite &w) {
            return w.Dev == AWrite.Dev && w.sWord == AWrite.sWord && (w.iEditedCell == i || w.iEditedCell < 0);
        });
        if (cell->Mark == cmPending && !stillPending)
            FGrid->SetCellMark(cell, cmNone);
    }
}

void TParamWorkflows::DeviceDone(TDevice *ADev)
{
    QList<TrPendingWrite> dropped;
    // Collected first and resolved after removal, so WriteEnded's pending check no longer counts
    // the dropped writes.
    FPending.removeIf([&](const TrPendingWrite &w) {
        if (w.Dev != ADev)
            return false;
        dropped << w;
        return true;
    });
    for (const TrPendingWrite &w : dropped)
        WriteEnded(w, false, QStringLiteral("not sent: an earlier command to this module failed, so the rest was dropped"));
}

void TParamWorkflows::SetEditedParam(TGridRow *ARow, TGridCell *ACell)
{
    if (!FSend || !ARow || !ACell || !ACell->Param)
        return;
    const int edited = ACell->iIndex;
    // A read-only row is never sent; the edited cell is reverted with the grid's note.
    if (ARow->bReadOnly) {
        RevertRow(ARow, edited, GridReadOnlyNote());
        return;
    }
    TDevices &devs = FSend->GetDevices();
    if (devs.SelectedCount() == 0) {
        if (FMainLog)
            FMainLog->AddWarn(GetResStr(u"resNoSelectedHint"));
        // Without ticked devices nothing is sent, and the edit is undone with the same hint as the
        // log.
        RevertRow(ARow, edited, GetResStr(u"resNoSelectedHint"));
        return;
    }
    if (TGridCell *bad = BadRowValue(ARow)) {
        RevertRow(ARow, bad->iIndex, BadValueReason());
        return;
    }
    // The save carries every value of the row, not only the edited one, as a comma-joined
    // parameter string.
    const QString params = TParamGrid::GetsParamsByGridRow(ARow);
    const QString word = ACell->Param->sParamOwnCmd;
    if (FMainLog)
        FMainLog->AddHint(QStringLiteral("%1[%2]:%3 -> %4")
                              .arg(ACell->sCaption, word, ACell->Param->sParamQueried, ACell->Param->sParamChanged));
    // True only when one of the ticked devices is the one the row was built for; that decides
    // between a pending mark and a revert.
    bool shownWritten = false;
    for (int i = 0; i < devs.Count(); ++i) {
        TDevice *dev = devs.GetItem(i);
        if (dev && dev->DbChecked) {
            shownWritten = shownWritten || RowIsOf(ARow, dev);
            // Each ticked device gets its own order and its own pending entry.
            QueueSave(dev, word, params, edited);
        }
    }
    // The cell shows its own module: one that is not ticked keeps its value.
    if (shownWritten)
        FGrid->SetCellMark(ACell, cmPending);
    else
        RevertRow(ARow, edited, QStringLiteral("this module is not ticked; the value went to the ticked modules only"));
}

QString TParamWorkflows::SetAllTarget(const TDevice *ADev)
{
    if (!ADev)
        return QString();
    QStringList parts;
    // An empty IP or name is left out, while the MAC is always added: a device with IP and MAC
    // only gives "<ip> [ <mac> ]".
    for (const QString &p : {ADev->DsIp, ADev->DsName})
        if (!p.isEmpty())
            parts << p;
    parts << QStringLiteral("[ %1 ]").arg(ADev->DsMac);
    return parts.join(QLatin1Char(' '));
}

QString TParamWorkflows::SetAllHint(const TDevice *ADev)
{
    if (!ADev)
        return GetResStr(u"resSetAllHintNone");
    return GetResStr(u"resSetAllHint").arg(SetAllTarget(ADev));
}

void TParamWorkflows::btnSetClick()
{
    if (!FSend)
        return;
    TDevice *dev = FSend->GetCurrentDev();
    if (!dev || FGrid->Rows().empty())
        return;
    if (FMainLog)
        FMainLog->AddHint(QStringLiteral("%1 -> %2").arg(GetResStr(u"resCptbtnSet"), SetAllTarget(dev)));
    for (TGridRow *row : FGrid->Rows()) {
        // Unlike SetEditedParam, this ignores ticks and writes only to the current device, one
        // save per row with iEditedCell -1, so a failure marks the whole row.
        if (row->Kind != grkCommand || row->bReadOnly)
            continue;
        const QString word = TParamGrid::GetsCmdWordByGridRow(row);
        if (word.isEmpty())
            continue; // a command without parameters has nothing to set
        if (TGridCell *bad = BadRowValue(row)) {
            RevertRow(row, bad->iIndex, BadValueReason());
            continue;
        }
        QueueSave(dev, word, TParamGrid::GetsParamsByGridRow(row), -1);
    }
}

void TParamWorkflows::ActionUartQueryExecute(QAction *AAction)
{
    if (AAction)
        AAction->setEnabled(false);
    // Re-enables the action when the call returns by any path; a null action is allowed.
    struct TEnable {
        QAction *a;
        ~TEnable()
        {
            if (a)
                a->setEnabled(true);
        }
    } enable{AAction};
    DevParamsQuery(FSend ? FSend->GetCurrentDev() : nullptr);
}
