#include "comm/uTRX.h"

#include "comm/uParseImpl.h"
#include "platform/ansi.h"
#include "support/uGlobals.h"

#include <algorithm>

TTrx::TTrx(QObject *AOwner)
    : QObject(AOwner)
    , tmrSend(new QTimer(this))
{
    auto parser = std::make_shared<TMultiOrderParse>(gsDefSearchWord);
    FIParseSearch = parser;
    FIParseOrder = std::make_shared<TMultiOrderParse>(gsDefSearchWord);
    // Precise: a tick never comes before the interval is over, so a resend
    // never follows its send by less than one interval.
    tmrSend->setTimerType(Qt::PreciseTimer);
    tmrSend->setInterval(static_cast<int>(kDefTmrIntervalMs));
    connect(tmrSend, &QTimer::timeout, this, &TTrx::tmrSendTimer);
    tmrSend->start();
}

TTrx::~TTrx()
{
    tmrSend->stop();
}

void TTrx::SetQueueParams(unsigned AiTmrIntervalMs, int AiReSendNum)
{
    tmrSend->stop();
    FiReSendNum = AiReSendNum;
    tmrSend->setInterval(static_cast<int>(std::clamp<unsigned>(AiTmrIntervalMs, kMinTmrIntervalMs, INT32_MAX)));
    tmrSend->start();
}

void TTrx::DoSendStr(TDevice *ADev, const QString &AsStr)
{
    Q_UNUSED(ADev);
    Q_UNUSED(AsStr);
}

void TTrx::SendStrToDev(TDevice *ADev, const QString &AsStr)
{
    if (ADev)
        DoSendStr(ADev, AsStr);
}

void TTrx::SendStrToDevs(const QString &AsStr)
{
    // By index with a fresh bound each time: a transport may run the event
    // loop inside a send, and handlers may change the registry meanwhile.
    for (int i = 0; i < FDevices.Count(); ++i) {
        TDevice *dev = FDevices.GetItem(i);
        if (dev && dev->DbChecked)
            SendStrToDev(dev, AsStr);
    }
}

void TTrx::SendOrderToDev(TDevice *ADev, TOrder *AOrder)
{
    if (AOrder)
        SendStrToDev(ADev, AOrder->sToSendText);
}

void TTrx::SendOrderToDevs(TOrder *AOrder)
{
    if (AOrder)
        SendStrToDevs(AOrder->sToSendText);
}

void TTrx::SendOrdersToDev(TDevice *ADev, const TOrders &AOrders, uint16_t AiMaxSendCount, int AiDelayMs)
{
    Q_UNUSED(AiMaxSendCount);
    Q_UNUSED(AiDelayMs);
    // Texts are copied first: the collection may be changed by a handler that
    // runs while a transport sends.
    QStringList texts;
    for (int i = 0; i < AOrders.Count(); ++i) {
        const TOrder *o = AOrders.GetItem(i);
        if (o->OrderClass() == TOrderClass::Query && !static_cast<const TQueryOrder *>(o)->bExpand)
            continue; // rows out of sight are not read
        texts << o->sToSendText;
    }
    for (const QString &t : texts)
        SendStrToDev(ADev, t);
}

void TTrx::SendOrdersToDevs(const TOrders &AOrders, uint16_t AiMaxSendCount, int AiDelayMs)
{
    for (int i = 0; i < FDevices.Count(); ++i) {
        TDevice *dev = FDevices.GetItem(i);
        if (dev && dev->DbChecked)
            SendOrdersToDev(dev, AOrders, AiMaxSendCount, AiDelayMs);
    }
}

void TTrx::tmrSendTimer()
{
    RunPass(true);
}

void TTrx::RequestPass()
{
    RunPass(false);
}

void TTrx::RunPass(bool bTick)
{
    if (FbInPass) {
        // A transport ran the event loop inside a send and a reply (or the
        // timer) asked for a pass: run it when this one is done instead of
        // nesting.
        FbPassPending = true;
        FbTickPending = FbTickPending || bTick;
        return;
    }
    FbInPass = true;
    // A tick restarts the interval, so the next tick comes one full interval
    // after this pass. A pass started by a reply leaves the timer alone: with
    // many devices answering, restarting it at every reply would hold off the
    // resends and time-outs of a device that does not answer.
    if (bTick)
        tmrSend->stop();
    struct TDone {
        TTrx *self;
        ~TDone()
        {
            self->FbInPass = false;
            if (!self->tmrSend->isActive())
                self->tmrSend->start();
        }
    } done{this};

    bool bThisTick = bTick;
    for (;;) {
        FbPassPending = false;
        FbTickPending = false;
        ++FiPassCount;
        const int n = FDevices.Count();
        for (int i = 0; i < n; ++i) {
            TDevice *dev = FDevices.GetItem(i);
            if (dev && !dev->Queue.IsEmpty())
                PassOneDevice(dev, bThisTick);
        }
        if (!FbPassPending)
            break;
        bThisTick = FbTickPending;
    }
}

void TTrx::PassOneDevice(TDevice *dev, bool bTick)
{
    TOrder *order = dev->Queue.Peek();
    if (!dev->Orders.Contains(order)) {
        // The orders were replaced under the queue: what it refers to is gone.
        dev->Queue.Clear();
        return;
    }
    switch (order->OrderStatus()) {
    case osUnExecuted:
        order->ResetSendNum();
        order->SetOrderStatus(osWaitResult);
        dev->bSentOffTick = !bTick;
        SendOrderToDev(dev, order);
        break;
    case osFailure:
        dev->Queue.Clear();
        break;
    case osSuccess:
        dev->Queue.Pop();
        break;
    case osWaitResult:
        // Only the timer resends and times out. A pass started by another
        // device's reply leaves a waiting order alone, and an order sent in
        // such a pass gets one more tick, so that no order is resent or timed
        // out before a full interval has passed since it went out.
        if (!bTick)
            break;
        if (dev->bSentOffTick) {
            dev->bSentOffTick = false;
            break;
        }
        if (order->iSendedNum() < FiReSendNum) {
            order->IncSendNum();
            SendOrderToDev(dev, order);
        } else {
            order->SetOrderStatus(osRequestTimedOut);
        }
        break;
    case osRequestTimedOut:
        ReportTimedOut(dev, order);
        break;
    }
}

void TTrx::ReportTimedOut(TDevice *dev, TOrder *order)
{
    if (order->OrderClass() == TOrderClass::Query && OnRcvQuery)
        OnRcvQuery(dev, static_cast<TQueryOrder *>(order));
    else if (order->OrderClass() == TOrderClass::Save && OnRcvSave)
        OnRcvSave(dev, static_cast<TSaveOrder *>(order));
    if (FDevices.Contains(dev)) // the handler may have removed the device
        dev->Queue.Clear();
}

void TTrx::PerformParseOrder(TDevice *ADev, const QString &AsRcv)
{
    if (!ADev || !FDevices.Contains(ADev) || !FIParseOrder)
        return;
    // Through the 8-bit code page and back, so that what the handlers see is
    // what that code page can carry.
    const QString text = AnsiToString(StringToAnsi(AsRcv));
    if (OnRcvStr) {
        OnRcvStr(ADev, text);
        if (!FDevices.Contains(ADev))
            return;
    }
    const QList<TOrder *> orders = FIParseOrder->GetArrOrder(*ADev, text);
    for (TOrder *order : orders) {
        // A handler may remove the device or refill its orders; what is gone
        // is not touched again.
        if (!FDevices.Contains(ADev) || !ADev->Orders.Contains(order))
            return;
        TOrderStatus status;
        if (order->OrderClass() == TOrderClass::Query) {
            auto *q = static_cast<TQueryOrder *>(order);
            status = FIParseOrder->GetQueryOrder(*q, q->Params, order->sNewRcv);
            if (OnRcvQuery)
                OnRcvQuery(ADev, q);
        } else if (order->OrderClass() == TOrderClass::Save) {
            auto *s = static_cast<TSaveOrder *>(order);
            status = FIParseOrder->GetSaveOrder(*s, order->sNewRcv);
            if (OnRcvSave)
                OnRcvSave(ADev, s);
        } else {
            continue;
        }
        if (!FDevices.Contains(ADev))
            return;
        if (status == osFailure) {
            ADev->Queue.Clear();
        } else if (status == osSuccess) {
            if (ADev->Queue.Peek() == order)
                ADev->Queue.Pop();
            RequestPass();
        }
    }
}

void TTrx::PerformParseSearch(const QString &AsRcv, const TrBinding &ABinding)
{
    if (!FIParseSearch)
        return;
    TDevice *dev = FIParseSearch->AddNewDev(FDevices, AsRcv, ABinding);
    if (dev && OnNewDev)
        OnNewDev(dev);
}

void TTrx::PerformReceived(const QString &AsRcv, const TrBinding &ABinding)
{
    if (TDevice *dev = FDevices.GetDevByPeer(ABinding))
        PerformParseOrder(dev, AsRcv);
    else
        PerformParseSearch(AsRcv, ABinding);
}
