#pragma once
// Many modules at once: read chosen commands from each (an inventory), or
// compare each with a profile's values (a diff) and write only what differs,
// read it back and compare again (an apply). Every module gets a row with
// what happened to it; rows end one by one and the run ends when every row
// has. All traffic goes through the order runner: reads are query orders,
// writes save orders, so each module's commands go out one at a time and
// modules are served side by side.
//
// A profile that changes a module's address (the address command, WANN,
// with a static address other than the module's) has that command written
// last among the module's own. With a restart the module is looked for at
// the new address by a unicast search and must answer with its MAC; the
// read-back then goes there. A module that keeps its address is read back
// first and restarted after. A module that does not come back is reported
// and left alone: nothing is retried blindly.

#include "comm/uUdpTrx.h"
#include "platform/clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

enum class TeFleetMode { Inventory, Diff, Apply };
enum class TeFleetResult { Pending, Read, Unchanged, Differs, Changed, Failed, Skipped, NotFound };
enum class TeFleetStage { Queued, Read, Write, Restart, FindAgain, ReadBack, Done };

// One command a module should end up with: its values with placeholders filled.
struct TrFleetWant {
    QString sCmdWord;
    QString sValues;
};

// One command that differs: what the module has and what the profile says.
struct TrFleetDiff {
    QString sCmdWord;
    QString sModule;
    QString sProfile;
};

struct TrFleetRow {
    QString sMac;
    QString sIpBefore;
    QString sIpAfter;
    QString sName;
    QString sVer;
    QString sLocal;
    QList<TrFleetWant> Want;  // diff and apply
    QStringList Words;        // what is read: the profile's commands, or the inventory's
    QHash<QString, QString> Values;  // word -> the module's value as first read
    QHash<QString, QString> Errors;  // word -> why it could not be read
    QList<TrFleetDiff> Diffs;
    QStringList Changed;
    QStringList Unchanged;
    QStringList Failed;
    QString sNewIp;           // the address the profile gives it, when it changes
    TeFleetResult Result = TeFleetResult::Pending;
    TeFleetStage Stage = TeFleetStage::Queued;
    QString sError;
    qint64 iStartMs = -1;
    qint64 iEndMs = -1;

    double Seconds() const { return iStartMs < 0 || iEndMs < iStartMs ? 0.0 : double(iEndMs - iStartMs) / 1000.0; }
    // The row ended as asked: read, unchanged, changed (or would change, for a diff).
    bool Succeeded() const;
};

struct TrFleetParams {
    TeFleetMode Mode = TeFleetMode::Inventory;
    int iParallel = 0;          // modules at work at once; 0: all
    QString sRestartText;       // sent to a module that changed; empty: no restart
    QString sAddrCmd = QStringLiteral("WANN");
    int iAddrField = 1;         // the field of the address command holding the address
    int iRestartSettleMs = 500; // after the restart text, before the first search for a moved module
    int iFindAgainMs = 30000;   // how long a module that moved has to answer at its new address
    int iSearchEveryMs = 1000;  // unicast searches for moved modules, this often
};

class TFleetRun : public QObject {
    Q_OBJECT
public:
    TFleetRun(TUdpTrx &ATrx, const TrFleetParams &AParams, TClock &AClock = TClock::System(), QObject *AParent = nullptr);
    ~TFleetRun() override;

    // Gives a module the query orders of the catalog (it is called before a
    // module's first read; a word still missing afterwards is read without
    // parameter descriptions).
    std::function<void(TDevice &)> PrepareOrders;

    // A module to work on: the commands to read (inventory) or to compare
    // and set (diff, apply).
    void AddModule(TDevice *ADev, const QStringList &AWords);
    void AddModule(TDevice *ADev, const QList<TrFleetWant> &AWant);
    // Rows that end at once: a module without values, one the search did not find.
    void AddSkipped(const QString &AsMac, const QString &AsIp, const QString &AsWhy);
    void AddNotFound(const QString &AsKey, const QString &AsWhy);

    void Start();
    bool Running() const { return FbRunning; }
    const QList<TrFleetRow> &Rows() const { return FRows; }
    bool AllSucceeded() const;

    static QString ResultName(TeFleetResult AResult);
    // The fields of a value text, as the module and the profile give them.
    static bool SameValues(const QString &AsModule, const QString &AsProfile);

signals:
    void rowChanged(int AiRow);
    void finished();

private:
    void StartNext();
    void StartRow(int AiRow);
    void DeviceDone(TDevice *ADev);
    void AfterRead(int AiRow, TDevice *ADev);
    void AfterWrite(int AiRow, TDevice *ADev);
    void AfterReadBack(int AiRow, TDevice *ADev);
    void Restart(int AiRow, TDevice *ADev);
    void ReadBack(int AiRow, TDevice *ADev);
    void NewDevice(TDevice *ADev);
    void SearchMoved();
    void FindAgainTimeout(int AiRow);
    void Queue(int AiRow, TDevice *ADev, const QList<TOrder *> &AOrders, TeFleetStage AStage);
    QList<TOrder *> QueryOrders(TDevice &ADev, const QStringList &AWords);
    void EndRow(int AiRow, TeFleetResult AResult, const QString &AsError = QString());
    TDevice *DeviceOf(int AiRow) const;

    TUdpTrx &FTrx;
    TrFleetParams FParams;
    TClock &FClock;
    QList<TrFleetRow> FRows;
    QList<TDevice *> FDevs;      // per row; null once gone
    QHash<TDevice *, int> FRowOf;
    QList<int> FWaiting;         // rows not started yet
    int FiActive = 0;
    int FiOpen = 0;              // rows not ended
    bool FbRunning = false;
    std::unique_ptr<TClockTimer> FSearchTimer;
    QHash<int, std::shared_ptr<TClockTimer>> FRowTimers;
};
