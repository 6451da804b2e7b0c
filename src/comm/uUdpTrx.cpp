#include "comm/uUdpTrx.h"

#include "comm/uParseImpl.h"
#include "i18n/uSelectionText.h"
#include "support/uGlobals.h"

TUdpTrx::TUdpTrx(QObject *AOwner, TClock &AClock)
    : TTrx(AOwner, AClock)
    , FUdpSvr(new TUdpSvr(this))
    , FCanParse(std::make_shared<TCanStatusParse>())
{
    FUdpSvr->OnUDPRead = [this](const QString &AsText, const TrBinding &ABinding) { UdpSvrRead(AsText, ABinding); };
    FUdpSvr->OnUDPData = [this](const QByteArray &AData, const TrBinding &ABinding) { return UdpSvrData(AData, ABinding); };
    SetSearchWord(gsDefSearchWord.toUpper());
    iSearchPort = kDefSearchPort;
}

TUdpTrx::~TUdpTrx()
{
    FUdpSvr->OnUDPRead = nullptr;
    FUdpSvr->OnUDPData = nullptr;
}

void TUdpTrx::SetSearchWord(const QString &AsWord)
{
    FsSearchWord = AsWord;
    SetParseSearch(std::make_shared<TMultiOrderParse>(AsWord));
}

QString TUdpTrx::GetDevsHint()
{
    const TDevices &devs = GetDevices();
    const int n = devs.SelectedCount();
    return SelectedDevsText(n, n > 0 ? devs.GetSelectedItem(0)->DsMac : QString(),
                            n > 1 ? devs.GetSelectedItem(n - 1)->DsMac : QString());
}

void TUdpTrx::SetTrxParam(const std::any &ApParam)
{
    const TrUdpTrxParam *p = std::any_cast<TrUdpTrxParam>(&ApParam);
    if (!p) {
        if (auto pp = std::any_cast<TrUdpTrxParam *>(&ApParam))
            p = *pp;
        else if (auto cp = std::any_cast<const TrUdpTrxParam *>(&ApParam))
            p = *cp;
    }
    if (!p)
        return;
    SetSearchWord(p->_sSearchWord);
    iSearchPort = p->_iSearchPort;
}

bool TUdpTrx::GetIsActive()
{
    return FUdpSvr->Active();
}

bool TUdpTrx::SetIsActive(bool AbActive)
{
    FUdpSvr->SetActive(AbActive);
    return FUdpSvr->Active() == AbActive;
}

void TUdpTrx::Search()
{
    FUdpSvr->SearchDev(TSearchOrder::EncodeToSend(FsSearchWord), iSearchPort);
}

TRichEditCtrl *TUdpTrx::CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit)
{
    return FUdpSvr->CreatLogCtrl(std::move(ARichEdit));
}

void TUdpTrx::DoSendStr(TDevice *ADev, const QString &AsStr)
{
    FUdpSvr->SendStrTo(ADev->BindPeerIP(), ADev->BindPeerPort(), AsStr, ADev->BindIndex());
}

void TUdpTrx::UdpSvrRead(const QString &AsText, const TrBinding &ABinding)
{
    // A known sender's datagram is reply text for it; any other may be a search reply.
    PerformReceived(AsText, ABinding);
}

bool TUdpTrx::UdpSvrData(const QByteArray &AData, const TrBinding &ABinding)
{
    // Cheap test first: almost every datagram is text of another length.
    if (AData.isEmpty() || AData.size() % kCanFrameBytes != 0)
        return false;
    TDevice *dev = GetDevices().GetDevByPeer(ABinding);
    if (!dev)
        return false;
    const QList<TrCanStatus> frames = CanStatusFrames(*FCanParse, AData);
    if (frames.isEmpty())
        return false;
    FUdpSvr->LogRxLine(CanStatusLogText(frames), AData, ABinding);
    for (const TrCanStatus &s : frames) {
        // A listener may clear the list; a device that is gone hears no more.
        if (!GetDevices().Contains(dev))
            break;
        emit canStatus(dev, s.CanCmd, s.CanValue);
    }
    return true;
}
