/*
 * A clock whose time moves only through Advance. Each timer it creates adds itself to the clock's
 * list and removes itself when destroyed. Advance asks NextDue for the earliest armed timer, sets
 * the time to that timer's due moment, disarms it and runs its callback, so callbacks can arm
 * timers that still fire inside the same span.
 */
#include "platform/manualclock.h"

#include <algorithm>
#include <limits>

class TManualClock::TTimer final : public TClockTimer {
public:
    explicit TTimer(TManualClock &AClock) : FClock(&AClock) { FClock->FTimers.push_back(this); }
    ~TTimer() override
    {
        if (FClock)
            std::erase(FClock->FTimers, this);
    }
    void Start(int AiMs) override
    {
        if (!FClock)
            return;
        // Negative delays count as zero, so a timer armed with -5 at time 100 falls due at 100.
        FDueMs = FClock->FNowMs + std::max(0, AiMs);
        FSeq = FClock->FNextSeq++;
        FbActive = true;
    }
    void Stop() override { FbActive = false; }
    bool IsActive() const override { return FbActive; }

    TManualClock *FClock;
    qint64 FDueMs = 0;
    // Each Start takes a fresh number from the clock, so re-arming a timer puts it after timers
    // already armed for the same moment.
    qint64 FSeq = 0; // ties at one moment fire in arming order
    bool FbActive = false;
};

TManualClock::~TManualClock()
{
    // Timers may outlive the clock in a test's teardown order; they go inert.
    for (TTimer *t : FTimers)
        t->FClock = nullptr;
}

std::unique_ptr<TClockTimer> TManualClock::CreateTimer()
{
    return std::make_unique<TTimer>(*this);
}

TManualClock::TTimer *TManualClock::NextDue() const
{
    TTimer *best = nullptr;
    for (TTimer *t : FTimers) {
        if (!t->FbActive)
            continue;
        if (!best || t->FDueMs < best->FDueMs || (t->FDueMs == best->FDueMs && t->FSeq < best->FSeq))
            best = t;
    }
    return best;
}

void TManualClock::Advance(qint64 AiMs)
{
    const qint64 end = FNowMs + std::max<qint64>(0, AiMs);
    for (;;) {
        TTimer *t = NextDue();
        if (!t || t->FDueMs > end)
            break;
        FNowMs = std::max(FNowMs, t->FDueMs);
        t->FbActive = false;
        if (t->OnTimeout)
            t->OnTimeout(); // may delete or re-arm any timer, this one included
    }
    FNowMs = end;
}

bool TManualClock::AdvanceToNext()
{
    TTimer *t = NextDue();
    if (!t)
        return false;
    // Advancing by exactly the gap fires this timer and every other one due in the same
    // millisecond, because Advance goes on until the next due time lies past the end.
    Advance(t->FDueMs - FNowMs);
    return true;
}

int TManualClock::PendingCount() const
{
    return static_cast<int>(std::count_if(FTimers.begin(), FTimers.end(), [](const TTimer *t) { return t->FbActive; }));
}
