#pragma once
// Reading and writing parameters: user actions become queued AT orders, and
// the transceiver's results come back as grid colours, grid values, device
// list marks and log lines. The transceiver owns the queues, the pacing, the
// resends and the time-outs; this class only enqueues orders and reacts to the
// two result callbacks (OnRcvQuery -> DoRcvQuery, OnRcvSave -> DoRcvSave).

#include <QString>
#include <functional>

class ISend;
class QAction;
class TDevice;
class TDevList;
class TDmDatabase;
class TGridRow;
class TParamGrid;
class TQueryOrder;
class TRichEditCtrl;
class TSaveOrder;
struct TGridCell;

class TParamWorkflows {
public:
    // Registers itself on the grid's expander and editing callbacks.
    TParamWorkflows(TParamGrid *AGrid, TRichEditCtrl *AMainLog);
    TParamWorkflows(const TParamWorkflows &) = delete;
    TParamWorkflows &operator=(const TParamWorkflows &) = delete;

    // The active transceiver and the catalog (both also handed to the grid) and the
    // device list (for the set marks; may stay null, as in serial mode).
    void SetSend(ISend *ASend);
    void SetCatalog(TDmDatabase *ADb);
    void SetDevList(TDevList *ADevList) { FDevList = ADevList; }
    // Registers DoRcvQuery and DoRcvSave as the transceiver's result callbacks.
    void RegisterResultHandlers(ISend &ASend);

    // Reads every visible parameter of one device and shows them.
    void DevParamsQuery(TDevice *ADev);
    // Reads the parameters below one category of the shown device.
    void CatgRowParamsQuery(TGridRow *ACatgRow);
    void DoRcvQuery(TDevice *ADev, TQueryOrder *AOrder);
    void DoRcvSave(TDevice *ADev, TSaveOrder *AOrder);
    // After the grid's editing event: the row's values to every selected device.
    void SetEditedParam(TGridRow *ARow, TGridCell *ACell);
    // Every command row of the grid, collapsed or not, to the shown device.
    void btnSetClick();
    // The serial "Query Params" action: disabled while it runs.
    void ActionUartQueryExecute(QAction *AAction = nullptr);

    // After every grid rebuild of a read: the window rebuilds its perform and
    // plug-in buttons here.
    std::function<void(TDevice *ADev)> OnGridRebuilt;
    // A read stopped on a bad catalog (invalid row name, unreadable file); the
    // message is also in the main log.
    std::function<void(const QString &AsMsg)> OnBuildError;

    static const QString &sPleaseWait();

private:
    // A value that would break the AT line (a "," inside one value, a line
    // break or another control character): the row is not sent.
    bool CheckRowValues(const TGridRow *ARow);
    void QueueSave(TDevice *ADev, const QString &AsCmdWord, const QString &AsParams);

    TParamGrid *FGrid;
    TRichEditCtrl *FMainLog;
    ISend *FSend = nullptr;
    TDmDatabase *FDb = nullptr;
    TDevList *FDevList = nullptr;
};
