#pragma once
// Reading and writing parameters: user actions become queued AT orders, and
// the transceiver's results come back as grid colours, grid values, device
// list marks and log lines. The transceiver owns the queues, the pacing, the
// resends and the time-outs; this class only enqueues orders and reacts to the
// two result callbacks (OnRcvQuery -> DoRcvQuery, OnRcvSave -> DoRcvSave).

#include <QList>
#include <QString>
#include <QStringList>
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
class TOrder;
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
    // Every writable command row of the grid, collapsed or not, to the shown
    // device; read-only commands (version, MAC, link states) are left out.
    void btnSetClick();
    // What "[Set all parameters]" says it writes to: the module by IP, name
    // and MAC ("" without one).
    static QString SetAllTarget(const TDevice *ADev);
    static QString SetAllHint(const TDevice *ADev);
    // The serial "Query Params" action: disabled while it runs.
    void ActionUartQueryExecute(QAction *AAction = nullptr);

    // After every grid rebuild of a read: the window rebuilds its perform and
    // plug-in buttons here.
    std::function<void(TDevice *ADev)> OnGridRebuilt;
    // A read stopped on a bad catalog (invalid row name, unreadable file); the
    // message is also in the main log.
    std::function<void(const QString &AsMsg)> OnBuildError;
    // The shown module changed: the set-all button's tool tip (SetAllHint).
    std::function<void(const QString &AsHint)> OnSetAllHintChanged;

    static const QString &sPleaseWait();

private:
    // A write on its way; its result decides what the shown module's cells
    // show.
    struct TrPendingWrite {
        TDevice *Dev = nullptr;
        const TOrder *Order = nullptr;
        QString sWord;
        QStringList Values;
        int iEditedCell = -1; // -1: the whole row (set-all)
    };

    // A value that would break the AT line (a "," inside one value, a line
    // break or another control character): the row is not sent. The first
    // such cell, or null.
    TGridCell *BadRowValue(const TGridRow *ARow) const;
    void QueueSave(TDevice *ADev, const QString &AsCmdWord, const QString &AsParams, int AiEditedCell);
    // The module's values back in the row's cells; AiCell (or, with -1,
    // every cell) marked as not written, for AsReason.
    void RevertRow(TGridRow *ARow, int AiCell, const QString &AsReason);
    // A write's end for its module: took it (success) or not.
    void WriteEnded(const TrPendingWrite &AWrite, bool AbWritten, const QString &AsReason);
    // The module's queue ran empty: writes still listed were dropped.
    void DeviceDone(TDevice *ADev);

    TParamGrid *FGrid;
    TRichEditCtrl *FMainLog;
    ISend *FSend = nullptr;
    TDmDatabase *FDb = nullptr;
    TDevList *FDevList = nullptr;
    QList<TrPendingWrite> FPending;
};
