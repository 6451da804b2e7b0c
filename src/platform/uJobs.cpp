/*
 * Keeps each pending job in one of three maps, by stage: FWaits holds signal waits, FDelays holds
 * running timers, and FQueued holds jobs that have fired but not yet run. A raised signal or an
 * expired timer moves the entry into FQueued. RunQueued takes the entry out just before calling
 * the job, so a cancel removes it from whichever map holds it, and a job runs at most once.
 */
#include "platform/uJobs.h"

#include <QThread>
#include <QTimer>

TJobs::TJobs(QObject *parent) : QObject(parent) {}

TJobs::~TJobs()
{
    CancelAll();
}

TJobs &TJobs::Global()
{
    static TJobs jobs;
    return jobs;
}

TJobs::THandle TJobs::Add(TEntry entry)
{
    // Handles start at 1 and only grow, so no handle is reused within one facility.
    const THandle h = FNext++;
    if (entry.timer)
        FDelays.insert(h, std::move(entry));
    else
        FWaits.insert(h, std::move(entry));
    return h;
}

TJobs::THandle TJobs::WaitSignal(const QString &name, TJob job, const void *owner)
{
    TEntry e;
    e.job = std::move(job);
    e.owner = owner;
    e.signal = name;
    return Add(std::move(e));
}

void TJobs::Signal(const QString &name)
{
    // When the signal is raised from another thread, the lookup is posted to the facility's own
    // thread, so the maps are touched only there.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, name] { RaiseNow(name); }, Qt::QueuedConnection);
        return;
    }
    RaiseNow(name);
}

void TJobs::RaiseNow(const QString &name)
{
    QList<THandle> fired;
    for (auto it = FWaits.cbegin(); it != FWaits.cend(); ++it) {
        if (it->signal == name)
            fired << it.key();
    }
    // Handles are collected before any entry is moved, so FWaits is not changed while it is being
    // iterated; waits fire in handle order because FWaits is ordered.
    for (THandle h : fired)
        FQueued.insert(h, FWaits.take(h));
    for (THandle h : fired)
        Queue(h);
}

TJobs::THandle TJobs::Delay(int ms, TJob job, const void *owner)
{
    TEntry e;
    e.job = std::move(job);
    e.owner = owner;
    e.timer = new QTimer(this);
    e.timer->setSingleShot(true);
    e.timer->setTimerType(Qt::PreciseTimer);
    QTimer *timer = e.timer;
    const THandle h = Add(std::move(e));
    connect(timer, &QTimer::timeout, this, [this, h] {
        auto it = FDelays.find(h);
        if (it == FDelays.end())
            return;
        // The timeout already runs on the event loop, so the delay goes through FQueued and runs
        // at once instead of being queued again.
        TEntry fired = std::move(*it);
        FDelays.erase(it);
        // deleteLater is used because this timer is still delivering its timeout signal.
        fired.timer->deleteLater();
        fired.timer = nullptr;
        FQueued.insert(h, std::move(fired));
        RunQueued(h);
    });
    timer->start(qMax(0, ms));
    return h;
}

void TJobs::Queue(THandle handle)
{
    QMetaObject::invokeMethod(this, [this, handle] { RunQueued(handle); }, Qt::QueuedConnection);
}

void TJobs::RunQueued(THandle handle)
{
    auto it = FQueued.find(handle);
    if (it == FQueued.end())
        return; // cancelled meanwhile
    // The entry is erased before the job runs, so a job that re-arms, cancels itself or cancels
    // everything does not touch its own entry.
    TJob job = std::move(it->job);
    FQueued.erase(it);
    if (job)
        job();
}

void TJobs::Drop(THandle handle)
{
    FWaits.remove(handle);
    FQueued.remove(handle);
    auto it = FDelays.find(handle);
    if (it != FDelays.end()) {
        QTimer *timer = it->timer;
        FDelays.erase(it);
        timer->stop();
        timer->deleteLater();
    }
}

void TJobs::ClearSignalWaits(const QString &name)
{
    for (auto it = FWaits.begin(); it != FWaits.end();) {
        if (it->signal == name)
            it = FWaits.erase(it);
        else
            ++it;
    }
}

void TJobs::Cancel(THandle handle)
{
    Drop(handle);
}

void TJobs::CancelOwner(const void *owner)
{
    QList<THandle> handles;
    for (auto it = FWaits.cbegin(); it != FWaits.cend(); ++it)
        if (it->owner == owner)
            handles << it.key();
    for (auto it = FDelays.cbegin(); it != FDelays.cend(); ++it)
        if (it->owner == owner)
            handles << it.key();
    for (auto it = FQueued.cbegin(); it != FQueued.cend(); ++it)
        if (it->owner == owner)
            handles << it.key();
    for (THandle h : handles)
        Drop(h);
}

void TJobs::CancelAll()
{
    QList<THandle> handles = FWaits.keys();
    handles += FDelays.keys();
    handles += FQueued.keys();
    for (THandle h : handles)
        Drop(h);
}

int TJobs::PendingCount() const
{
    return static_cast<int>(FWaits.size() + FDelays.size() + FQueued.size());
}

int TJobs::WaitCount(const QString &name) const
{
    int n = 0;
    for (const TEntry &e : FWaits)
        if (e.signal == name)
            ++n;
    return n;
}
