/*
 * Serial transport over one TCommCtrl port, where registry entry 0 stands for the single module on
 * the cable. Texts go to the port as 8-bit bytes. Received bytes go first to reply handling for
 * entry 0 and are then announced unchanged. ReadyAtMs paces the runner so it waits the send delay
 * after the last accepted write.
 */
#include "comm/uUartTrx.h"

#include "i18n/uLanguageRes.h"
#include "platform/ansi.h"
#include "support/uGlobals.h"

TUartTrx::TUartTrx(QObject *AOwner, TClock &AClock)
    : TTrx(AOwner, AClock)
    , FComm(new TCommCtrl(this))
{
    FComm->OnMyRcvData = [this](TCommCtrl *Sender, const QByteArray &Buffer) { CommRcvData(Sender, Buffer); };
    // Creates entry 0 in an empty registry, so it exists before any reply arrives.
    GetCurrentDev();
}

TUartTrx::~TUartTrx()
{
    // The port outlives this body as a child object, so dropping the callback keeps it from
    // calling into a transceiver that is being torn down.
    FComm->OnMyRcvData = nullptr;
}

TDevice *TUartTrx::GetCurrentDev()
{
    TDevices &devs = GetDevices();
    if (devs.Count() > 0)
        return devs.GetItem(0);
    TDevice *dev = devs.Add();
    dev->DbChecked = true;
    return dev;
}

QString TUartTrx::GetDevsHint()
{
    return GetResStr(u"resUartEffectDevsHint");
}

void TUartTrx::SetTrxParam(const std::any &ApParam)
{
    // Accepts the record itself, a const pointer to it, or a mutable pointer to it.
    const TrOpenCom *p = std::any_cast<TrOpenCom>(&ApParam);
    if (!p) {
        if (const auto *pp = std::any_cast<const TrOpenCom *>(&ApParam))
            p = *pp;
        else if (const auto *mp = std::any_cast<TrOpenCom *>(&ApParam))
            p = *mp;
    }
    if (!p)
        return;
    FComm->SetCommName(p->sComName);
    FComm->SetBaudRate(p->BaudRate);
    FComm->SetParity(p->Parity);
    FComm->SetByteSize(p->ByteSize);
    FComm->SetStopBits(p->StopBits);
    // Only RTS/CTS is a flow control of its own; XON/XOFF is run like none.
    FComm->SetHardwareFlowControl(p->FcType == ftRtcCts);
    FComm->SetReadIntervalTimeout(p->iReadIntervalTimeout);
}

bool TUartTrx::GetIsActive()
{
    return FComm->OpenStatus();
}

bool TUartTrx::SetIsActive(bool AbActive)
{
    if (AbActive)
        FComm->Open();
    else
        FComm->Close();
    return FComm->OpenStatus() == AbActive;
}

TRichEditCtrl *TUartTrx::CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit)
{
    TRichEditCtrl *log = FComm->CreatLogCtrl(std::move(ARichEdit));
    if (gbDebug)
        log->DataHexAscType = haUnknow;
    return log;
}

void TUartTrx::DoSendStr(TDevice *ADev, const QString &AsStr)
{
    Q_UNUSED(ADev); // one module on the cable
    FbLastSendOk = FComm->SendStr(StringToAnsi(AsStr));
    // A refused write leaves the pacing time unchanged.
    if (FbLastSendOk)
        FiLastWriteMs = Clock().NowMs();
}

qint64 TUartTrx::ReadyAtMs(const TDevice *ADev) const
{
    Q_UNUSED(ADev);
    // For example, a write at 1000 ms with the 200 ms default gives 1200. Before any accepted
    // write it gives 0, meaning ready at once.
    return FiLastWriteMs < 0 ? 0 : FiLastWriteMs + FiSendDelayMs;
}

void TUartTrx::CommRcvData(TCommCtrl *Sender, const QByteArray &Buffer)
{
    Q_UNUSED(Sender);
    PerformParseOrder(GetCurrentDev(), AnsiToString(Buffer));
    emit pieceReceived(Buffer);
}
