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
// Two ways to send: queued (a front end hands orders to Runner().Enqueue; the
// runner sends them, waits, resends and times them out, and reports each
// result through its signals) and direct (SendStrToDev and friends: straight
// to the wire, no state).
//
// Events with several listeners are Qt signals (newDevice, strReceived,
// canStatus here; orderFinished, deviceDone, drained on the runner). The
// Register* operations of ISend remain for a single listener each: a later
// call replaces the earlier one.

#include "comm/uParse.h"
#include "comm/uSendIntf.h"

#include "comm/uOrderRunner.h"
#include "platform/clock.h"

#include <QObject>

#include <memory>

class TTrx : public QObject, public ISend, protected IOrderWire {
    Q_OBJECT
public:
    static constexpr unsigned kDefTmrIntervalMs = TOrderRunner::kDefIntervalMs;
    static constexpr int kDefReSendNum = TOrderRunner::kDefReSendNum;
    static constexpr unsigned kMinTmrIntervalMs = TOrderRunner::kMinIntervalMs;

    explicit TTrx(QObject *AOwner = nullptr, TClock &AClock = TClock::System());
    ~TTrx() override;

    const TDevices &Devices() const { return FDevices; }
    TClock &Clock() const { return FClock; }

    // ISend: the parts shared by every transport.
    TDevices &GetDevices() override { return FDevices; }
    TOrderRunner &GetRunner() override { return *FRunner; }
    void SetQueueParams(unsigned AiTmrIntervalMs, int AiReSendNum) override;
    void SendStrToDev(TDevice *ADev, const QString &AsStr) override;
    void SendStrToDevs(const QString &AsStr) override;
    void SendOrderToDev(TDevice *ADev, TOrder *AOrder) override;
    void SendOrdersToDev(TDevice *ADev, const TOrders &AOrders, uint16_t AiMaxSendCount, int AiDelayMs) override;
    void SendOrderToDevs(TOrder *AOrder) override;
    void SendOrdersToDevs(const TOrders &AOrders, uint16_t AiMaxSendCount, int AiDelayMs) override;
    void RegisterOnNewDev(TNewDevEvent AEvent) override;
    void RegisterOnRcvQuery(TRcvQueryEvent AEvent) override;
    void RegisterOnRcvSave(TRcvSaveEvent AEvent) override;
    void RegisterOnRcvStr(TRcvStrEvent AEvent) override;
    void RegisterOnCanStatus(TRcvCanStatusEvent AEvent) override;

    // Reply handling for text received from a known device.
    void PerformParseOrder(TDevice *ADev, const QString &AsRcv);
    // A datagram from an unknown sender: may add a device and emit newDevice.
    void PerformParseSearch(const QString &AsRcv, const TrBinding &ABinding);
    // A datagram as it came in on a binding (the peer is its sender): to reply
    // handling when the sender is a listed device, else to the search side.
    void PerformReceived(const QString &AsRcv, const TrBinding &ABinding);

    // One send pass as the timer runs it (tests drive the passes themselves,
    // with the timer set to a long interval or a manual clock).
    void tmrSendTimer() { FRunner->Tick(); }

    int iReSendNum() const { return FRunner->iReSendNum(); }
    int iTmrIntervalMs() const { return FRunner->iIntervalMs(); }
    qint64 iPassCount() const { return FRunner->iPassCount(); }

    // The parsers; a transport may replace the search parser (new search word).
    void SetParseSearch(std::shared_ptr<IParseSearch> AParse) { FIParseSearch = std::move(AParse); }
    void SetParseOrder(std::shared_ptr<IParseOrder> AParse) { FIParseOrder = std::move(AParse); }

signals:
    // A search reply made a new registry entry.
    void newDevice(TDevice *ADev);
    // Every piece of text received from a known device, before any parsing
    // (after the round trip through the 8-bit code page).
    void strReceived(TDevice *ADev, const QString &AsStr);
    // A CAN gateway's status frame.
    void canStatus(TDevice *ADev, quint8 ACanCmd, quint32 ACanValue);
    // A search reply was not listed because the registry holds AMax devices
    // already (a flood, or a LAN larger than we list); once until it has room.
    void registryFull(int AMax);

protected:
    // The transport primitive: one text onto the wire to one device. Does
    // nothing here.
    virtual void DoSendStr(TDevice *ADev, const QString &AsStr);

    // IOrderWire: queued orders go out through SendOrderToDev; a transport
    // that needs a pause after each text says so in ReadyAtMs.
    void SendOrder(TDevice *ADev, TOrder *AOrder) override { SendOrderToDev(ADev, AOrder); }
    qint64 ReadyAtMs(const TDevice *) const override { return 0; }

private:
    TClock &FClock;
    bool FbFullReported = false;
    TDevices FDevices;
    TOrderRunner *FRunner;
    std::shared_ptr<IParseOrder> FIParseOrder;
    std::shared_ptr<IParseSearch> FIParseSearch;
    // The single listeners of the Register* operations.
    QMetaObject::Connection FOnNewDev, FOnRcvQuery, FOnRcvSave, FOnRcvStr, FOnCanStatus;
};
