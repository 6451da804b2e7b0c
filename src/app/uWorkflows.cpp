#include "app/uWorkflows.h"

#include "app/uDevList.h"
#include "app/uParamGrid.h"
#include "catalog/uDmDatabase.h"
#include "comm/uSendIntf.h"
#include "i18n/uLanguageRes.h"
#include "support/uRichEditCtrl.h"

#include <QAction>

namespace {

QString ResultLine(QStringView AsRes, const TDevice *ADev, const QString &AsCmdWord)
{
    return QStringLiteral("%1-%2-[%3]").arg(GetResStr(AsRes), ADev->DsMac, AsCmdWord);
}

// Runs the rest of the scope with the widget disabled; enables it again on
// every way out.
struct TDisabledWhile {
    QWidget *w;
    explicit TDisabledWhile(QWidget *AWidget) : w(AWidget) { w->setEnabled(false); }
    ~TDisabledWhile() { w->setEnabled(true); }
};

} // namespace

const QString &TParamWorkflows::sPleaseWait()
{
    static const QString s = QStringLiteral("Please wait a moment !");
    return s;
}

TParamWorkflows::TParamWorkflows(TParamGrid *AGrid, TRichEditCtrl *AMainLog) : FGrid(AGrid), FMainLog(AMainLog)
{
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
                         if (o->OrderClass() == TOrderClass::Query)
                             DoRcvQuery(d, static_cast<TQueryOrder *>(o));
                         else if (o->OrderClass() == TOrderClass::Save)
                             DoRcvSave(d, static_cast<TSaveOrder *>(o));
                     });
}

void TParamWorkflows::DevParamsQuery(TDevice *ADev)
{
    TDisabledWhile disabled(FGrid);
    if (!ADev)
        return;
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
        order->bExpand = TParamGrid::GetCmdRowVisiable(row);
        if (!order->bExpand)
            continue; // inside a collapsed category: read when it is opened
        FGrid->SetRowContentStyle(row, cxStyleWaitQueryResult);
        FSend->GetRunner().Enqueue(ADev, order);
    }
}

void TParamWorkflows::CatgRowParamsQuery(TGridRow *ACatgRow)
{
    if (!FSend || !ACatgRow)
        return;
    TDevice *dev = FSend->GetCurrentDev();
    if (!dev)
        return;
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
    TGridRow *row = shown ? FGrid->GridRowByName(GetCmdRowName(word)) : nullptr;
    if (shown && !row)
        return; // an order the grid has no row for: not one of this read's
    if (FMainLog) {
        switch (AOrder->OrderStatus()) {
        case osFailure: FMainLog->AddWarn(ResultLine(u"resQueryFail", ADev, word)); break;
        case osSuccess: FMainLog->AddOk(ResultLine(u"resQuerySuccess", ADev, word)); break;
        case osRequestTimedOut: FMainLog->AddWarn(ResultLine(u"resRequestTimedOut", ADev, word)); break;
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
    for (int i = 0; i < row->CellCount(); ++i) {
        const QString value = i < AOrder->Params.Count() ? AOrder->Params.GetItem(i)->sParamQueried : QString();
        FGrid->SetCellValue(row->Cell(i), value);
    }
}

void TParamWorkflows::DoRcvSave(TDevice *ADev, TSaveOrder *AOrder)
{
    if (!ADev || !AOrder)
        return;
    const QString &word = AOrder->sCmdWord();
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

bool TParamWorkflows::CheckRowValues(const TGridRow *ARow)
{
    for (int i = 0; i < ARow->CellCount(); ++i) {
        const TGridCell *cell = ARow->Cell(i);
        const QString v = cell->ValueText();
        bool bad = v.contains(QLatin1Char(','));
        for (QChar c : v)
            bad = bad || c.unicode() < 32 || c.unicode() == 127;
        if (bad) {
            if (FMainLog)
                FMainLog->AddWarn(QStringLiteral("%1[%2]: a value may not hold \",\" or control characters; "
                                                 "nothing was sent for this command")
                                      .arg(cell->sCaption, TParamGrid::GetsCmdWordByGridRow(ARow)));
            return false;
        }
    }
    return true;
}

void TParamWorkflows::QueueSave(TDevice *ADev, const QString &AsCmdWord, const QString &AsParams)
{
    TSaveOrder *order = ADev->Orders.AddSave(AsCmdWord, AsParams);
    FSend->GetRunner().Enqueue(ADev, order);
    DoRcvSave(ADev, order);
}

void TParamWorkflows::SetEditedParam(TGridRow *ARow, TGridCell *ACell)
{
    if (!FSend || !ARow || !ACell || !ACell->Param)
        return;
    TDevices &devs = FSend->GetDevices();
    if (devs.SelectedCount() == 0) {
        if (FMainLog)
            FMainLog->AddWarn(GetResStr(u"resNoSelectedHint"));
        return;
    }
    if (!CheckRowValues(ARow))
        return;
    const QString params = TParamGrid::GetsParamsByGridRow(ARow);
    const QString word = ACell->Param->sParamOwnCmd;
    for (int i = 0; i < devs.Count(); ++i) {
        TDevice *dev = devs.GetItem(i);
        if (dev && dev->DbChecked)
            QueueSave(dev, word, params);
    }
}

void TParamWorkflows::btnSetClick()
{
    if (!FSend)
        return;
    TDevice *dev = FSend->GetCurrentDev();
    if (!dev || FGrid->Rows().empty())
        return;
    for (TGridRow *row : FGrid->Rows()) {
        if (row->Kind != grkCommand)
            continue;
        const QString word = TParamGrid::GetsCmdWordByGridRow(row);
        if (word.isEmpty())
            continue; // a command without parameters has nothing to set
        if (!CheckRowValues(row))
            continue;
        QueueSave(dev, word, TParamGrid::GetsParamsByGridRow(row));
    }
}

void TParamWorkflows::ActionUartQueryExecute(QAction *AAction)
{
    if (AAction)
        AAction->setEnabled(false);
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
