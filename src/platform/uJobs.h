#pragma once
// A small job facility: named one-shot signal waits, delayed jobs and
// cancelling, with every job run on the thread that owns the facility (the
// main thread). It carries the command-mode handshake: the serial transceiver
// raises a named signal when a reply piece is exactly what the handshake waits
// for, and the handshake's next step runs as a job.
//
// Jobs never run inside the call that armed or raised them: a raised signal or
// an expired delay queues its job on the event loop, so a job cannot re-enter
// its raiser. A job cancelled after it was queued but before it ran does not run.

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>

class QTimer;

class TJobs : public QObject {
    Q_OBJECT
public:
    using TJob = std::function<void()>;
    using THandle = qint64;

    explicit TJobs(QObject *parent = nullptr);
    ~TJobs() override;

    // The facility the program's named signals travel through. Created on first
    // use, on the calling thread; use it from the main thread.
    static TJobs &Global();

    // Arms a one-shot wait: the next time the signal is raised, the wait is
    // removed and the job runs once. owner tags the job for CancelOwner.
    THandle WaitSignal(const QString &name, TJob job, const void *owner = nullptr);
    // Raises a signal; may be called from any thread. Every wait armed on the
    // name at that moment fires; a signal nobody waits for is dropped.
    void Signal(const QString &name);
    // Runs the job once, ms milliseconds from now.
    THandle Delay(int ms, TJob job, const void *owner = nullptr);

    // Removes the waits armed on a signal (their jobs never run).
    void ClearSignalWaits(const QString &name);
    // Cancels one job, every job tagged with owner, or every pending job
    // (waits, delays and jobs queued but not yet run).
    void Cancel(THandle handle);
    void CancelOwner(const void *owner);
    void CancelAll();

    // Pending jobs of all kinds, and the waits armed on one signal.
    int PendingCount() const;
    int WaitCount(const QString &name) const;

private:
    struct TEntry {
        TJob job;
        const void *owner = nullptr;
        QString signal;          // waits: the signal name
        QTimer *timer = nullptr; // delays: the timer
    };
    THandle Add(TEntry entry);
    void RaiseNow(const QString &name);
    void Queue(THandle handle);
    void RunQueued(THandle handle);
    void Drop(THandle handle);

    THandle FNext = 1;
    QMap<THandle, TEntry> FWaits;   // armed signal waits, in arming order
    QHash<THandle, TEntry> FDelays; // running delays
    QHash<THandle, TEntry> FQueued; // fired, waiting for the event loop
};
