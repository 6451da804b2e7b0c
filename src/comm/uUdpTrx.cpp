/*
 * Links the UDP endpoint to the transceiver's device list and parsers. Each received datagram is
 * first offered raw to UdpSvrData, which takes it only when a known device sent nothing but CAN
 * status frames; any other arrives as text in UdpSvrRead, which hands it to a known device's reply
 * parser or to the search parser, and marks modules answering from one address as shared. Sends
 * leave through DoSendStr on the binding a device was heard on. A block search walks an address
 * list in timed batches, SendBlockBatch rescheduling itself until the list is spent.
 */
#include "comm/uUdpTrx.h"

#include "comm/uParseImpl.h"
#include "model/uOrder.h"

#include <QHostAddress>
#include "i18n/uSelectionText.h"
#include "support/uGlobals.h"
#include "support/uPublic.h"

namespace {
// The MAC of a search reply ("IP,MAC,name,version", name and MAC possibly
// swapped); empty for any other text.
QString SearchReplyMac(const QString &AsText)
{
    // The reply must split into exactly four fields with an address first; the MAC is looked for
    // in the second field, then the third.
    const QStringList f = TMultiOrderParse::SplitSearchFields(AsText);
    if (f.size() != 4 || !IsIpStr(f[0]))
        return QString();
    if (IsMacStr(f[1]))
        return f[1];
    return IsMacStr(f[2]) ? f[2] : QString();
}

// Of several modules at one address, the one an answer is for: the first
// whose command waits for its result; else the one last sent to; else the
// first.
TDevice *ReplyTarget(const QList<TDevice *> &ADevs, const TDevice *ALastSent)
{
    // ADevs must be non-empty; UdpSvrRead calls this only after checking. A command waiting for
    // its result wins over the last-sent device, since the answer most likely belongs to it.
    for (TDevice *d : ADevs) {
        const TOrder *head = d->Queue.Peek();
        if (head && head->OrderStatus() == osWaitResult)
            return d;
    }
    for (TDevice *d : ADevs)
        if (d == ALastSent)
            return d;
    return ADevs.first();
}
}

TUdpTrx::TUdpTrx(QObject *AOwner, TClock &AClock)
    : TTrx(AOwner, AClock)
    , FUdpSvr(new TUdpSvr(this))
    , FCanParse(std::make_shared<TCanStatusParse>())
{
    FUdpSvr->OnUDPRead = [this](const QString &AsText, const TrBinding &ABinding) { UdpSvrRead(AsText, ABinding); };
    FUdpSvr->OnUDPData = [this](const QByteArray &AData, const TrBinding &ABinding) { return UdpSvrData(AData, ABinding); };
    // SetSearchWord also builds the search parser, so the word and the parser always match.
    SetSearchWord(gsDefSearchWord.toUpper());
    iSearchPort = kDefSearchPort;
    // Connected before any front end's listener: they see the note already set.
    connect(this, &TTrx::newDevice, this, [this](TDevice *ADev) {
        ADev->sOutsideNote = FUdpSvr->OutsideNote(ADev->BindIndex(), ADev->BindPeerIP());
    });
}

TUdpTrx::~TUdpTrx()
{
    // Cleared so the endpoint, a child destroyed later by the QObject base, cannot call into this
    // object once its destruction has begun.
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
    // With one selected device only the first MAC is given; with two or more, the first and the
    // last.
    const int n = devs.SelectedCount();
    return SelectedDevsText(n, n > 0 ? devs.GetSelectedItem(0)->DsMac : QString(),
                            n > 1 ? devs.GetSelectedItem(n - 1)->DsMac : QString());
}

void TUdpTrx::SearchBlock(const QList<quint32> &AAddrs)
{
    // The timer is made once and reused by every later block search.
    if (!FBlockTimer) {
        FBlockTimer = Clock().CreateTimer();
        FBlockTimer->OnTimeout = [this] { SendBlockBatch(); };
    }
    // Stopped before the list is replaced, so a tick scheduled for the old search cannot send from
    // the new list.
    FBlockTimer->Stop();
    FBlockAddrs = AAddrs;
    FBlockNext = 0;
    FBlockFailed = 0;
    // The word is encoded once for the whole block instead of once per address.
    FBlockWord = UdpAsciiEncode(TSearchOrder::EncodeToSend(FsSearchWord));
    FUdpSvr->F5Bindings(iSearchPort);
    // An empty list sends nothing, logs nothing and emits no blockSearchSent.
    if (AAddrs.isEmpty())
        return;
    // Ceiling of batches times tick: 100 addresses give (100 + 31) / 32 = 4 batches, so 80 ms.
    const qint64 ms = (AAddrs.size() + kBlockBatch - 1) / kBlockBatch * kBlockTickMs;
    FUdpSvr->LogNote(QStringLiteral("Search by unicast to %1 address(es), %2 to %3, over about %4 ms")
                         .arg(AAddrs.size())
                         .arg(QHostAddress(AAddrs.first()).toString(), QHostAddress(AAddrs.last()).toString())
                         .arg(ms),
                     false);
    SendBlockBatch();
}

void TUdpTrx::SendBlockBatch()
{
    // FBlockNext moves on whether or not the send succeeded, so a failed address is counted, never
    // retried.
    for (int n = 0; n < kBlockBatch && FBlockNext < FBlockAddrs.size(); ++n, ++FBlockNext)
        if (!FUdpSvr->SendSearchTo(FBlockAddrs.at(FBlockNext), iSearchPort, FBlockWord))
            ++FBlockFailed;
    // Only the batch that empties the list falls through to the summary and the signal.
    if (FBlockNext < FBlockAddrs.size()) {
        FBlockTimer->Start(kBlockTickMs);
        return;
    }
    if (FBlockFailed > 0)
        FUdpSvr->LogNote(QStringLiteral("Search: %1 of %2 address(es) could not be sent to (no adapter took them)")
                             .arg(FBlockFailed)
                             .arg(FBlockAddrs.size()),
                         true);
    // For 100 addresses with 3 failures this emits 97 and 3.
    emit blockSearchSent(static_cast<int>(FBlockAddrs.size()) - FBlockFailed, FBlockFailed);
}

void TUdpTrx::SetTrxParam(const std::any &ApParam)
{
    // A value, a pointer or a const pointer is accepted; a null pointer leaves p null and the call
    // does nothing. _iBindPort is not read.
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
    // Reports whether the asked state was reached, not what SetActive returned.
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
    // FLastSharedSent lets ReplyTarget pick this device for the answer; the warning is given once
    // per MAC and address for the transceiver's lifetime.
    if (!ADev->SharedWith.isEmpty()) {
        FLastSharedSent = ADev;
        const QString key = ADev->DsMac + QLatin1Char('@') + ADev->BindPeerIP();
        if (!FSharedSendWarned.contains(key)) {
            FSharedSendWarned.insert(key);
            FUdpSvr->LogPeerWarning(QStringLiteral("Sending to %1 for %2: the address is shared with %3, so this reaches only one of them")
                                        .arg(ADev->BindPeerIP(), ADev->DsMac, ADev->SharedWith.join(QStringLiteral(", "))),
                                    ADev->Binding());
        }
    }
    FUdpSvr->SendStrTo(ADev->BindPeerIP(), ADev->BindPeerPort(), AsStr, ADev->BindIndex());
}

void TUdpTrx::UdpSvrRead(const QString &AsText, const TrBinding &ABinding)
{
    // A known sender's datagram is reply text for it; any other may be a search reply.
    const QList<TDevice *> atPeer = GetDevices().GetDevsByPeer(ABinding);
    // An unknown sender's datagram may be a search reply, so the received path decides.
    if (atPeer.isEmpty()) {
        PerformReceived(AsText, ABinding);
        return;
    }
    const QString mac = SearchReplyMac(AsText);
    // Not a search reply: reply text for one of the devices at that address.
    if (mac.isEmpty()) {
        PerformParseOrder(ReplyTarget(atPeer, FLastSharedSent), AsText);
        return;
    }
    // A repeated search reply from a listed module goes to that module's own parser.
    for (TDevice *d : atPeer) {
        if (d->DsMac == mac) {
            PerformParseOrder(d, AsText);
            return;
        }
    }
    // Another module answers the search from an address already listed (two
    // modules unboxed together keep the same factory address): list it too.
    PerformParseSearch(AsText, ABinding);
    const QList<TDevice *> now = GetDevices().GetDevsByPeer(ABinding);
    // A longer list after parsing means the reply added a module at an address already in use.
    if (now.size() > atPeer.size())
        MarkShared(now, ABinding);
}

void TUdpTrx::MarkShared(const QList<TDevice *> &ADevs, const TrBinding &ABinding)
{
    QStringList macs;
    for (const TDevice *d : ADevs)
        macs << d->DsMac;
    // With MACs A, B, C, device A gets B and C; removeOne drops only its own first entry.
    for (TDevice *d : ADevs) {
        d->SharedWith = macs;
        d->SharedWith.removeOne(d->DsMac);
    }
    FUdpSvr->LogPeerWarning(QStringLiteral("%1 modules answer from %2 (MAC %3): a command sent there reaches only one of them; "
                                           "give each its own address")
                                .arg(QString::number(macs.size()), ABinding.sPeerIp, macs.join(QStringLiteral(", "))),
                            ABinding);
    emit sharedAddress(ABinding.sPeerIp, macs);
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
    // True keeps the datagram out of the text log and OnUDPRead even when a listener broke the
    // loop early.
    return true;
}
