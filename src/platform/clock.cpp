/*
 * Backs TClock with a QElapsedTimer started at construction and gives each timer its own
 * single-shot QTimer; System hands out one function-local instance.
 */
#include "platform/clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

class TQtClockTimer final : public TClockTimer {
public:
    TQtClockTimer()
    {
        // Precise: a shot never comes early, so a resend never follows its
        // send by less than the interval.
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setSingleShot(true);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            // OnTimeout may be unset, so a shot with no handler does nothing.
            if (OnTimeout)
                OnTimeout();
        });
    }
    // Negative delays are clamped to 0, firing at the next event-loop chance.
    void Start(int AiMs) override { FTimer.start(qMax(0, AiMs)); }
    void Stop() override { FTimer.stop(); }
    bool IsActive() const override { return FTimer.isActive(); }

private:
    QTimer FTimer;
};

class TQtClock final : public TClock {
public:
    TQtClock() { FStart.start(); }
    qint64 NowMs() const override { return FStart.elapsed(); }
    std::unique_ptr<TClockTimer> CreateTimer() override { return std::make_unique<TQtClockTimer>(); }

private:
    QElapsedTimer FStart;
};

} // namespace

TClock &TClock::System()
{
    static TQtClock clock;
    return clock;
}
