/*
 * Runs one module's upgrade as an observer of the shared upgrade server. StartUpgrade validates
 * the inputs and makes sure the server runs. StartUp then reads the image, registers this object
 * and sends the upgrade-mode command. As events arrive, the server calls HandleBootpPkt,
 * HandleReadFile, HandleTftpProgress and HandleTftpTransferComplete. One stopwatch runs from the
 * start until a BOOTP request is accepted, the other from the reply until the file is asked for,
 * and TimerGlbTimer checks both each tick. Handlers copy shared fields under FLock and release it
 * before reporting, because ShowStage and SetbEnable take the same non-recursive lock.
 */
#include "fwup/uDevFwUp.h"

#include "fwup/uFwImageGuard.h"
#include "i18n/uLanguageRes.h"
#include "support/uPublic.h"

#include <QBuffer>
#include <QFileInfo>
#include <QThread>

namespace {

constexpr int cStageCount = 3;

// Drops every whitespace character, so a MAC typed with blanks between its digit pairs reaches the
// checks as one run of digits.
QString NoBlanks(const QString &s)
{
    QString out;
    for (QChar c : s) {
        if (!c.isSpace())
            out += c;
    }
    return out;
}

} // namespace

std::shared_ptr<TDevFwUp> TDevFwUp::Create(std::shared_ptr<ISubject_FwUp> APIFwUpSvr, const TDevFwUpParams &params)
{
    // The deleter deletes at once on the object's own thread. When the last reference is dropped
    // on a server thread, it queues deleteLater instead, so the QObject is destroyed on the thread
    // it belongs to.
    return std::shared_ptr<TDevFwUp>(new TDevFwUp(std::move(APIFwUpSvr), params), [](TDevFwUp *p) {
        if (p->thread() == QThread::currentThread())
            delete p;
        else
            p->deleteLater();
    });
}

TDevFwUp::TDevFwUp(std::shared_ptr<ISubject_FwUp> APIFwUpSvr, const TDevFwUpParams &params)
    : FFwUpSvr(std::move(APIFwUpSvr))
    , FParams(params)
    , FClock(params.Clock ? *params.Clock : TClock::System())
    , TimerGlb(FClock.CreateTimer())
{
    // The callback re-arms the timer before each step, so a tick runs every iSecondMs for the
    // object's whole life. TimerGlbTimer does nothing while neither stopwatch runs.
    TimerGlb->OnTimeout = [this] {
        TimerGlb->Start(FParams.iSecondMs);
        TimerGlbTimer();
    };
    TimerGlb->Start(FParams.iSecondMs);
}

TDevFwUp::~TDevFwUp()
{
    // The callback captures this; clearing it detaches the timer from the object before the
    // members go.
    TimerGlb->OnTimeout = nullptr;
}

QString TDevFwUp::StageTitle(int AiStage)
{
    static const char16_t *const ids[cStageCount] = {u"resFwUp1EnterState", u"resFwUp2VerifyInfo",
                                                     u"resFwUp3TransferFile"};
    // A stage outside 0 to 2 gives an empty title instead of indexing past the three ids.
    return AiStage >= 0 && AiStage < cStageCount ? GetResStr(ids[AiStage]) : QString();
}

QString TDevFwUp::StageCaption(int AiStage, const QString &AsNote)
{
    // An empty note gives the bare title; a note 'ok' gives 'title(ok)'.
    const QString note = AsNote.isEmpty() ? QString() : QStringLiteral("(%1)").arg(AsNote);
    return QStringLiteral("%1%2").arg(StageTitle(AiStage), note);
}

void TDevFwUp::ShowStage(int AiStage, const QString &AsNote, bool AbFailure)
{
    if (AiStage < 0 || AiStage >= cStageCount)
        return;
    emit StageChanged(AiStage, StageCaption(AiStage, AsNote), AbFailure);
    // A failure disables the upgrade. Ended(false) goes out only on the change from enabled to
    // disabled, so a second failure, or one after the upgrade was already disabled, does not
    // report the end again.
    if (AbFailure) {
        const bool wasEnabled = GetbEnable();
        SetbEnable(false);
        if (wasEnabled)
            emit Ended(false);
    }
}

QString TDevFwUp::GetDevIp() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FsDevIp;
}

bool TDevFwUp::GetbEnable() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FbEnable;
}

void TDevFwUp::SetbEnable(bool Value)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FbEnable = Value;
        // Disabling stops both countdowns and drops this object's copy of the image.
        if (!Value) {
            SwWaitBootp.Stop();
            SwWaitTftp.Stop();
            // A running transfer holds its own reference to the bytes.
            FImage.clear();
        }
    }
    // Emitted after the lock is released, so a directly connected receiver can call GetbEnable
    // without blocking on FLock.
    emit bEnableChanged(Value);
}

void TDevFwUp::SetbNoChkMac(bool b)
{
    std::lock_guard<std::mutex> lock(FLock);
    FbNoChkMac = b;
}

bool TDevFwUp::GetbNoChkMac() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FbNoChkMac;
}

bool TDevFwUp::StartUpgrade(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                            const QString &AsSvrIp, int AiBindingIndex)
{
    // All three stages return to their bare titles, with no failure mark, before anything is
    // checked.
    for (int i = 0; i < cStageCount; ++i)
        emit StageChanged(i, StageTitle(i), false);
    // A wrong input is reported before any port opens or anything is sent.
    FsLastError = CheckInputs(AsFileName, NoBlanks(AsMac), AsDevIp, AsSvrIp);
    if (!FsLastError.isEmpty()) {
        SetbEnable(false);
        return false;
    }
    // Leaving the server's list before StartUp keeps this object's own earlier registration out of
    // the ObserverDevIpExists test there.
    FFwUpSvr->UnregisterObserver(shared_from_this());
    if (!FFwUpSvr->GetbServerActive() && !FFwUpSvr->StartServer()) {
        // Which port, the system's reason and the fix.
        FsLastError = FFwUpSvr->LastStartError();
        if (FsLastError.isEmpty())
            FsLastError = QStringLiteral("The upgrade server could not start: UDP ports 67 and 69 and the command "
                                         "port must be free (see the log)");
        return false;
    }
    if (!StartUp(AsFileName, NoBlanks(AsMac), AsDevIp, AsSvrIp, AiBindingIndex)) {
        SetbEnable(false);
        return false;
    }
    SetbEnable(true);
    {
        std::lock_guard<std::mutex> lock(FLock);
        // The BOOTP countdown starts only after StartUp has sent the upgrade-mode command.
        SwWaitBootp.Restart(FClock);
    }
    // The count starts at once, from the full length, and ticks in step with
    // the stopwatch from here on.
    TimerGlb->Start(FParams.iSecondMs);
    // One step right away shows the full count: with iCountdown 30, '30s' appears at once instead
    // of after the first tick.
    TimerGlbTimer();
    return true;
}

bool TDevFwUp::StartUp(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                       const QString &AsSvrIp, int AiBindingIndex)
{
    FsLastError = CheckInputs(AsFileName, AsMac, AsDevIp, AsSvrIp);
    if (!FsLastError.isEmpty())
        return false;
    // Only one upgrade per module address: a second window for the same device IP is refused
    // before any file is read.
    if (FFwUpSvr->ObserverDevIpExists(AsDevIp)) {
        FsLastError = QStringLiteral("Device IP: another open upgrade window has started %1; close it first").arg(AsDevIp);
        return false;
    }
    // The image is read once, here: the tag checked against the module's and
    // the bytes served come from the same reading of the file.
    QByteArray image = FPreloaded;
    QString why;
    if (image.isEmpty() && !LoadFwImage(AsFileName, FParams.iMaxImageBytes, image, &why)) {
        FsLastError = QStringLiteral("Firmware: %1").arg(why);
        return false;
    }
    // Again on the bytes that will be served: the file may have changed since.
    FsLastError = CheckFwImageBytes(AsFileName, image, FParams.iMaxImageBytes, FParams.FwTags);
    if (!FsLastError.isEmpty())
        return false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FImage = image;
        // FsFileFlag keeps the image's first 4 bytes, which HandleBootpPkt compares with the tag
        // in the module's request.
        FsFileFlag = image.left(cFwTagSize);
        FsFileName = AsFileName;
        FsDevMac = AsMac;
        FsDevIp = AsDevIp;
        // Zero means no transfer has been granted yet, so the TFTP handlers accept any port of the
        // module until HandleReadFile records one.
        FwTftpPort = 0;
        FsSvrIp = AsSvrIp;
        FiBindingIndex = AiBindingIndex;
    }
    // Registration comes before the command, so the module's first BOOTP request already finds
    // this observer.
    FFwUpSvr->RegisterObserver(shared_from_this());
    FFwUpSvr->TurnToUpMode(AsMac, AsDevIp, AiBindingIndex);
    return true;
}

QString TDevFwUp::CheckInputs(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                              const QString &AsSvrIp) const
{
    // In the order the window shows the boxes, top to bottom.
    if (!IsMacStr(AsMac))
        return QStringLiteral("Device MAC: '%1' is not 12 hexadecimal digits").arg(AsMac);
    if (!IsIpStr(AsDevIp))
        return QStringLiteral("Device IP: '%1' is not an IPv4 address").arg(AsDevIp);
    if (!IsIpStr(AsSvrIp))
        return QStringLiteral("Local IP: '%1' is not an IPv4 address").arg(AsSvrIp);
    if (AsFileName.trimmed().isEmpty())
        return QStringLiteral("Firmware: no file chosen");
    const QFileInfo fi(AsFileName);
    if (!fi.exists())
        return QStringLiteral("Firmware: no such file: %1").arg(AsFileName);
    if (fi.isDir())
        return QStringLiteral("Firmware: %1 is a folder, not a file").arg(AsFileName);
    if (!fi.isFile())
        return QStringLiteral("Firmware: %1 is not a regular file").arg(AsFileName);
    if (!fi.isReadable())
        return QStringLiteral("Firmware: %1 cannot be read (permissions)").arg(AsFileName);
    // With preloaded bytes, the size and tag checks apply to them; the file on disk is then
    // checked only for existence, type and readability.
    if (!FPreloaded.isEmpty())
        return CheckFwImageBytes(AsFileName, FPreloaded, FParams.iMaxImageBytes, FParams.FwTags);
    return CheckFwImageFile(AsFileName, FParams.iMaxImageBytes, FParams.FwTags);
}

void TDevFwUp::SetImage(const QByteArray &AImage)
{
    FPreloaded = AImage;
}

QString TDevFwUp::LastError() const
{
    return FsLastError;
}

void TDevFwUp::Close()
{
    FFwUpSvr->UnregisterObserver(shared_from_this());
}

void TDevFwUp::HandleBootpPkt(const TBootpPacket &ABootpPkt, const TFwUpBinding &ABinding)
{
    if (ABinding.sPeerIp != QLatin1String("0.0.0.0") || ABinding.wPeerPort != 68)
        return; // not a boot loader: a module without an address asks from 0.0.0.0:68
    QString devIp, svrIp, mac;
    QByteArray tag;
    bool noChkMac = true;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // The fields are checked and copied under one lock, which is released before ShowStage
        // because ShowStage locks FLock again.
        if (!FbEnable)
            return;
        devIp = FsDevIp;
        svrIp = FsSvrIp;
        mac = FsDevMac;
        tag = FsFileFlag;
        noChkMac = FbNoChkMac;
    }
    // Example: with the check on and FsDevMac '001122334455', a request from another hardware
    // address only notes the mismatch on stage 1. The BOOTP countdown keeps running.
    if (!noChkMac && ABootpPkt.MacText() != mac) {
        if (!FParams.bQuietMacMismatch)
            ShowStage(1, GetResStr(u"resMacNotMatch"), false);
        return; // maybe another module's request: keep waiting
    }
    // A wrong tag is final: the stage fails, which disables the upgrade and emits Ended(false).
    if (ABootpPkt.FwTag() != tag) {
        ShowStage(1, GetResStr(u"resFwTagNotMatch"), true);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(FLock);
        // A matching request ends the first countdown. Stage 0 is then marked done, and the second
        // countdown runs from the reply.
        SwWaitBootp.Stop();
    }
    ShowStage(0, GetResStr(u"resSuccess"), false);
    const TBootpPacket reply = BuildBootpReply(ABootpPkt, devIp, svrIp);
    FFwUpSvr->RespondBootp(reply.ArrByte(), cBootpPacketSize, ABinding.iIndex);
    std::lock_guard<std::mutex> lock(FLock);
    SwWaitTftp.Restart(FClock);
}

void TDevFwUp::HandleReadFile(const TPeerInfo &PeerInfo, bool &GrantAccess, std::unique_ptr<QIODevice> &AStream)
{
    QByteArray image;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FbEnable || PeerInfo.sIp != FsDevIp)
            return; // another module's request: left unanswered, so refused
        image = FImage;
    }
    // An image of 4 bytes or less has nothing after the tag to send; GrantAccess stays false, so
    // the read is refused.
    if (image.size() <= cFwTagSize)
        return;
    auto f = std::make_unique<QBuffer>();
    f->setData(image);
    if (!f->open(QIODevice::ReadOnly))
        return;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Both countdowns stop once the module asks for the file. Stage 1 turns successful, and
        // stage 2 waits for the transfer.
        SwWaitBootp.Stop();
        SwWaitTftp.Stop();
    }
    ShowStage(1, GetResStr(u"resSuccess"), false);
    ShowStage(2, GetResStr(u"resPlsWait"), false);
    // The module gets the image without the tag it has already checked.
    if (!f->seek(cFwTagSize))
        return;
    AStream = std::move(f);
    GrantAccess = true;
    std::lock_guard<std::mutex> lock(FLock);
    FwTftpPort = PeerInfo.wPort;
}

void TDevFwUp::HandleTftpTransferComplete(bool Success, const TPeerInfo &PeerInfo)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Example: after a grant to port 2000, a completion from port 1999 is ignored. Before any
        // grant, FwTftpPort is 0 and any port of the module counts.
        if (!FbEnable || PeerInfo.sIp != FsDevIp || (FwTftpPort != 0 && PeerInfo.wPort != FwTftpPort))
            return;
    }
    // Disabling first makes the failing ShowStage below skip its own Ended(false), so on this path
    // only the Ended below carries the result.
    SetbEnable(false);
    ShowStage(2, GetResStr(Success ? u"resSuccess" : u"resFailure"), !Success);
    emit Ended(Success);
}

void TDevFwUp::HandleTftpProgress(const TPeerInfo &PeerInfo, qint64 iSent, qint64 iTotal)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FbEnable || PeerInfo.sIp != FsDevIp || (FwTftpPort != 0 && PeerInfo.wPort != FwTftpPort))
            return;
    }
    emit ProgressChanged(iSent, iTotal);
}

void TDevFwUp::TimerGlbTimer()
{
    // Watch 0 reports on stage 0 and watch 1 on stage 1, so the loop index serves as both.
    TStopwatch *watches[2] = {&SwWaitBootp, &SwWaitTftp};
    for (int stage = 0; stage < 2; ++stage) {
        qint64 remaining = 0;
        {
            std::lock_guard<std::mutex> lock(FLock);
            TStopwatch &sw = *watches[stage];
            if (!sw.bRunning)
                continue;
            // Only whole elapsed 'seconds' count. With iCountdown 30 and iSecondMs 1000, 30999 ms
            // leaves 0 and still shows '0s'; 31000 ms gives -1, which stops the watch.
            remaining = FParams.iCountdown - (FClock.NowMs() - sw.iStartMs) / FParams.iSecondMs;
            if (remaining < 0)
                sw.Stop();
        }
        // The watch is stopped under the lock, and the failure is shown after it is released,
        // since ShowStage locks FLock itself.
        if (remaining < 0)
            ShowStage(stage, QStringLiteral("%1%2s,%3").arg(GetResStr(u"resOutTime")).arg(FParams.iCountdown)
                                 .arg(GetResStr(u"resFailure")), true);
        else
            ShowStage(stage, QStringLiteral("%1s,%2").arg(remaining).arg(GetResStr(u"resPlsWaitMoment")), false);
    }
}
