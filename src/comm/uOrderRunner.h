#pragma once
// The order runner: the one place where orders wait for their device and
// where their status changes. Front ends (the window's read and set, the
// command-line verbs, scripts, profiles) hand it orders with Enqueue() and
// listen to its signals; none of them touches a queue or an order's status.
//
// Each device's orders go out one at a time: the head of its queue is sent at
// the next pass, resent at each following timer pass while unanswered (up to
// the resend limit), then marked timed out and, one pass later, reported; the
// rest of that device's queue is then dropped. A failure reply drops the rest
// too. An answer sends the device's next order at once (a pass that is not a
// timer pass); only timer passes resend and time out, and an order first sent
// by such an extra pass is left alone by the next tick, so every order gets at
// least one full interval before it is sent again. Devices are served side by
// side, one order each per pass.
//
// The wire may ask for a pause after each text (the serial port lets the
// module's answer come in first): a first send waits until the wire says it
// is ready, and a pass is scheduled for that moment.
//
// Signals are emitted synchronously on the runner's thread; a listener may
// enqueue more orders, refill a device's orders or remove devices from the
// registry.

#include "comm/uDevice.h"
#include "platform/clock.h"

#include <QObject>
#include <QSet>

#include <memory>

// What the runner needs from the transport.
class IOrderWire {
public:
    // Puts the order's text on the wire to the device.
    virtual void SendOrder(TDevice *ADev, TOrder *AOrder) = 0;
    // The earliest time (clock milliseconds) the next text may leave for the
    // device; anything not later than now means at once.
    virtual qint64 ReadyAtMs(const TDevice *ADev) const = 0;

protected:
    ~IOrderWire() = default;
};

class TOrderRunner : public QObject {
    Q_OBJECT
public:
    static constexpr unsigned kDefIntervalMs = 1000;
    static constexpr int kDefReSendNum = 3;
    // Shorter intervals (0 from a mistyped setting) would spin the timer.
    static constexpr unsigned kMinIntervalMs = 10;

    TOrderRunner(TDevices &ADevices, IOrderWire &AWire, TClock &AClock, QObject *AParent = nullptr);
    ~TOrderRunner() override;

    // Time between timer passes, and resends of an unanswered order.
    void SetQueueParams(unsigned AiIntervalMs, int AiReSendNum);
    int iIntervalMs() const { return FiIntervalMs; }
    int iReSendNum() const { return FiReSendNum; }

    // Queues orders of ADev's own collection, in the order given, each marked
    // unexecuted. Orders of another collection, and null, are ignored.
    void Enqueue(TDevice *ADev, TOrder *AOrder);
    void Enqueue(TDevice *ADev, const QList<TOrder *> &AOrders);
    // Drops what waits for the device; the dropped orders are not reported.
    void Cancel(TDevice *ADev);

    bool IsBusy(const TDevice *ADev) const { return ADev && !ADev->Queue.IsEmpty(); }
    // No device of the registry has a queued order.
    bool IsDrained() const;

    // A reply judged by the parser: the order of ADev now has AStatus
    // (success or failure). Reports it, steps the queue and runs a pass.
    void Finish(TDevice *ADev, TOrder *AOrder, TOrderStatus AStatus);

    // One timer pass, as the timer runs it (tests drive it directly).
    void Tick();
    // Passes run so far (timer passes and extra ones).
    qint64 iPassCount() const { return FiPassCount; }

signals:
    // An order got its result: osSuccess, osFailure or osRequestTimedOut.
    void orderFinished(TDevice *ADev, TOrder *AOrder, TOrderStatus AStatus);
    // The device's queue ran empty (all answered, or the rest dropped).
    void deviceDone(TDevice *ADev);
    // No device has anything queued any more.
    void drained();

private:
    void RunPass(bool AbTick);
    void PassOneDevice(TDevice *ADev, bool AbTick, qint64 AiNowMs);
    void ScheduleReady(qint64 AiAtMs, qint64 AiNowMs);
    void NoteIdle();
    bool Alive(const TDevice *ADev) const { return FDevices.Contains(ADev); }

    TDevices &FDevices;
    IOrderWire &FWire;
    TClock &FClock;
    std::unique_ptr<TClockTimer> FTick;
    std::unique_ptr<TClockTimer> FReady;
    int FiIntervalMs = static_cast<int>(kDefIntervalMs);
    int FiReSendNum = kDefReSendNum;
    qint64 FiPassCount = 0;
    qint64 FReadyAtMs = 0; // when FReady is armed: the moment it fires

    // Devices with queued orders, for deviceDone and drained.
    QSet<const TDevice *> FBusy;
    // Devices whose head order went out in a pass that was not a timer pass.
    QSet<const TDevice *> FSentOffTick;

    bool FbInPass = false;
    bool FbPassPending = false;
    bool FbTickPending = false;
    bool FbNotingIdle = false;
};
