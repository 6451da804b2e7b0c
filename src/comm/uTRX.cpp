#include "comm/uTRX.h"

#include "comm/uParseImpl.h"
#include "platform/ansi.h"
#include "support/uGlobals.h"

TTrx::TTrx(QObject *AOwner, TClock &AClock)
    : QObject(AOwner)
    , FClock(AClock)
    , FRunner(new TOrderRunner(FDevices, *this, AClock, this))
{
    FIParseSearch = std::make_shared<TMultiOrderParse>(gsDefSearchWord);
    FIParseOrder = std::make_shared<TMultiOrderParse>(gsDefSearchWord);
}

TTrx::~TTrx()
{
    // The runner refers to the registry: it goes first.
    delete FRunner;
}

void TTrx::SetQueueParams(unsigned AiTmrIntervalMs, int AiReSendNum)
{
    FRunner->SetQueueParams(AiTmrIntervalMs, AiReSendNum);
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
    // By index with a fresh bound each time: a test transport may answer
    // inside a send, and handlers may change the registry meanwhile.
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

void TTrx::RegisterOnNewDev(TNewDevEvent AEvent)
{
    disconnect(FOnNewDev);
    if (AEvent)
        FOnNewDev = connect(this, &TTrx::newDevice, this, std::move(AEvent));
}

namespace {
// One listener for the results of one order class, as the Register* callbacks
// of that class expect them.
template <class TOrd>
QMetaObject::Connection ConnectResults(TOrderRunner *ARunner, QObject *AContext, TOrderClass AClass,
                                       std::function<void(TDevice *, TOrd *)> AEvent)
{
    if (!AEvent)
        return {};
    return QObject::connect(ARunner, &TOrderRunner::orderFinished, AContext,
                            [AClass, ev = std::move(AEvent)](TDevice *d, TOrder *o, TOrderStatus) {
                                if (o->OrderClass() == AClass)
                                    ev(d, static_cast<TOrd *>(o));
                            });
}
} // namespace

void TTrx::RegisterOnRcvQuery(TRcvQueryEvent AEvent)
{
    disconnect(FOnRcvQuery);
    FOnRcvQuery = ConnectResults<TQueryOrder>(FRunner, this, TOrderClass::Query, std::move(AEvent));
}

void TTrx::RegisterOnRcvSave(TRcvSaveEvent AEvent)
{
    disconnect(FOnRcvSave);
    FOnRcvSave = ConnectResults<TSaveOrder>(FRunner, this, TOrderClass::Save, std::move(AEvent));
}

void TTrx::RegisterOnRcvStr(TRcvStrEvent AEvent)
{
    disconnect(FOnRcvStr);
    if (AEvent)
        FOnRcvStr = connect(this, &TTrx::strReceived, this, std::move(AEvent));
}

void TTrx::RegisterOnCanStatus(TRcvCanStatusEvent AEvent)
{
    disconnect(FOnCanStatus);
    if (AEvent)
        FOnCanStatus = connect(this, &TTrx::canStatus, this,
                               [ev = std::move(AEvent)](TDevice *d, quint8 cmd, quint32 value) { ev(d, cmd, value); });
}

void TTrx::PerformParseOrder(TDevice *ADev, const QString &AsRcv)
{
    if (!ADev || !FDevices.Contains(ADev) || !FIParseOrder)
        return;
    // Through the 8-bit code page and back, so that what the listeners see is
    // what that code page can carry.
    const QString text = AnsiToString(StringToAnsi(AsRcv));
    emit strReceived(ADev, text);
    if (!FDevices.Contains(ADev))
        return;
    const QList<TOrder *> orders = FIParseOrder->GetArrOrder(*ADev, text);
    for (TOrder *order : orders) {
        // A listener may remove the device or refill its orders; what is gone
        // is not touched again.
        if (!FDevices.Contains(ADev) || !ADev->Orders.Contains(order))
            return;
        TOrderStatus status;
        if (order->OrderClass() == TOrderClass::Query) {
            auto *q = static_cast<TQueryOrder *>(order);
            status = FIParseOrder->GetQueryOrder(*q, q->Params, order->sNewRcv);
        } else if (order->OrderClass() == TOrderClass::Save) {
            status = FIParseOrder->GetSaveOrder(*order, order->sNewRcv);
        } else {
            continue;
        }
        FRunner->Finish(ADev, order, status);
    }
}

void TTrx::PerformParseSearch(const QString &AsRcv, const TrBinding &ABinding)
{
    if (!FIParseSearch)
        return;
    if (TDevice *dev = FIParseSearch->AddNewDev(FDevices, AsRcv, ABinding)) {
        FbFullReported = false;
        emit newDevice(dev);
        return;
    }
    if (FDevices.Count() >= FDevices.MaxCount() && !FbFullReported) {
        FbFullReported = true;
        emit registryFull(FDevices.MaxCount());
    }
}

void TTrx::PerformReceived(const QString &AsRcv, const TrBinding &ABinding)
{
    if (TDevice *dev = FDevices.GetDevByPeer(ABinding))
        PerformParseOrder(dev, AsRcv);
    else
        PerformParseSearch(AsRcv, ABinding);
}
