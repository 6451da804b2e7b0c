#pragma once
// The serial transceiver: the send queue and reply handling of TTrx over one
// serial port, to the single module on the cable. Every text goes to the port;
// every received piece goes to reply handling and is also announced as it came
// (pieceReceived), for the command-mode handshake, which counts only pieces
// that are exactly "a" or "+ok".

#include "comm/uCommCtrl.h"
#include "comm/uTRX.h"

class TUartTrx : public TTrx {
    Q_OBJECT
public:
    // After each write the next queued order waits this long, so that the
    // module's answer is taken in before the next text goes out.
    static constexpr int kDefSendDelayMs = 200;

    explicit TUartTrx(QObject *AOwner = nullptr, TClock &AClock = TClock::System());
    ~TUartTrx() override;

    // The port; owned.
    TCommCtrl *Comm() const { return FComm; }

    void SetSendDelayMs(int AiMs) { FiSendDelayMs = AiMs; }
    int SendDelayMs() const { return FiSendDelayMs; }
    // Whether the last text was handed to the port (a refused one is logged).
    bool LastSendOk() const { return FbLastSendOk; }

    // ISend
    // Entry 0 of the registry; a fresh, selected entry when the registry is empty.
    TDevice *GetCurrentDev() override;
    void SetCurrentDev(TDevice *) override {}
    QString GetDevsHint() override;
    // Takes a TrOpenCom (or a pointer to one); anything else is ignored.
    void SetTrxParam(const std::any &ApParam) override;
    bool GetIsActive() override;
    bool SetIsActive(bool AbActive) override;
    void Search() override {}
    TRichEditCtrl *CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) override;
    void RegisterOnNewDev(TNewDevEvent) override {}
    void RegisterOnCanStatus(TRcvCanStatusEvent) override {}

signals:
    // Every piece the port delivered, as bytes (after reply handling).
    void pieceReceived(const QByteArray &ABuffer);

protected:
    void DoSendStr(TDevice *ADev, const QString &AsStr) override;
    qint64 ReadyAtMs(const TDevice *ADev) const override;

private:
    void CommRcvData(TCommCtrl *Sender, const QByteArray &Buffer);

    TCommCtrl *FComm;
    int FiSendDelayMs = kDefSendDelayMs;
    bool FbLastSendOk = false;
    qint64 FiLastWriteMs = -1; // clock time of the last text handed to the port
};
