/*
 * Runs one loaded firmware image onto many modules, each module one row with its own worker slot
 * at the same index. SetTargets builds the rows with normalised MACs, LoadImage checks and holds
 * the image, and Start resets the rows, marks the ones to skip and lets Pump launch queued rows up
 * to the parallel limit. Worker signals reach OnStage, the progress lambda and OnEnded. A
 * successful transfer moves the row into rediscovery, where the timer asks for searches and
 * ModuleSeen and Tick settle it. EndRow ends a running row, retires its worker, fills the freed
 * slot and lets CheckFinished emit Finished once no row is pending.
 */
#include "fwup/uMassFwUp.h"

#include "fwup/uFwImage.h"
#include "fwup/uFwImageGuard.h"
#include "i18n/uLanguageRes.h"
#include "support/uPublic.h"

namespace {

// Keeps only letters and digits, upper-cased, so differently written MACs compare equal, e.g.
// "aa:bb-0c" gives "AABB0C"; an empty text gives an empty key.
QString MacKey(const QString &s)
{
    QString out;
    for (QChar c : s) {
        if (c.isLetterOrNumber())
            out += c.toUpper();
    }
    return out;
}

} // namespace

// FClock is a reference to either the clock in the device parameters or the system clock, so a
// supplied clock has to outlive this object.
TMassFwUp::TMassFwUp(std::shared_ptr<ISubject_FwUp> APIFwUpSvr, const TMassFwUpParams &AParams, QObject *AParent)
    : QObject(AParent)
    , FFwUpSvr(std::move(APIFwUpSvr))
    , FParams(AParams)
    , FClock(AParams.Dev.Clock ? *AParams.Dev.Clock : TClock::System())
    , FTimer(FClock.CreateTimer())
{
    // The timer only drives the rediscovery checks in Tick; OnEnded starts it and CheckFinished
    // stops it.
    FTimer->OnTimeout = [this] { Tick(); };
}

TMassFwUp::~TMassFwUp()
{
    // The callback is detached first so a timeout during destruction cannot run Tick on an object
    // being torn down.
    FTimer->OnTimeout = nullptr;
    for (auto &w : FWorkers) {
        if (w)
            w->Close();
    }
}

QString TMassFwUp::StageName(TeFwUpStage AStage)
{
    switch (AStage) {
    case TeFwUpStage::Queued: return QStringLiteral("waiting");
    case TeFwUpStage::Enter: return QStringLiteral("entering upgrade state");
    case TeFwUpStage::Verify: return QStringLiteral("verifying");
    case TeFwUpStage::Transfer: return QStringLiteral("transferring");
    case TeFwUpStage::Rediscover: return QStringLiteral("searching again");
    case TeFwUpStage::Done: return QStringLiteral("done");
    }
    return {};
}

QString TMassFwUp::ResultName(TeFwUpResult AResult)
{
    switch (AResult) {
    case TeFwUpResult::Pending: return QStringLiteral("pending");
    case TeFwUpResult::Upgraded: return QStringLiteral("upgraded");
    case TeFwUpResult::Skipped: return QStringLiteral("skipped");
    case TeFwUpResult::Failed: return QStringLiteral("failed");
    case TeFwUpResult::Stopped: return QStringLiteral("stopped");
    }
    return {};
}

// Ignored while running, because the worker lambdas hold row indices that rebuilding the list
// would invalidate.
void TMassFwUp::SetTargets(const QList<TrFwUpTarget> &ATargets)
{
    if (FbRunning)
        return;
    FRows.clear();
    FWorkers.clear();
    for (TrFwUpTarget t : ATargets) {
        t.sMac = MacKey(t.sMac);
        TrFwUpRow row;
        row.Target = t;
        FRows << row;
    }
    // One empty worker slot per row, so a row index also indexes FWorkers.
    FWorkers.resize(size_t(FRows.size()));
}

bool TMassFwUp::LoadImage(const QString &AsFileName)
{
    FsFileName = AsFileName;
    // The old image is dropped before checking, so a failed load leaves Start refusing to run.
    FImage.clear();
    FsLastError = CheckFwImageFile(AsFileName, FParams.Dev.iMaxImageBytes, FParams.Dev.FwTags);
    if (!FsLastError.isEmpty())
        return false;
    QByteArray image;
    QString why;
    if (!LoadFwImage(AsFileName, FParams.Dev.iMaxImageBytes, image, &why)) {
        FsLastError = QStringLiteral("Firmware: %1").arg(why);
        return false;
    }
    FsLastError = CheckFwImageBytes(AsFileName, image, FParams.Dev.iMaxImageBytes, FParams.Dev.FwTags);
    if (!FsLastError.isEmpty())
        return false;
    FImage = image;
    return true;
}

bool TMassFwUp::Start()
{
    if (FbRunning)
        return false;
    if (FImage.isEmpty()) {
        // When a file was chosen but failed to load, the error from LoadImage is kept.
        FsLastError = FsFileName.isEmpty() ? QStringLiteral("Firmware: no file chosen") : FsLastError;
        return false;
    }
    if (FRows.isEmpty()) {
        FsLastError = QStringLiteral("No module chosen");
        return false;
    }
    // The shared server is started only when it is not already active; an empty start error falls
    // back to the generic message.
    if (!FFwUpSvr->GetbServerActive() && !FFwUpSvr->StartServer()) {
        FsLastError = FFwUpSvr->LastStartError();
        if (FsLastError.isEmpty())
            FsLastError = QStringLiteral("The upgrade server could not start (see the log)");
        return false;
    }
    FsLastError.clear();
    FbRunning = true;
    FbStopping = false;
    for (int i = 0; i < FRows.size(); ++i) {
        TrFwUpRow &row = FRows[i];
        // Each row restarts from its target alone, so a second Start reruns every row; a row whose
        // version equals sSkipVersion ends Skipped at once without a worker.
        row = TrFwUpRow{row.Target};
        if (!FParams.sSkipVersion.isEmpty() && row.Target.sVer == FParams.sSkipVersion) {
            row.Stage = TeFwUpStage::Done;
            row.Result = TeFwUpResult::Skipped;
            row.sVerAfter = row.Target.sVer;
            row.sError = QStringLiteral("already at version %1").arg(row.Target.sVer);
        }
        emit RowChanged(i);
    }
    Pump();
    // Needed when every row was skipped: then nothing is pending and Finished is emitted from
    // here.
    CheckFinished();
    return true;
}

// Counts rows with a worker running: pending and past Queued. Rows in Rediscover have already
// retired their worker, so they never hold back the next module.
int TMassFwUp::ActiveCount() const
{
    int n = 0;
    for (const TrFwUpRow &r : FRows) {
        if (r.Result == TeFwUpResult::Pending && r.Stage != TeFwUpStage::Queued && r.Stage != TeFwUpStage::Rediscover)
            ++n;
    }
    return n;
}

void TMassFwUp::Pump()
{
    // The loop halts while stopping, so EndRow calls made by Stop cannot start new rows. With
    // iParallel 2 and rows 0 and 1 active, it returns before row 2; iParallel 0 means no limit.
    for (int i = 0; i < FRows.size() && FbRunning && !FbStopping; ++i) {
        if (FParams.iParallel > 0 && ActiveCount() >= FParams.iParallel)
            return;
        if (FRows[i].Result == TeFwUpResult::Pending && FRows[i].Stage == TeFwUpStage::Queued)
            StartRow(i);
    }
}

void TMassFwUp::StartRow(int AiIndex)
{
    TrFwUpRow &row = FRows[AiIndex];
    TDevFwUpParams params = FParams.Dev;
    // With several modules every worker sees every module's BOOTP requests, so the MAC check is
    // forced on and its mismatches are kept quiet.
    const bool several = FRows.size() > 1;
    params.bQuietMacMismatch = several;
    auto up = TDevFwUp::Create(FFwUpSvr, params);
    up->SetImage(FImage);
    up->SetbNoChkMac(several ? false : FParams.bNoChkMac);
    connect(up.get(), &TDevFwUp::StageChanged, this, [this, AiIndex](int stage, const QString &caption, bool failed) {
        OnStage(AiIndex, stage, caption, failed);
    });
    connect(up.get(), &TDevFwUp::ProgressChanged, this, [this, AiIndex](qint64 sent, qint64 total) {
        // Progress that arrives after the row has ended is ignored.
        TrFwUpRow &r = FRows[AiIndex];
        if (r.Result != TeFwUpResult::Pending)
            return;
        r.iSent = sent;
        r.iTotal = total;
        emit RowChanged(AiIndex);
    });
    connect(up.get(), &TDevFwUp::Ended, this, [this, AiIndex](bool ok) { OnEnded(AiIndex, ok); });
    FWorkers[size_t(AiIndex)] = up;
    row.iStartMs = FClock.NowMs();
    row.Stage = TeFwUpStage::Enter;
    // A first total without the cFwTagSize bytes; progress reports overwrite it.
    row.iTotal = FImage.size() - cFwTagSize;
    emit RowChanged(AiIndex);
    // A failure to begin ends the row here, which also retires the worker and pumps the next row.
    if (!up->StartUpgrade(FsFileName, row.Target.sMac, row.Target.sIp, row.Target.sLocalIp, row.Target.iBindingIndex))
        EndRow(AiIndex, TeFwUpResult::Failed, up->LastError());
}

void TMassFwUp::OnStage(int AiIndex, int AiStage, const QString &AsCaption, bool AbFailure)
{
    TrFwUpRow &row = FRows[AiIndex];
    // Late signals from a worker whose row has ended or moved to rediscovery are dropped.
    if (row.Result != TeFwUpResult::Pending || row.Stage == TeFwUpStage::Rediscover)
        return;
    if (AsCaption == TDevFwUp::StageTitle(AiStage) && !AbFailure)
        return; // the titles reset at the start
    // Stage 0 maps to Enter, 1 to Verify and anything higher to Transfer.
    const TeFwUpStage byIndex = AiStage == 0 ? TeFwUpStage::Enter
                              : AiStage == 1 ? TeFwUpStage::Verify : TeFwUpStage::Transfer;
    // The module's request was accepted: the next stage begins.
    const bool passed = AsCaption == TDevFwUp::StageCaption(AiStage, GetResStr(u"resSuccess"));
    // A success caption for stage 0 or 1 means the following stage has begun, e.g. success at
    // stage 1 gives Transfer; the stage only moves forward, so a late caption of an earlier stage
    // changes nothing.
    TeFwUpStage next = byIndex;
    if (passed && AiStage < 2)
        next = AiStage == 0 ? TeFwUpStage::Verify : TeFwUpStage::Transfer;
    if (int(next) > int(row.Stage))
        row.Stage = next;
    row.sNote = AsCaption;
    // OnEnded reports sError when set, else the last caption.
    if (AbFailure)
        row.sError = AsCaption;
    emit RowChanged(AiIndex);
}

void TMassFwUp::OnEnded(int AiIndex, bool AbSuccess)
{
    TrFwUpRow &row = FRows[AiIndex];
    if (row.Result != TeFwUpResult::Pending || row.Stage == TeFwUpStage::Rediscover)
        return;
    // The worker is retired before either outcome. On success the row waits until now plus
    // iRediscoverMs, e.g. 30000 ms later, and the timer is started only if idle, so all waiting
    // rows share one search cadence.
    Retire(AiIndex);
    if (!AbSuccess) {
        EndRow(AiIndex, TeFwUpResult::Failed, row.sError.isEmpty() ? row.sNote : row.sError);
        return;
    }
    row.iSent = row.iTotal;
    row.Stage = TeFwUpStage::Rediscover;
    row.iLookUntilMs = FClock.NowMs() + FParams.iRediscoverMs;
    emit RowChanged(AiIndex);
    emit SearchWanted();
    if (!FTimer->IsActive())
        FTimer->Start(FParams.iSearchEveryMs);
    // A row in Rediscover no longer counts as active, so its slot can go to the next queued row.
    Pump();
}

void TMassFwUp::Retire(int AiIndex)
{
    // Moving the pointer out empties the slot, so a second Retire for the same row, as EndRow
    // after OnEnded, returns early.
    std::shared_ptr<TDevFwUp> up = std::move(FWorkers[size_t(AiIndex)]);
    if (!up)
        return;
    up->Close();
    up->SetbEnable(false);
    // Released once the present call has returned: the upgrade may be the
    // one reporting right now (its countdown ending), deep in its own code.
    QMetaObject::invokeMethod(this, [up] { Q_UNUSED(up); }, Qt::QueuedConnection);
}

void TMassFwUp::ModuleSeen(const QString &AsMac, const QString &AsIp, const QString &AsVer)
{
    const QString mac = MacKey(AsMac);
    for (int i = 0; i < FRows.size(); ++i) {
        TrFwUpRow &row = FRows[i];
        if (row.Stage != TeFwUpStage::Rediscover || row.Result != TeFwUpResult::Pending || row.Target.sMac != mac)
            continue;
        row.sIpAfter = AsIp;
        row.sVerAfter = AsVer;
        // A new version ends the row Upgraded. The same version only marks it, and the row keeps
        // waiting until its deadline in Tick.
        if (AsVer != row.Target.sVer) {
            EndRow(i, TeFwUpResult::Upgraded, QString());
        } else {
            // Maybe still the old firmware, before it restarted: keep looking.
            row.bSeenUnchanged = true;
            emit RowChanged(i);
        }
    }
}

void TMassFwUp::Tick()
{
    // Rows past their deadline end: seen with the old version as Upgraded with a remark, never
    // seen as Failed, e.g. 30000 ms reads "within 30 s". The timer is started again only while
    // some row is still waiting.
    const qint64 now = FClock.NowMs();
    bool looking = false;
    for (int i = 0; i < FRows.size(); ++i) {
        TrFwUpRow &row = FRows[i];
        if (row.Stage != TeFwUpStage::Rediscover || row.Result != TeFwUpResult::Pending)
            continue;
        if (now < row.iLookUntilMs) {
            looking = true;
            continue;
        }
        if (row.bSeenUnchanged)
            EndRow(i, TeFwUpResult::Upgraded, QStringLiteral("transferred; it still reports version %1").arg(row.sVerAfter));
        else
            EndRow(i, TeFwUpResult::Failed, QStringLiteral("transferred, but not found again by its MAC within %1 s")
                                                .arg(FParams.iRediscoverMs / 1000));
    }
    if (looking && FbRunning) {
        emit SearchWanted();
        FTimer->Start(FParams.iSearchEveryMs);
    }
}

// Retire comes before RowChanged so observers see a row without a worker, and Pump runs before
// CheckFinished so a freed slot is filled before the run can be judged finished.
void TMassFwUp::EndRow(int AiIndex, TeFwUpResult AResult, const QString &AsError)
{
    TrFwUpRow &row = FRows[AiIndex];
    row.Result = AResult;
    row.Stage = TeFwUpStage::Done;
    row.sError = AsError;
    row.iEndMs = FClock.NowMs();
    Retire(AiIndex);
    emit RowChanged(AiIndex);
    Pump();
    CheckFinished();
}

void TMassFwUp::Stop()
{
    if (!FbRunning)
        return;
    // Nothing new begins while the running ones are ended.
    FbStopping = true;
    // Each pending row ends Stopped with a note naming where it was, e.g. "stopped while
    // transferring". EndRow on the last one already finishes the run, making the later
    // CheckFinished a no-op.
    for (int i = 0; i < FRows.size(); ++i) {
        if (FRows[i].Result == TeFwUpResult::Pending)
            EndRow(i, TeFwUpResult::Stopped,
                   FRows[i].Stage == TeFwUpStage::Queued ? QStringLiteral("stopped before it began")
                                                         : QStringLiteral("stopped while %1").arg(StageName(FRows[i].Stage)));
    }
    FbStopping = false;
    CheckFinished();
}

void TMassFwUp::CheckFinished()
{
    // Clearing FbRunning makes Finished fire only once per run; the rediscovery timer is stopped
    // with it.
    if (!FbRunning)
        return;
    for (const TrFwUpRow &r : FRows) {
        if (r.Result == TeFwUpResult::Pending)
            return;
    }
    FbRunning = false;
    FTimer->Stop();
    emit Finished();
}

bool TMassFwUp::AllSucceeded() const
{
    // An empty list counts as not succeeded.
    if (FRows.isEmpty())
        return false;
    for (const TrFwUpRow &r : FRows) {
        if (r.Result != TeFwUpResult::Upgraded && r.Result != TeFwUpResult::Skipped)
            return false;
    }
    return true;
}
