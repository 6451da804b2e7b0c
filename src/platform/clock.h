#pragma once
// Time as the engine sees it: the current time and single-shot timers. The
// send passes, the command-mode handshake and the upgrade stages take a clock,
// so that tests can move time on by hand (TManualClock) instead of sleeping,
// and can prove that something did not happen by advancing past the moment.
//
// Every timer fires on the thread that owns it; a clock and its timers are
// used from one thread.

#include <QtGlobal>

#include <functional>
#include <memory>

class TClockTimer {
public:
    virtual ~TClockTimer() = default;
    // Arms the timer to fire once, AiMs from now (0: at the next chance);
    // re-arming replaces a pending shot.
    virtual void Start(int AiMs) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;

    std::function<void()> OnTimeout;
};

class TClock {
public:
    virtual ~TClock() = default;
    // Milliseconds since an arbitrary, fixed start; never goes back.
    virtual qint64 NowMs() const = 0;
    virtual std::unique_ptr<TClockTimer> CreateTimer() = 0;

    // The real clock: a monotonic time and Qt's precise timers.
    static TClock &System();
};
