#pragma once
// The transceiver over UDP: the search by broadcast, and AT texts to each
// device at the address and port its search reply came from, through the
// local binding it came in on. Every datagram from a known sender is reply
// text for that device; one from an unknown sender may be a search reply.
// A CAN gateway's status frames are the exception: a datagram from a known
// device that is nothing but status frames raises canStatus once per frame
// and never reaches the reply parser (which would take it for a failed reply
// and drop the device's queue).

#include "comm/uCanStatus.h"
#include "comm/uTRX.h"
#include "comm/uUdpSvr.h"

#include <QString>
#include <cstdint>

// Parameters the window passes to SetTrxParam.
struct TrUdpTrxParam {
    QString _sSearchWord;
    uint16_t _iSearchPort = 0;
    uint16_t _iBindPort = 0; // filled with the search port; the local port is the search port
};

class TUdpTrx : public TTrx {
    Q_OBJECT
public:
    static constexpr uint16_t kDefSearchPort = 48899;

    explicit TUdpTrx(QObject *AOwner = nullptr, TClock &AClock = TClock::System());
    ~TUdpTrx() override;

    TUdpSvr *UdpSvr() const { return FUdpSvr; }

    const QString &sSearchWord() const { return FsSearchWord; }
    // Also gives the transceiver a search parser made with the new word.
    void SetSearchWord(const QString &AsWord);
    uint16_t iSearchPort = kDefSearchPort;

    // ISend: the UDP parts.
    TDevice *GetCurrentDev() override { return FCurrentDev; }
    void SetCurrentDev(TDevice *ADev) override { FCurrentDev = ADev; }
    QString GetDevsHint() override;
    // Takes a TrUdpTrxParam (or a pointer to one); anything else is ignored.
    void SetTrxParam(const std::any &ApParam) override;
    bool GetIsActive() override;
    bool SetIsActive(bool AbActive) override;
    void Search() override;
    TRichEditCtrl *CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) override;

protected:
    void DoSendStr(TDevice *ADev, const QString &AsStr) override;

private:
    void UdpSvrRead(const QString &AsText, const TrBinding &ABinding);
    bool UdpSvrData(const QByteArray &AData, const TrBinding &ABinding);

    TUdpSvr *FUdpSvr;
    TDevice *FCurrentDev = nullptr;
    QString FsSearchWord;
    std::shared_ptr<IParseCan> FCanParse;
};
