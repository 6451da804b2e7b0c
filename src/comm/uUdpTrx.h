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

#include <QSet>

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
    // Sends the search word to each address (host byte order) by unicast,
    // kBlockBatch of them every kBlockTickMs, so that a /16 does not flood the
    // link; blockSearchSent once the last has gone. A new call replaces a
    // block search still under way.
    void SearchBlock(const QList<quint32> &AAddrs);
    bool BlockSearchRunning() const { return FBlockNext < FBlockAddrs.size(); }
    static constexpr int kBlockBatch = 32;
    static constexpr int kBlockTickMs = 20;
    TRichEditCtrl *CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) override;

signals:
    // Several modules (their MACs) answered from one address.
    void sharedAddress(const QString &AsIp, const QStringList &AMacs);
    // A block search has sent to every address (AiFailed could not be sent).
    void blockSearchSent(int AiSent, int AiFailed);

protected:
    void DoSendStr(TDevice *ADev, const QString &AsStr) override;

private:
    void UdpSvrRead(const QString &AsText, const TrBinding &ABinding);
    // Several modules answered from one address: each learns the others'
    // MACs, and the log names the address and every MAC once.
    void MarkShared(const QList<TDevice *> &ADevs, const TrBinding &ABinding);
    bool UdpSvrData(const QByteArray &AData, const TrBinding &ABinding);

    TUdpSvr *FUdpSvr;
    TDevice *FCurrentDev = nullptr;
    QString FsSearchWord;
    std::shared_ptr<IParseCan> FCanParse;
    QSet<QString> FSharedSendWarned;
    const TDevice *FLastSharedSent = nullptr; // only compared, never followed
    void SendBlockBatch();
    std::unique_ptr<TClockTimer> FBlockTimer;
    QList<quint32> FBlockAddrs;
    qsizetype FBlockNext = 0;
    int FBlockFailed = 0;
    QByteArray FBlockWord; // "MAC@ip": warned that a send reaches only one
};
