#pragma once
// A clock that moves only when told to: Advance() fires the timers that fall
// due, in the order of their due times, with NowMs() standing at each one's
// moment while it runs. For tests and benchmarks that must not depend on the
// machine's speed.

#include "platform/clock.h"

#include <vector>

class TManualClock final : public TClock {
public:
    TManualClock() = default;
    ~TManualClock() override;
    TManualClock(const TManualClock &) = delete;
    TManualClock &operator=(const TManualClock &) = delete;

    qint64 NowMs() const override { return FNowMs; }
    std::unique_ptr<TClockTimer> CreateTimer() override;

    // Moves time on by AiMs, firing every timer due by then (also those armed
    // by a firing timer, when they fall inside the span).
    void Advance(qint64 AiMs);
    // Moves on to the next pending shot and fires it (and any due at the same
    // moment); false when no timer is armed.
    bool AdvanceToNext();
    // How many timers are armed.
    int PendingCount() const;

private:
    class TTimer;
    friend class TTimer;
    TTimer *NextDue() const;

    qint64 FNowMs = 0;
    qint64 FNextSeq = 0;
    std::vector<TTimer *> FTimers;
};
