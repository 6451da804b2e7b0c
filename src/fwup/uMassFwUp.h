#pragma once
// Many modules' firmware upgrades at once, one image, one shared server.
//
// Each module is told apart by its MAC: with more than one module the MAC of
// every BOOTP request is checked whatever the caller chose, since otherwise
// every upgrade would answer every module whose tag matches. For each module
// it keeps the stage, the bytes sent, the result, the error and the time, and
// after a successful transfer it looks for the module again by its MAC (a
// search the front end runs when asked through SearchWanted, reporting the
// answers to ModuleSeen) to read its new version.
//
// Lives on the main thread; the per-module upgrades report to it through
// queued signals. Time comes from the clock of the module parameters.

#include "fwup/uDevFwUp.h"

#include <QList>
#include <QObject>
#include <memory>
#include <vector>

// A module to upgrade, as the search found it.
struct TrFwUpTarget {
    QString sMac;           // 12 hexadecimal digits
    QString sIp;            // its address
    QString sVer;           // its version before the upgrade
    QString sLocalIp;       // our address it is to fetch the image from
    int iBindingIndex = -1; // our binding it answered on; -1: every one
};

enum class TeFwUpStage { Queued, Enter, Verify, Transfer, Rediscover, Done };
enum class TeFwUpResult { Pending, Upgraded, Skipped, Failed, Stopped };

struct TrFwUpRow {
    TrFwUpTarget Target;
    TeFwUpStage Stage = TeFwUpStage::Queued;
    QString sNote;          // the stage as the single upgrade shows it ("2. Verify upgrade info(25s,...)")
    qint64 iSent = 0;       // image bytes the module has acknowledged
    qint64 iTotal = 0;
    TeFwUpResult Result = TeFwUpResult::Pending;
    QString sError;         // why it failed, or a remark on a success
    QString sVerAfter;      // the version it reports after the upgrade
    QString sIpAfter;
    qint64 iStartMs = -1;   // clock time
    qint64 iEndMs = -1;
    bool bSeenUnchanged = false; // found again, still with the old version
    qint64 iLookUntilMs = -1;    // clock time the search for it after the transfer gives up

    double Seconds() const { return iStartMs < 0 || iEndMs < iStartMs ? 0.0 : double(iEndMs - iStartMs) / 1000.0; }
};

struct TMassFwUpParams {
    TDevFwUpParams Dev;         // countdowns, clock, size limit, tags
    int iParallel = 0;          // upgrades running at once; 0: all
    QString sSkipVersion;       // modules that already report it are left alone
    bool bNoChkMac = false;     // a single module only: accept any MAC
    int iRediscoverMs = 30000;  // how long a module has to show up again after its transfer
    int iSearchEveryMs = 2000;  // how often a search is asked for meanwhile
};

class TMassFwUp : public QObject {
    Q_OBJECT
public:
    TMassFwUp(std::shared_ptr<ISubject_FwUp> APIFwUpSvr, const TMassFwUpParams &AParams, QObject *AParent = nullptr);
    ~TMassFwUp() override;

    void SetTargets(const QList<TrFwUpTarget> &ATargets);
    // Reads the image once and puts it through the guard (empty, too large,
    // wrong tag for the family); false with LastError naming the file and why.
    bool LoadImage(const QString &AsFileName);
    // Starts the server (a port that cannot be had: false, LastError says which
    // and how to fix it), marks the modules to skip and starts the first ones.
    bool Start();
    // Ends every upgrade still running; those and the ones not begun end "stopped".
    void Stop();
    bool Running() const { return FbRunning; }

    // A search answer: the module with this MAC is at this address with this version.
    void ModuleSeen(const QString &AsMac, const QString &AsIp, const QString &AsVer);

    const QList<TrFwUpRow> &Rows() const { return FRows; }
    QString LastError() const { return FsLastError; }
    QString FileName() const { return FsFileName; }
    // Every module ended upgraded or skipped.
    bool AllSucceeded() const;

    static QString StageName(TeFwUpStage AStage);
    static QString ResultName(TeFwUpResult AResult);

signals:
    void RowChanged(int AiIndex);
    // Please search: modules are being looked for after their transfer.
    void SearchWanted();
    void Finished();

private:
    void Pump();
    void StartRow(int AiIndex);
    void OnStage(int AiIndex, int AiStage, const QString &AsCaption, bool AbFailure);
    void OnEnded(int AiIndex, bool AbSuccess);
    void EndRow(int AiIndex, TeFwUpResult AResult, const QString &AsError);
    // Leaves the server and lets the row's upgrade go.
    void Retire(int AiIndex);
    void Tick();
    void CheckFinished();
    int ActiveCount() const;

    std::shared_ptr<ISubject_FwUp> FFwUpSvr;
    TMassFwUpParams FParams;
    TClock &FClock;
    std::unique_ptr<TClockTimer> FTimer;
    QList<TrFwUpRow> FRows;
    std::vector<std::shared_ptr<TDevFwUp>> FWorkers; // one slot per row
    QString FsFileName;
    QByteArray FImage;
    QString FsLastError;
    bool FbRunning = false;
    bool FbStopping = false;
};
