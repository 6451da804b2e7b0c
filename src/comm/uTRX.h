#pragma once
// The transceiver base shared by the UDP and serial transports: the device
// registry, the reply parser, the per-device send queues and the timer that
// works them off with resends and time-outs, and the callbacks that carry
// results to the window.
//
// Transport seam (what a transport subclass does):
//   - override DoSendStr(ADev, AsStr): put one text on the wire to one device.
//     Failures are the transport's to log; the engine resends or times out.
//   - hand every piece of text received from a known device to
//     PerformParseOrder(ADev, AsRcv), and a datagram from an unknown sender to
//     PerformParseSearch(AsRcv, ABinding) (which may add a device);
//     PerformReceived(AsRcv, ABinding) makes that choice by the sender.
//   - implement the transport-specific ISend operations (GetCurrentDev,
//     SetCurrentDev, GetDevsHint, SetTrxParam, GetIsActive, SetIsActive,
//     Search, CreatLogCtrl); override RegisterOnNewDev/RegisterOnCanStatus to
//     ignore them where the transport has no use for them.
// All of it runs on the thread that owns the transceiver object: a transport
// that receives on other threads posts the text to that thread first.
//
// Two ways to send: queued (a workflow sets an order to osUnExecuted and pushes
// it on ADev->Queue; the send passes send it, wait, resend and time it out) and
// direct (SendStrToDev and friends: straight to the wire, no state).
//
// Send passes: each pass looks at the head order of every device's queue and
// moves it on one step (send, drop on failure, remove on success, report a
// time-out). The timer runs a pass every interval (restarting the interval
// after it); a reply that completes an order runs a pass at once, so that the
// next order goes out without waiting. Only timer passes resend and time out,
// and an order first sent by a reply's pass is left alone by the next tick,
// so every order gets at least one full interval before it is sent again.

#include "comm/uParse.h"
#include "comm/uSendIntf.h"

#include <QObject>
#include <QTimer>

#include <memory>

class TTrx : public QObject, public ISend {
    Q_OBJECT
public:
    static constexpr unsigned kDefTmrIntervalMs = 1000;
    static constexpr int kDefReSendNum = 3;
    // Shorter intervals (0 from a mistyped setting) would spin the timer.
    static constexpr unsigned kMinTmrIntervalMs = 10;

    explicit TTrx(QObject *AOwner = nullptr);
    ~TTrx() override;

    const TDevices &Devices() const { return FDevices; }

    // ISend: the parts shared by every transport.
    TDevices &GetDevices() override { return FDevices; }
    void SetQueueParams(unsigned AiTmrIntervalMs, int AiReSendNum) override;
    void SendStrToDev(TDevice *ADev, const QString &AsStr) override;
    void SendStrToDevs(const QString &AsStr) override;
    void SendOrderToDev(TDevice *ADev, TOrder *AOrder) override;
    void SendOrdersToDev(TDevice *ADev, const TOrders &AOrders, uint16_t AiMaxSendCount, int AiDelayMs) override;
    void SendOrderToDevs(TOrder *AOrder) override;
    void SendOrdersToDevs(const TOrders &AOrders, uint16_t AiMaxSendCount, int AiDelayMs) override;
    void RegisterOnNewDev(TNewDevEvent AEvent) override { OnNewDev = std::move(AEvent); }
    void RegisterOnRcvQuery(TRcvQueryEvent AEvent) override { OnRcvQuery = std::move(AEvent); }
    void RegisterOnRcvSave(TRcvSaveEvent AEvent) override { OnRcvSave = std::move(AEvent); }
    void RegisterOnRcvStr(TRcvStrEvent AEvent) override { OnRcvStr = std::move(AEvent); }
    void RegisterOnCanStatus(TRcvCanStatusEvent AEvent) override { OnRcvCanStatus = std::move(AEvent); }

    // Reply handling for text received from a known device.
    void PerformParseOrder(TDevice *ADev, const QString &AsRcv);
    // A datagram from an unknown sender: may add a device and raise OnNewDev.
    void PerformParseSearch(const QString &AsRcv, const TrBinding &ABinding);
    // A datagram as it came in on a binding (the peer is its sender): to reply
    // handling when the sender is a listed device, else to the search side.
    void PerformReceived(const QString &AsRcv, const TrBinding &ABinding);

    // One send pass as the timer runs it. Public so that a caller can drive the
    // passes itself (with the timer set to a long interval).
    void tmrSendTimer();

    int iReSendNum() const { return FiReSendNum; }
    int iTmrIntervalMs() const { return tmrSend->interval(); }
    // Number of send passes run so far (timer ticks and reply-driven passes).
    qint64 iPassCount() const { return FiPassCount; }

    // The parsers; a transport may replace the search parser (new search word).
    void SetParseSearch(std::shared_ptr<IParseSearch> AParse) { FIParseSearch = std::move(AParse); }
    void SetParseOrder(std::shared_ptr<IParseOrder> AParse) { FIParseOrder = std::move(AParse); }

protected:
    // The transport primitive: one text onto the wire to one device. Does
    // nothing here.
    virtual void DoSendStr(TDevice *ADev, const QString &AsStr);

    TNewDevEvent OnNewDev;
    TRcvQueryEvent OnRcvQuery;
    TRcvSaveEvent OnRcvSave;
    TRcvStrEvent OnRcvStr;
    TRcvCanStatusEvent OnRcvCanStatus;

private:
    void RunPass(bool bTick);
    void PassOneDevice(TDevice *dev, bool bTick);
    void ReportTimedOut(TDevice *dev, TOrder *order);
    void RequestPass();

    QTimer *tmrSend;
    int FiReSendNum = kDefReSendNum;
    TDevices FDevices;
    std::shared_ptr<IParseOrder> FIParseOrder;
    std::shared_ptr<IParseSearch> FIParseSearch;

    bool FbInPass = false;
    bool FbPassPending = false;
    bool FbTickPending = false;
    qint64 FiPassCount = 0;
};
