/*
 * Drives each module row through a chain of stages. StartRow queues query orders on the shared
 * order runner. The runner's deviceDone signal returns through DeviceDone, which uses the row's
 * Stage to choose AfterRead, AfterWrite or AfterReadBack; each of these either queues the next
 * batch or calls EndRow. FRowOf maps a device to the row using it, and FDevs holds each row's
 * device, checked against the transceiver's list before use. FWaiting, FiActive and FiOpen limit
 * how many rows run at once and decide when finished is emitted. A module that changes its address
 * is dropped from FDevs and FRowOf and is matched again by MAC through newDevice, under a per-row
 * timeout and a shared search timer.
 */
#include "comm/uFleetRun.h"

#include "comm/uOrderRunner.h"
#include "model/uParam.h"
#include "support/uPublic.h"

#include <QHostAddress>

namespace {

// Gives a MAC one comparable form: trimmed, upper-cased, with ':' and '-' removed, so "aa:bb-cc"
// and "AABBCC" give the same key; NewDevice relies on this to match a module that reappears with
// its row.
QString MacKey(const QString &AsText)
{
    QString s = AsText.trimmed().toUpper();
    s.remove(QLatin1Char(':'));
    s.remove(QLatin1Char('-'));
    return s;
}

// What the module answered after "+OK=", line ends removed; its parameters'
// values when the reply is gone.
QString ModuleValue(const TQueryOrder &AOrder)
{
    QString rcv = AOrder.sNewRcv;
    rcv.remove(QLatin1Char('\r'));
    rcv.remove(QLatin1Char('\n'));
    // The marker is found case-insensitively and anywhere in the reply, so text echoed before it
    // is skipped; for example "+ok=a,b\r\n" yields "a,b".
    const qsizetype at = rcv.indexOf(QLatin1String("+OK="), 0, Qt::CaseInsensitive);
    if (at >= 0)
        return rcv.mid(at + 4);
    return AOrder.Params.sParamsQueried();
}

// Builds the per-command reason stored in Errors and sError: the command word plus a phrase chosen
// by the order's status; any other status, such as one still waiting, reads as "no answer".
QString FailText(const TOrder &AOrder, const QString &AsWord)
{
    switch (AOrder.OrderStatus()) {
    case osRequestTimedOut: return AsWord + QStringLiteral(": timed out");
    case osUnExecuted: return AsWord + QStringLiteral(": not run (an earlier command failed)");
    case osFailure: {
        QString reply = AOrder.sNewRcv;
        reply.remove(QLatin1Char('\r'));
        reply.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // The failure reply is flattened to one line and cut to 120 characters so it fits in one
        // report cell; an empty reply falls back to a bare "failed".
        reply = reply.trimmed().left(120);
        return reply.isEmpty() ? AsWord + QStringLiteral(": failed") : AsWord + QStringLiteral(": failed (%1)").arg(reply);
    }
    default: return AsWord + QStringLiteral(": no answer");
    }
}

}

// Pending, Failed and NotFound count as failures, while Skipped counts as success, so AllSucceeded
// stays true for modules deliberately left out.
bool TrFleetRow::Succeeded() const
{
    switch (Result) {
    case TeFleetResult::Read:
    case TeFleetResult::Unchanged:
    case TeFleetResult::Differs:
    case TeFleetResult::Changed:
    case TeFleetResult::Skipped: return true;
    default: return false;
    }
}

TFleetRun::TFleetRun(TUdpTrx &ATrx, const TrFleetParams &AParams, TClock &AClock, QObject *AParent)
    : QObject(AParent)
    , FTrx(ATrx)
    , FParams(AParams)
    , FClock(AClock)
{
    // The runner emits deviceDone for every device it serves, including devices queued by other
    // users; DeviceDone ignores any device that is not in FRowOf.
    connect(&FTrx.GetRunner(), &TOrderRunner::deviceDone, this, &TFleetRun::DeviceDone);
    connect(&FTrx, &TTrx::newDevice, this, &TFleetRun::NewDevice);
}

TFleetRun::~TFleetRun() = default;

// FRows and FDevs always grow together, so one row index addresses both; the new row starts as
// Pending and Queued.
void TFleetRun::AddModule(TDevice *ADev, const QStringList &AWords)
{
    TrFleetRow r;
    r.sMac = MacKey(ADev->DsMac);
    r.sIpBefore = ADev->DsIp;
    r.sName = ADev->DsName;
    r.sVer = ADev->DsVer;
    r.sLocal = ADev->BindIP();
    r.Words = AWords;
    FRows << r;
    FDevs << ADev;
}

void TFleetRun::AddModule(TDevice *ADev, const QList<TrFleetWant> &AWant)
{
    QStringList words;
    for (const TrFleetWant &w : AWant)
        words << w.sCmdWord;
    // The profile's command words are also the words read first, so AfterRead has a module value
    // to compare with each wanted value.
    AddModule(ADev, words);
    TrFleetRow &r = FRows.last();
    r.Want = AWant;
    for (const TrFleetWant &w : AWant) {
        if (w.sCmdWord.compare(FParams.sAddrCmd, Qt::CaseInsensitive) != 0)
            continue;
        const QStringList f = CommaTextSplit(w.sValues);
        if (FParams.iAddrField < f.size() && IsIpStr(f[FParams.iAddrField].trimmed())
            && QHostAddress(f[FParams.iAddrField].trimmed()).toString() != r.sIpBefore)
            r.sNewIp = QHostAddress(f[FParams.iAddrField].trimmed()).toString();
    }
}

void TFleetRun::AddSkipped(const QString &AsMac, const QString &AsIp, const QString &AsWhy)
{
    // The row is added already Done and with a null device, so Start neither queues it nor counts
    // it in FiOpen.
    TrFleetRow r;
    r.sMac = MacKey(AsMac);
    r.sIpBefore = AsIp;
    r.Result = TeFleetResult::Skipped;
    r.Stage = TeFleetStage::Done;
    r.sError = AsWhy;
    FRows << r;
    FDevs << nullptr;
}

void TFleetRun::AddNotFound(const QString &AsKey, const QString &AsWhy)
{
    TrFleetRow r;
    // The key is stored as the address when it parses as one; otherwise it is stored as a MAC.
    if (IsIpStr(AsKey))
        r.sIpBefore = AsKey;
    else
        r.sMac = MacKey(AsKey);
    r.Result = TeFleetResult::NotFound;
    r.Stage = TeFleetStage::Done;
    r.sError = AsWhy;
    FRows << r;
    FDevs << nullptr;
}

void TFleetRun::Start()
{
    FWaiting.clear();
    FiOpen = 0;
    // Only Pending rows are queued. With none, finished is emitted before Start returns.
    for (int i = 0; i < FRows.size(); ++i) {
        if (FRows[i].Result == TeFleetResult::Pending) {
            FWaiting << i;
            ++FiOpen;
        }
    }
    FbRunning = FiOpen > 0;
    if (!FbRunning) {
        emit finished();
        return;
    }
    StartNext();
}

void TFleetRun::StartNext()
{
    // An iParallel of 0 or less means no limit. A row that ends inside StartRow frees its slot at
    // once through EndRow, which calls StartNext again.
    while (!FWaiting.isEmpty() && (FParams.iParallel <= 0 || FiActive < FParams.iParallel)) {
        const int row = FWaiting.takeFirst();
        ++FiActive;
        StartRow(row);
    }
}

TDevice *TFleetRun::DeviceOf(int AiRow) const
{
    // value() returns null for a row index out of range. The pointer is returned only while the
    // transceiver's list still holds it, so a module removed since AddModule is never touched.
    TDevice *dev = FDevs.value(AiRow);
    return dev && FTrx.Devices().Contains(dev) ? dev : nullptr;
}

QList<TOrder *> TFleetRun::QueryOrders(TDevice &ADev, const QStringList &AWords)
{
    QList<TOrder *> orders;
    for (const QString &w : AWords) {
        // The module's existing query order for the word is reused, or one is added, so that a
        // later FindQueryCmd finds this same order and can read its status and reply.
        TQueryOrder *q = ADev.Orders.FindQueryCmd(w);
        if (!q)
            q = ADev.Orders.AddQuery(w);
        // The whole reply is kept, not only the catalog's first parameters.
        q->bExpand = true;
        // Clearing the reply keeps ModuleValue from reading an answer left over from an earlier
        // read.
        q->sNewRcv.clear();
        orders << q;
    }
    return orders;
}

void TFleetRun::Queue(int AiRow, TDevice *ADev, const QList<TOrder *> &AOrders, TeFleetStage AStage)
{
    // Stage and FRowOf are set before the orders are enqueued, so DeviceDone can route the
    // runner's report to the right handler.
    FRows[AiRow].Stage = AStage;
    FRowOf.insert(ADev, AiRow);
    emit rowChanged(AiRow);
    FTrx.GetRunner().Enqueue(ADev, AOrders);
}

void TFleetRun::StartRow(int AiRow)
{
    TrFleetRow &r = FRows[AiRow];
    // The start time is taken even for rows that fail at once, so Seconds covers them too.
    r.iStartMs = FClock.NowMs();
    TDevice *dev = DeviceOf(AiRow);
    if (!dev) {
        EndRow(AiRow, TeFleetResult::Failed, QStringLiteral("the module left the list"));
        return;
    }
    // The UDP link carries ASCII only: anything else would arrive as "?".
    for (const TrFleetWant &w : r.Want) {
        // Every wanted value is checked before anything is sent, so a row with a single bad
        // character writes nothing; control characters below 0x20 are refused as well.
        for (const QChar c : w.sValues)
            if (c.unicode() >= 0x80 || c.unicode() < 0x20) {
                EndRow(AiRow, TeFleetResult::Failed,
                       QStringLiteral("%1: \"%2\" holds characters other than printable ASCII, which the network link "
                                      "does not carry; nothing was sent")
                           .arg(w.sCmdWord, w.sValues));
                return;
            }
    }
    if (r.Words.isEmpty()) {
        // A row with no commands succeeds without any traffic: it ends as Read for an inventory
        // and as Unchanged otherwise.
        EndRow(AiRow, FParams.Mode == TeFleetMode::Inventory ? TeFleetResult::Read : TeFleetResult::Unchanged);
        return;
    }
    // Orders of another run on this module would be confused with ours.
    if (FTrx.GetRunner().IsBusy(dev) || FRowOf.contains(dev)) {
        EndRow(AiRow, TeFleetResult::Failed, QStringLiteral("the module is busy with other commands"));
        return;
    }
    // PrepareOrders is optional. It runs before QueryOrders so that the catalog's query orders
    // exist and are reused instead of bare ones added by AddQuery.
    if (PrepareOrders)
        PrepareOrders(*dev);
    Queue(AiRow, dev, QueryOrders(*dev, r.Words), TeFleetStage::Read);
}

void TFleetRun::DeviceDone(TDevice *ADev)
{
    const auto it = FRowOf.constFind(ADev);
    if (it == FRowOf.constEnd())
        return;
    const int row = *it;
    // Queued, Restart, FindAgain and Done get no handling, so a done signal that arrives in one of
    // those stages is ignored.
    switch (FRows[row].Stage) {
    case TeFleetStage::Read: AfterRead(row, ADev); break;
    case TeFleetStage::Write: AfterWrite(row, ADev); break;
    case TeFleetStage::ReadBack: AfterReadBack(row, ADev); break;
    default: break;
    }
}

void TFleetRun::AfterRead(int AiRow, TDevice *ADev)
{
    TrFleetRow &r = FRows[AiRow];
    QStringList errors;
    for (const QString &w : r.Words) {
        const TQueryOrder *q = ADev->Orders.FindQueryCmd(w);
        // Each word gets either a value or a reason. A query order missing from the list counts as
        // not run.
        if (q && q->OrderStatus() == osSuccess)
            r.Values.insert(w, ModuleValue(*q));
        else {
            const QString why = q ? FailText(*q, w) : w + QStringLiteral(": not run");
            r.Errors.insert(w, why);
            errors << why;
        }
    }
    if (!errors.isEmpty()) {
        // The runner drops the rest after the first failure: that one is the reason.
        EndRow(AiRow, TeFleetResult::Failed, errors.first());
        return;
    }
    if (FParams.Mode == TeFleetMode::Inventory) {
        EndRow(AiRow, TeFleetResult::Read);
        return;
    }
    QList<TOrder *> writes;
    TOrder *addrWrite = nullptr;
    for (const TrFleetWant &w : r.Want) {
        const QString have = r.Values.value(w.sCmdWord);
        // A word with no value compares as an empty text, so any non-empty profile field makes it
        // a difference.
        if (SameValues(have, w.sValues)) {
            r.Unchanged << w.sCmdWord;
            continue;
        }
        r.Diffs << TrFleetDiff{w.sCmdWord, have, w.sValues};
        // Diff mode records the differences but creates no save orders, so below the row ends as
        // Differs.
        if (FParams.Mode != TeFleetMode::Apply)
            continue;
        // AddSave appends to the module's order list; AfterWrite relies on this when it looks only
        // at the last Diffs.size() orders.
        TSaveOrder *s = ADev->Orders.AddSave(w.sCmdWord, w.sValues);
        // Its address last: after it the module may answer elsewhere.
        if (w.sCmdWord.compare(FParams.sAddrCmd, Qt::CaseInsensitive) == 0)
            addrWrite = s;
        else
            writes << s;
    }
    if (addrWrite) {
        writes << addrWrite;
        // The report and the read-back follow the order of the writes.
        for (int i = 0; i < r.Diffs.size(); ++i)
            if (r.Diffs[i].sCmdWord.compare(FParams.sAddrCmd, Qt::CaseInsensitive) == 0) {
                // Moving the address difference to the end keeps Diffs in the same order as
                // writes.
                r.Diffs.append(r.Diffs.takeAt(i));
                break;
            }
    }
    // When every value already matches, the row ends as Unchanged in both Diff and Apply mode.
    if (r.Diffs.isEmpty()) {
        EndRow(AiRow, TeFleetResult::Unchanged);
        return;
    }
    if (FParams.Mode == TeFleetMode::Diff) {
        EndRow(AiRow, TeFleetResult::Differs);
        return;
    }
    Queue(AiRow, ADev, writes, TeFleetStage::Write);
}

void TFleetRun::AfterWrite(int AiRow, TDevice *ADev)
{
    TrFleetRow &r = FRows[AiRow];
    QStringList errors;
    // The save orders of this stage are the last ones added, one per difference.
    const int n = ADev->Orders.Count();
    QStringList written;
    // For example, with 5 orders on the module and 2 differences, indices 3 and 4 are checked; any
    // order in that range that is not a save order is passed over.
    for (int i = n - int(r.Diffs.size()); i < n; ++i) {
        const TOrder *o = ADev->Orders.GetItem(i);
        if (!o || o->OrderClass() != TOrderClass::Save)
            continue;
        const auto *s = static_cast<const TSaveOrder *>(o);
        if (s->OrderStatus() == osSuccess)
            written << s->sCmdWord();
        else {
            errors << FailText(*s, s->sCmdWord());
            r.Failed << s->sCmdWord();
        }
    }
    if (!errors.isEmpty()) {
        EndRow(AiRow, TeFleetResult::Failed, errors.first());
        return;
    }
    // A module that keeps its address is read back before its restart: it
    // answers at once then, not after its boot.
    if (!FParams.sRestartText.isEmpty() && !r.sNewIp.isEmpty()) {
        Restart(AiRow, ADev);
        return;
    }
    ReadBack(AiRow, ADev);
}

void TFleetRun::Restart(int AiRow, TDevice *ADev)
{
    // The row is taken out of FRowOf and FDevs because the module is expected to reappear at
    // sNewIp, possibly as a different device object, which NewDevice then attaches.
    TrFleetRow &r = FRows[AiRow];
    r.Stage = TeFleetStage::Restart;
    emit rowChanged(AiRow);
    // Not an order: a module restarting may never answer it.
    FTrx.SendStrToDev(ADev, FParams.sRestartText);
    // Each row's timer is held in FRowTimers; NewDevice and EndRow discard it by removing that
    // entry.
    auto timer = std::shared_ptr<TClockTimer>(FClock.CreateTimer());
    FRowTimers.insert(AiRow, timer);
    r.Stage = TeFleetStage::FindAgain;
    FRowOf.remove(ADev);
    FDevs[AiRow] = nullptr;
    timer->OnTimeout = [this, AiRow] { FindAgainTimeout(AiRow); };
    timer->Start(FParams.iFindAgainMs);
    // One search timer serves every moved row. It is created on first use and started only when
    // idle, so a later restart does not push back a search that is already pending.
    if (!FSearchTimer) {
        FSearchTimer = FClock.CreateTimer();
        FSearchTimer->OnTimeout = [this] { SearchMoved(); };
    }
    if (!FSearchTimer->IsActive())
        FSearchTimer->Start(FParams.iRestartSettleMs);
}

void TFleetRun::SearchMoved()
{
    // Unicast to the new addresses only: a broadcast would make every module
    // answer, and an answer from a module in the middle of its commands
    // would be taken for a reply to them.
    QList<quint32> addrs;
    for (int i = 0; i < FRows.size(); ++i)
        if (FRows[i].Stage == TeFleetStage::FindAgain)
            addrs << QHostAddress(FRows[i].sNewIp).toIPv4Address();
    // With no row left waiting, the timer is not started again, and searching stops until the next
    // Restart.
    if (addrs.isEmpty())
        return;
    FTrx.SearchBlock(addrs);
    FSearchTimer->Start(FParams.iSearchEveryMs);
}

void TFleetRun::NewDevice(TDevice *ADev)
{
    const QString mac = MacKey(ADev->DsMac);
    for (int i = 0; i < FRows.size(); ++i) {
        TrFleetRow &r = FRows[i];
        // Only rows in the FindAgain stage with the same normalized MAC match, and the first match
        // wins; a device that matches no row is ignored.
        if (r.Stage != TeFleetStage::FindAgain || r.sMac != mac)
            continue;
        FRowTimers.remove(i);
        FDevs[i] = ADev;
        r.sIpAfter = ADev->DsIp;
        r.sLocal = ADev->BindIP();
        ReadBack(i, ADev);
        return;
    }
}

void TFleetRun::FindAgainTimeout(int AiRow)
{
    FRowTimers.remove(AiRow);
    TrFleetRow &r = FRows[AiRow];
    // This check covers a timeout that fires after the row was found again or has already ended.
    if (r.Stage != TeFleetStage::FindAgain)
        return;
    r.Failed = r.Words.isEmpty() ? QStringList() : QStringList{FParams.sAddrCmd};
    // For example, an iFindAgainMs of 30000 shows as "30 s".
    EndRow(AiRow, TeFleetResult::Failed,
           QStringLiteral("did not answer at its new address %1 within %2 s after the restart (not retried)")
               .arg(r.sNewIp)
               .arg(FParams.iFindAgainMs / 1000.0));
}

void TFleetRun::ReadBack(int AiRow, TDevice *ADev)
{
    TrFleetRow &r = FRows[AiRow];
    // PrepareOrders runs again when the first differing command has no query order, as on a device
    // object that NewDevice attached after a restart.
    if (PrepareOrders && !ADev->Orders.FindQueryCmd(r.Diffs.first().sCmdWord))
        PrepareOrders(*ADev);
    QStringList words;
    for (const TrFleetDiff &d : r.Diffs)
        words << d.sCmdWord;
    Queue(AiRow, ADev, QueryOrders(*ADev, words), TeFleetStage::ReadBack);
}

void TFleetRun::AfterReadBack(int AiRow, TDevice *ADev)
{
    // Only the differing commands are read back, and each is compared with the profile's value,
    // not with the value first read; each goes into either Changed or Failed.
    TrFleetRow &r = FRows[AiRow];
    QStringList errors;
    for (const TrFleetDiff &d : r.Diffs) {
        const TQueryOrder *q = ADev->Orders.FindQueryCmd(d.sCmdWord);
        if (!q || q->OrderStatus() != osSuccess) {
            errors << (q ? FailText(*q, d.sCmdWord) : d.sCmdWord + QStringLiteral(": not read back"));
            r.Failed << d.sCmdWord;
        } else if (!SameValues(ModuleValue(*q), d.sProfile)) {
            errors << QStringLiteral("%1: reads back %2, not %3").arg(d.sCmdWord, ModuleValue(*q), d.sProfile);
            r.Failed << d.sCmdWord;
        } else {
            r.Changed << d.sCmdWord;
        }
    }
    // For a moved module NewDevice has already set sIpAfter; otherwise the device's current
    // address is used.
    if (r.sIpAfter.isEmpty())
        r.sIpAfter = ADev->DsIp;
    // A module that kept its address is restarted only after a clean read-back, and the row ends
    // as Changed without waiting for the module to come back.
    if (errors.isEmpty() && !FParams.sRestartText.isEmpty() && r.sNewIp.isEmpty()) {
        r.Stage = TeFleetStage::Restart;
        emit rowChanged(AiRow);
        // Not an order: a module restarting may never answer it.
        FTrx.SendStrToDev(ADev, FParams.sRestartText);
    }
    if (errors.isEmpty())
        EndRow(AiRow, TeFleetResult::Changed);
    else
        EndRow(AiRow, TeFleetResult::Failed, errors.join(QStringLiteral("; ")));
}

void TFleetRun::EndRow(int AiRow, TeFleetResult AResult, const QString &AsError)
{
    TrFleetRow &r = FRows[AiRow];
    // Ending a row twice would decrement FiActive and FiOpen twice, so a row that is already Done
    // is left as it is.
    if (r.Stage == TeFleetStage::Done)
        return;
    r.Result = AResult;
    r.Stage = TeFleetStage::Done;
    if (!AsError.isEmpty())
        r.sError = AsError;
    if (r.sIpAfter.isEmpty())
        r.sIpAfter = r.sIpBefore;
    r.iEndMs = FClock.NowMs();
    // The FRowOf entry is removed only while it still points at this row.
    if (TDevice *dev = FDevs.value(AiRow); dev && FRowOf.value(dev, -1) == AiRow)
        FRowOf.remove(dev);
    FRowTimers.remove(AiRow);
    --FiActive;
    --FiOpen;
    emit rowChanged(AiRow);
    // When the last row ends, the search timer is stopped before finished is emitted.
    if (FiOpen == 0) {
        FbRunning = false;
        if (FSearchTimer)
            FSearchTimer->Stop();
        emit finished();
        return;
    }
    StartNext();
}

bool TFleetRun::AllSucceeded() const
{
    // A run with no rows counts as all succeeded.
    for (const TrFleetRow &r : FRows)
        if (!r.Succeeded())
            return false;
    return true;
}

QString TFleetRun::ResultName(TeFleetResult AResult)
{
    switch (AResult) {
    case TeFleetResult::Pending: return QStringLiteral("pending");
    case TeFleetResult::Read: return QStringLiteral("read");
    case TeFleetResult::Unchanged: return QStringLiteral("unchanged");
    case TeFleetResult::Differs: return QStringLiteral("differs");
    case TeFleetResult::Changed: return QStringLiteral("changed");
    case TeFleetResult::Failed: return QStringLiteral("failed");
    case TeFleetResult::Skipped: return QStringLiteral("skipped");
    case TeFleetResult::NotFound: return QStringLiteral("not found");
    }
    return QString();
}

bool TFleetRun::SameValues(const QString &AsModule, const QString &AsProfile)
{
    const QStringList a = CommaTextSplit(AsModule);
    const QStringList b = CommaTextSplit(AsProfile);
    // Fields are compared after trimming, and a field missing on one side reads as empty, so
    // trailing empty fields do not make a difference but an extra non-empty one does.
    const qsizetype n = qMax(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (a.value(i).trimmed() != b.value(i).trimmed())
            return false;
    return true;
}
