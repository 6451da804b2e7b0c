#include "comm/uOrderRunner.h"

#include <algorithm>
#include <climits>

TOrderRunner::TOrderRunner(TDevices &ADevices, IOrderWire &AWire, TClock &AClock, QObject *AParent)
    : QObject(AParent)
    , FDevices(ADevices)
    , FWire(AWire)
    , FClock(AClock)
    , FTick(AClock.CreateTimer())
    , FReady(AClock.CreateTimer())
{
    FTick->OnTimeout = [this] { Tick(); };
    FReady->OnTimeout = [this] { RunPass(false); };
    // The timer runs from the start, whether or not anything is queued:
    // passes over empty queues do nothing.
    FTick->Start(FiIntervalMs);
}

TOrderRunner::~TOrderRunner()
{
    FTick->OnTimeout = nullptr;
    FReady->OnTimeout = nullptr;
}

void TOrderRunner::SetQueueParams(unsigned AiIntervalMs, int AiReSendNum)
{
    FiReSendNum = AiReSendNum;
    FiIntervalMs = static_cast<int>(std::clamp<unsigned>(AiIntervalMs, kMinIntervalMs, INT_MAX));
    FTick->Start(FiIntervalMs);
}

void TOrderRunner::Enqueue(TDevice *ADev, TOrder *AOrder)
{
    if (!ADev || !AOrder || !ADev->Orders.Contains(AOrder))
        return;
    AOrder->SetOrderStatus(osUnExecuted);
    ADev->Queue.Push(AOrder);
    FBusy.insert(ADev);
}

void TOrderRunner::Enqueue(TDevice *ADev, const QList<TOrder *> &AOrders)
{
    for (TOrder *order : AOrders)
        Enqueue(ADev, order);
}

void TOrderRunner::Cancel(TDevice *ADev)
{
    if (!ADev || ADev->Queue.IsEmpty())
        return;
    ADev->Queue.Clear();
    NoteIdle();
}

bool TOrderRunner::IsDrained() const
{
    for (int i = 0; i < FDevices.Count(); ++i)
        if (!FDevices.GetItem(i)->Queue.IsEmpty())
            return false;
    return true;
}

void TOrderRunner::Finish(TDevice *ADev, TOrder *AOrder, TOrderStatus AStatus)
{
    if (!Alive(ADev) || !ADev->Orders.Contains(AOrder))
        return;
    AOrder->SetOrderStatus(AStatus);
    emit orderFinished(ADev, AOrder, AStatus);
    // A listener may have removed the device or refilled its orders.
    if (!Alive(ADev)) {
        NoteIdle();
        return;
    }
    if (AStatus == osFailure) {
        ADev->Queue.Clear();
        NoteIdle();
    } else if (AStatus == osSuccess) {
        if (ADev->Queue.Peek() == AOrder)
            ADev->Queue.Pop();
        RunPass(false);
    }
}

void TOrderRunner::Tick()
{
    RunPass(true);
}

void TOrderRunner::RunPass(bool AbTick)
{
    if (FbInPass) {
        // A reply came in while this pass was sending (a transport that
        // answers inside the send): run it when this pass is done instead of
        // nesting.
        FbPassPending = true;
        FbTickPending = FbTickPending || AbTick;
        return;
    }
    FbInPass = true;
    // A tick restarts the interval, so the next tick comes one full interval
    // after this pass. An extra pass leaves the timer alone: with many devices
    // answering, restarting it at every reply would hold off the resends and
    // time-outs of a device that does not answer.
    if (AbTick)
        FTick->Stop();
    bool bThisTick = AbTick;
    for (;;) {
        FbPassPending = false;
        FbTickPending = false;
        ++FiPassCount;
        const qint64 now = FClock.NowMs();
        const int n = FDevices.Count();
        for (int i = 0; i < n; ++i) {
            TDevice *dev = FDevices.GetItem(i);
            if (dev && !dev->Queue.IsEmpty())
                PassOneDevice(dev, bThisTick, now);
        }
        if (!FbPassPending)
            break;
        bThisTick = FbTickPending;
    }
    FbInPass = false;
    if (!FTick->IsActive())
        FTick->Start(FiIntervalMs);
    NoteIdle();
}

void TOrderRunner::PassOneDevice(TDevice *ADev, bool AbTick, qint64 AiNowMs)
{
    TOrder *order = ADev->Queue.Peek();
    if (!ADev->Orders.Contains(order)) {
        // The orders were replaced under the queue: what it refers to is gone.
        ADev->Queue.Clear();
        return;
    }
    switch (order->OrderStatus()) {
    case osUnExecuted: {
        const qint64 readyAt = FWire.ReadyAtMs(ADev);
        if (readyAt > AiNowMs) {
            ScheduleReady(readyAt, AiNowMs);
            break;
        }
        order->ResetSendNum();
        order->SetOrderStatus(osWaitResult);
        if (AbTick)
            FSentOffTick.remove(ADev);
        else
            FSentOffTick.insert(ADev);
        FWire.SendOrder(ADev, order);
        break;
    }
    case osFailure:
        ADev->Queue.Clear();
        break;
    case osSuccess:
        ADev->Queue.Pop();
        break;
    case osWaitResult:
        // Only the timer resends and times out; an order sent by an extra
        // pass gets one more tick, so that no order is resent or timed out
        // before a full interval has passed since it went out.
        if (!AbTick)
            break;
        if (FSentOffTick.remove(ADev))
            break;
        if (order->iSendedNum() < FiReSendNum) {
            order->IncSendNum();
            FWire.SendOrder(ADev, order);
        } else {
            order->SetOrderStatus(osRequestTimedOut);
        }
        break;
    case osRequestTimedOut:
        emit orderFinished(ADev, order, osRequestTimedOut);
        if (Alive(ADev)) // the listener may have removed the device
            ADev->Queue.Clear();
        break;
    }
}

void TOrderRunner::ScheduleReady(qint64 AiAtMs, qint64 AiNowMs)
{
    const int wait = static_cast<int>(std::min<qint64>(AiAtMs - AiNowMs, INT_MAX));
    // Keep the earlier of two requested moments.
    if (FReady->IsActive() && FReadyAtMs <= AiAtMs)
        return;
    FReadyAtMs = AiAtMs;
    FReady->Start(wait);
}

void TOrderRunner::NoteIdle()
{
    if (FbNotingIdle || FbInPass || FBusy.isEmpty())
        return;
    FbNotingIdle = true;
    QList<TDevice *> done;
    for (auto it = FBusy.begin(); it != FBusy.end();) {
        const TDevice *dev = *it;
        const bool gone = !Alive(dev);
        if (gone || dev->Queue.IsEmpty()) {
            FSentOffTick.remove(dev);
            if (!gone)
                done << const_cast<TDevice *>(dev);
            it = FBusy.erase(it);
        } else {
            ++it;
        }
    }
    FbNotingIdle = false;
    // A listener may queue more, or remove devices, while we report.
    for (TDevice *dev : done)
        if (Alive(dev) && dev->Queue.IsEmpty() && !FBusy.contains(dev))
            emit deviceDone(dev);
    if (FBusy.isEmpty() && IsDrained())
        emit drained();
}
