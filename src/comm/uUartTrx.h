#pragma once
// The serial transceiver: the send queue and reply handling of TTrx over one
// serial port, to the single module on the cable. Every text goes to the port;
// every received piece goes to reply handling, and a piece that is exactly "a"
// or "+ok" also raises the named signal the command-mode handshake waits for.

#include "comm/uCommCtrl.h"
#include "comm/uTRX.h"
#include "platform/uJobs.h"

class TUartTrx : public TTrx {
    Q_OBJECT
public:
    // After each write the event loop keeps running this long, so that the
    // module's answer is taken in before the next text goes out.
    static constexpr int kDefSendDelayMs = 200;

    // Signals are raised on AJobs (the program's facility unless a test gives
    // its own).
    explicit TUartTrx(QObject *AOwner = nullptr, TJobs *AJobs = nullptr);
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

protected:
    void DoSendStr(TDevice *ADev, const QString &AsStr) override;

private:
    void CommRcvData(TCommCtrl *Sender, const QByteArray &Buffer);

    TCommCtrl *FComm;
    TJobs *FJobs;
    int FiSendDelayMs = kDefSendDelayMs;
    bool FbLastSendOk = false;
};
