#pragma once
// The transceiver as the main window sees it, and the callbacks through which
// results come back. Both transports (UDP, serial) implement ISend; the window
// holds exactly one at a time. ISend does not own: the window owns the
// transceiver object and destroys it.
//
// Every callback runs on the thread that owns the transceiver (the main thread).
// Each Register* keeps one listener (a later call replaces it); more listeners
// connect to the transceiver's and the runner's signals.

#include "comm/uDevice.h"
#include "comm/uOrderRunner.h"
#include "model/uOrder.h"
#include "support/uRichEditCtrl.h"

#include <QString>
#include <any>
#include <cstdint>
#include <functional>
#include <memory>

using TNewDevEvent = std::function<void(TDevice *ADev)>;
using TRcvQueryEvent = std::function<void(TDevice *ADev, TQueryOrder *AOrder)>;
using TRcvSaveEvent = std::function<void(TDevice *ADev, TSaveOrder *AOrder)>;
using TRcvStrEvent = std::function<void(TDevice *ADev, const QString &AsStr)>;
using TRcvCanStatusEvent = std::function<void(TDevice *ADev, uint8_t ACanCmd, uint32_t ACanValue)>;

class ISend {
public:
    virtual TDevice *GetCurrentDev() = 0;
    virtual void SetCurrentDev(TDevice *ADev) = 0;
    virtual TDevices &GetDevices() = 0;
    // Where queued orders go: Enqueue, and the result signals.
    virtual TOrderRunner &GetRunner() = 0;
    virtual QString GetDevsHint() = 0;
    virtual void SetQueueParams(unsigned AiTmrIntervalMs, int AiReSendNum) = 0;
    // The transport's parameter record (TrUdpTrxParam, TrOpenCom); a record of
    // another type is ignored.
    virtual void SetTrxParam(const std::any &ApParam) = 0;
    virtual bool GetIsActive() = 0;
    virtual bool SetIsActive(bool AbActive) = 0;
    virtual void Search() = 0;
    // A new log writer over the given view, owned by the transport; replaces
    // any previous one.
    virtual TRichEditCtrl *CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) = 0;
    virtual void SendStrToDev(TDevice *ADev, const QString &AsStr) = 0;
    virtual void SendStrToDevs(const QString &AsStr) = 0;
    virtual void SendOrderToDev(TDevice *ADev, TOrder *AOrder) = 0;
    virtual void SendOrdersToDev(TDevice *ADev, const TOrders &AOrders, uint16_t AiMaxSendCount, int AiDelayMs) = 0;
    virtual void SendOrderToDevs(TOrder *AOrder) = 0;
    virtual void SendOrdersToDevs(const TOrders &AOrders, uint16_t AiMaxSendCount, int AiDelayMs) = 0;
    virtual void RegisterOnNewDev(TNewDevEvent AEvent) = 0;
    virtual void RegisterOnRcvQuery(TRcvQueryEvent AEvent) = 0;
    virtual void RegisterOnRcvSave(TRcvSaveEvent AEvent) = 0;
    virtual void RegisterOnRcvStr(TRcvStrEvent AEvent) = 0;
    virtual void RegisterOnCanStatus(TRcvCanStatusEvent AEvent) = 0;

protected:
    ~ISend() = default;
};
