/*
 * Ties the three endpoints of the upgrade server together. The BOOTP endpoint's reads and the TFTP
 * server's events arrive here, are logged, and are handed to the enabled observers. Observers call
 * back in to send the upgrade-mode command or a BOOTP reply through a chosen binding. StartServer
 * first rebuilds the bindings when the host's addresses changed, then activates the endpoints in
 * order and turns the first failure into a user message. Observers and the log control each sit
 * behind their own mutex and are copied out before use, so no lock is held while observer or log
 * code runs.
 */
#include "fwup/uFwUpSvr.h"

#include "fwup/uFwUpPortMsg.h"
#include "i18n/uLanguageRes.h"
#include "platform/localaddrs.h"
#include "platform/portowner.h"
#include "platform/procpath.h"
#include "platform/udpsock.h"
#include "support/uPublic.h"

#include <algorithm>
#include <cerrno>

namespace {

QString HexText(const QByteArray &data)
{
    return BytesToHexStr(data, QStringLiteral(" "));
}

} // namespace

TFwUpSvr::TFwUpSvr(const TFwUpSvrParams &params)
    : FParams(params),
      IdUDPServer67([this](const QByteArray &d, const TFwUpBinding &b) { IdUDPServer67UDPRead(d, b); }),
      IdTrivialFTPServer69(this, params.tftp)
{
    // Unset hooks get the platform defaults, so tests can replace address discovery and the
    // port-owner lookup.
    if (!FParams.fnLocalIps) {
        FParams.fnLocalIps = [] {
            QStringList l;
            GetLocalIpList(l);
            return l;
        };
    }
    if (!FParams.fnPortOwner) {
        FParams.fnPortOwner = [](quint16 port, const QStringList &ips) {
            return ips.isEmpty() ? GetUdpPortOwnerPid(port) : GetUdpPortOwnerPidFor(port, ips);
        };
    }
    // The BOOTP port must be set before the first activation, which binds it.
    IdUDPServer67.SetPort(FParams.wBootpPort);
}

TFwUpSvr::~TFwUpSvr()
{
    {
        // Observers are dropped before stopping, so none is notified while the endpoints shut
        // down.
        std::lock_guard<std::mutex> lock(FObserversLock);
        FObservers.clear();
    }
    StopServer();
}

// ---------------------------------------------------------------- observers

void TFwUpSvr::RegisterObserver(const std::shared_ptr<IObserver_FwUp> &AIObserver)
{
    // A null observer is ignored, and one already registered is not added again, so each is
    // notified once per event.
    if (!AIObserver)
        return;
    std::lock_guard<std::mutex> lock(FObserversLock);
    if (std::find(FObservers.begin(), FObservers.end(), AIObserver) == FObservers.end())
        FObservers.push_back(AIObserver);
}

void TFwUpSvr::UnregisterObserver(const std::shared_ptr<IObserver_FwUp> &AIObserver)
{
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(FObserversLock);
        FObservers.erase(std::remove(FObservers.begin(), FObservers.end(), AIObserver), FObservers.end());
        empty = FObservers.empty();
    }
    // StopServer runs outside the lock. It waits for the BOOTP receive thread, which takes this
    // same lock to copy observers while delivering a packet, so stopping under the lock could
    // deadlock. The last observer to leave stops the server.
    if (empty)
        StopServer();
}

int TFwUpSvr::ObserverCount() const
{
    std::lock_guard<std::mutex> lock(FObserversLock);
    return int(FObservers.size());
}

bool TFwUpSvr::ObserverDevIpExists(const QString &AsIp)
{
    std::vector<std::shared_ptr<IObserver_FwUp>> copy;
    {
        std::lock_guard<std::mutex> lock(FObserversLock);
        copy = FObservers;
    }
    return std::any_of(copy.begin(), copy.end(), [&AsIp](const auto &o) { return o->GetDevIp() == AsIp; });
}

// A copy of the list: an observer that unregisters meanwhile is still called
// safely (it stays alive while the copy holds it), and no lock is held while
// observers run.
std::vector<std::shared_ptr<IObserver_FwUp>> TFwUpSvr::EnabledObservers()
{
    std::vector<std::shared_ptr<IObserver_FwUp>> copy;
    {
        std::lock_guard<std::mutex> lock(FObserversLock);
        copy = FObservers;
    }
    // The enable flag is read on the copy, after the lock is released.
    copy.erase(std::remove_if(copy.begin(), copy.end(), [](const auto &o) { return !o->GetbEnable(); }), copy.end());
    return copy;
}

void TFwUpSvr::NotifyBootpPkt(const TBootpPacket &ABootpPkt, const TFwUpBinding &ABinding)
{
    for (const auto &o : EnabledObservers())
        o->HandleBootpPkt(ABootpPkt, ABinding);
}

void TFwUpSvr::NotifyReadFile(const TPeerInfo &PeerInfo, bool &GrantAccess, std::unique_ptr<QIODevice> &AStream)
{
    // Every enabled observer sees the same grant flag and stream in turn, so a later one can
    // change what an earlier one set.
    for (const auto &o : EnabledObservers())
        o->HandleReadFile(PeerInfo, GrantAccess, AStream);
}

void TFwUpSvr::NotifyTftpTransferComplete(bool Success, const TPeerInfo &PeerInfo)
{
    for (const auto &o : EnabledObservers())
        o->HandleTftpTransferComplete(Success, PeerInfo);
}

// ---------------------------------------------------------------- sends

void TFwUpSvr::TurnToUpMode(const QString &AsMac, const QString &AsDevIp, int AiBindingIndex)
{
    const QByteArray cmd = BuildUpModeCmd(AsMac);
    // An empty command means nothing is sent.
    if (cmd.isEmpty())
        return;
    const int n = IdUDPServer9.BindingCount();
    // A valid index sends from that one local address; any other index, such as -1, sends from
    // every binding.
    if (AiBindingIndex >= 0 && AiBindingIndex < n) {
        BindingSendBufTo(AiBindingIndex, AsDevIp, FParams.wModuleCmdPort, cmd);
        return;
    }
    for (int i = 0; i < n; ++i)
        BindingSendBufTo(i, AsDevIp, FParams.wModuleCmdPort, cmd);
}

void TFwUpSvr::RespondBootp(const unsigned char *APBuf, int AiLen, int AiBindingIndex)
{
    // A null or empty buffer sends nothing. The index works as in TurnToUpMode: the reply is
    // broadcast from the chosen binding or from all of them.
    if (!APBuf || AiLen <= 0)
        return;
    const QByteArray buf(reinterpret_cast<const char *>(APBuf), AiLen);
    const int n = IdUDPServer67.BindingCount();
    if (AiBindingIndex >= 0 && AiBindingIndex < n) {
        BindingBroadcast(AiBindingIndex, FParams.wBootpClientPort, buf);
        return;
    }
    for (int i = 0; i < n; ++i)
        BindingBroadcast(i, FParams.wBootpClientPort, buf);
}

bool TFwUpSvr::BindingSendBufTo(int AiBindingIndex, const QString &AIP, quint16 APort, const QByteArray &ABuffer)
{
    if (!SetUdpConnReset(IdUDPServer9.SocketOf(AiBindingIndex), false))
        return false;
    // Only datagrams sent in full are logged, tagged local address:port -> destination:port.
    if (!IdUDPServer9.SendTo(AiBindingIndex, AIP, APort, ABuffer))
        return false;
    DoLog(HexText(ABuffer), ltTx, QStringLiteral("%1:%2 -> %3:%4")
              .arg(IdUDPServer9.BindingIp(AiBindingIndex)).arg(IdUDPServer9.BindingPort(AiBindingIndex)).arg(AIP).arg(APort),
          haHex);
    return true;
}

bool TFwUpSvr::BindingBroadcast(int AiBindingIndex, quint16 APort, const QByteArray &ABuffer)
{
    // All bindings share the one BOOTP socket; the binding only picks the outgoing interface and
    // source address, so the logged source port is the endpoint's bound port.
    if (!SetUdpConnReset(IdUDPServer67.Socket(), false))
        return false;
    if (!IdUDPServer67.SendFrom(AiBindingIndex, FParams.sBroadcastIp, APort, ABuffer))
        return false;
    DoLog(HexText(ABuffer), ltTx, QStringLiteral("%1:%2 -> %3:%4")
              .arg(IdUDPServer67.BindingIp(AiBindingIndex)).arg(IdUDPServer67.Port()).arg(FParams.sBroadcastIp).arg(APort),
          haHex);
    return true;
}

// ---------------------------------------------------------------- start and stop

bool TFwUpSvr::GetbServerActive() const
{
    return IdUDPServer9.Active() && IdUDPServer67.Active() && IdTrivialFTPServer69.Active();
}

void TFwUpSvr::StopServer()
{
    IdUDPServer9.SetActive(false);
    IdUDPServer67.SetActive(false);
    IdTrivialFTPServer69.SetActive(false);
}

QStringList TFwUpSvr::IpList() const
{
    return FIpLst;
}

bool TFwUpSvr::IsIpChanged()
{
    const QStringList now = FParams.fnLocalIps();
    // The whole ordered list is compared, so a reordering also counts as a change.
    if (now == FIpLst)
        return false;
    FIpLst = now;
    // Without any address the previous bindings stay: better than none.
    if (now.isEmpty())
        return true;
    // The send endpoint ignores ClearBindings and AddBinding while active, so each endpoint is
    // stopped first. Adding every address in the same loop keeps binding index i on the same
    // address on every endpoint, so an index taken from a BOOTP arrival names the same address in
    // TurnToUpMode.
    IdUDPServer9.SetActive(false);
    IdUDPServer9.ClearBindings();
    IdUDPServer67.SetActive(false);
    IdUDPServer67.ClearBindings();
    IdTrivialFTPServer69.SetActive(false);
    IdTrivialFTPServer69.ClearBindings();
    for (const QString &ip : now) {
        IdUDPServer9.AddBinding(ip, FParams.wCmdPort);
        IdUDPServer67.AddBinding(ip);
        IdTrivialFTPServer69.AddBinding(ip, FParams.wTftpPort);
    }
    return true;
}

bool TFwUpSvr::IsPortFree(int AiPort)
{
    if (AiPort == 0)
        return true; // "any free port": nobody can hold it
    {
        std::lock_guard<std::mutex> lock(FLogLock);
        // Without a log control the check is skipped and every port counts as free.
        if (!FLogCtrl)
            return true;
    }
    // The BOOTP endpoint binds the any-address, so any socket on its port is in
    // the way; the others bind each local address.
    const qint64 pid = FParams.fnPortOwner(quint16(AiPort), AiPort == FParams.wBootpPort ? QStringList() : FIpLst);
    // A pid of 0 or below means no holder was found.
    if (pid <= 0)
        return true;
    const QString path = GetProcessPathByPid(pid);
    std::shared_ptr<TRichEditCtrl> log;
    {
        std::lock_guard<std::mutex> lock(FLogLock);
        log = FLogCtrl;
    }
    if (log)
        log->AddWarn(QStringLiteral("%1\r\nPort: %2\r\nProcess ID: %3\r\nPath: %4")
                         .arg(GetResStr(u"resPortBeOccupied")).arg(AiPort).arg(pid).arg(path));
    // The taken port is recorded as an address-in-use error with no local address, so the message
    // has no " on" part.
    SetStartError(quint16(AiPort), TrUdpBindError{0, quint16(AiPort), EADDRINUSE}, pid, path);
    return false;
}

QString TFwUpSvr::PortRole(quint16 AiPort) const
{
    if (AiPort == FParams.wBootpPort)
        return QStringLiteral("BOOTP");
    if (AiPort == FParams.wTftpPort)
        return QStringLiteral("TFTP");
    return QStringLiteral("upgrade command");
}

void TFwUpSvr::SetStartError(quint16 AiPort, const TrUdpBindError &AError, qint64 AiOwnerPid, const QString &AsOwnerPath)
{
    TrFwUpPortProblem problem;
    problem.wPort = AiPort;
    problem.sRole = PortRole(AiPort);
    // An address of 0 leaves sIp empty, and FwUpPortMessage then omits the address.
    problem.sIp = AError.uIpNet ? NetToIpStr(AError.uIpNet) : QString();
    problem.iErrno = AError.iErrno;
    problem.iOwnerPid = AiOwnerPid;
    problem.sOwnerPath = AsOwnerPath;
    FsLastStartError = FwUpPortMessage(problem);
}

QString TFwUpSvr::LastStartError() const
{
    return FsLastStartError;
}

bool TFwUpSvr::StartServer()
{
    // Cleared first, so a successful start leaves LastStartError empty.
    FsLastStartError.clear();
    if (IsIpChanged()) {
        // Ports are checked for other holders only after the address list changed, which includes
        // the first start on a host that has addresses. One taken port ends the start before
        // anything is bound.
        for (quint16 port : {FParams.wCmdPort, FParams.wBootpPort, FParams.wTftpPort}) {
            if (!IsPortFree(port))
                return false;
        }
    }
    // Each failure is told with its port and the system's reason: a start that
    // fails in silence looks to the user like a start that did nothing.
    TrUdpBindError why;
    quint16 port = 0;
    // Activation goes port 9, then 67, then 69; the first one that fails supplies the error and
    // its port.
    if (!IdUDPServer9.SetActive(true)) {
        why = IdUDPServer9.LastBindError();
        port = FParams.wCmdPort;
    } else if (!IdUDPServer67.SetActive(true)) {
        why = IdUDPServer67.LastBindError();
        port = FParams.wBootpPort;
    } else if (!IdTrivialFTPServer69.SetActive(true)) {
        why = IdTrivialFTPServer69.LastBindError();
        port = FParams.wTftpPort;
    } else {
        return true;
    }
    qint64 pid = 0;
    QString path;
    if (why.iErrno == EADDRINUSE) {
        // Only an address-in-use failure warrants asking who holds the port. For BOOTP the lookup
        // covers any address, because that socket binds 0.0.0.0.
        pid = FParams.fnPortOwner(port, port == FParams.wBootpPort ? QStringList() : FIpLst);
        if (pid > 0)
            path = GetProcessPathByPid(pid);
    }
    SetStartError(port, why, pid, path);
    std::shared_ptr<TRichEditCtrl> log;
    {
        std::lock_guard<std::mutex> lock(FLogLock);
        log = FLogCtrl;
    }
    if (log)
        log->AddWarn(QString(FsLastStartError).replace(QLatin1Char('\n'), QLatin1String("\r\n")));
    return false;
}

// ---------------------------------------------------------------- log

std::shared_ptr<TRichEditCtrl> TFwUpSvr::CreatLogCtrl(const std::shared_ptr<ILogSink> &ARichEdit)
{
    auto ctrl = std::make_shared<TRichEditCtrl>(ARichEdit, QString());
    // The new control replaces any earlier one, and every later DoLog writes to it.
    ctrl->HeadFilter = TsetHeadType{htLineType, htWhois, htTime};
    std::lock_guard<std::mutex> lock(FLogLock);
    FLogCtrl = ctrl;
    return ctrl;
}

void TFwUpSvr::DoLog(const QString &AsMsg, TeLineType ALineType, const QString &AsWhois, THexAscType AHat)
{
    std::shared_ptr<TRichEditCtrl> log;
    {
        std::lock_guard<std::mutex> lock(FLogLock);
        log = FLogCtrl;
    }
    if (!log)
        return;
    // Line types above ltRxOther are always written with haUnknow, whatever AHat asks.
    log->AddLine(AsMsg, ALineType, AsWhois, ALineType > ltRxOther ? haUnknow : AHat, QString());
}

void TFwUpSvr::LogDatagram(const QByteArray &AData, const TFwUpBinding &ABinding)
{
    DoLog(HexText(AData), ltRxOk, QStringLiteral("[BOOTP] %1:%2 <- %3:%4")
              .arg(ABinding.sIp).arg(ABinding.wPort).arg(ABinding.sPeerIp).arg(ABinding.wPeerPort),
          haHex);
}

// ---------------------------------------------------------------- endpoint events

void TFwUpSvr::IdUDPServer67UDPRead(const QByteArray &AData, const TFwUpBinding &ABinding)
{
    LogDatagram(AData, ABinding);
    TBootpPacket pkt;
    // Every datagram is logged, even one that does not parse or is not a valid request; only those
    // that pass reach the observers.
    if (!TBootpPacket::FromBytes(AData, pkt) || !pkt.IsValidRequest())
        return;
    NotifyBootpPkt(pkt, ABinding);
}

void TFwUpSvr::TftpUdpRead(const QByteArray &data, const TTftpBinding &binding)
{
    LogDatagram(data, binding);
}

void TFwUpSvr::TftpReadFile(const TTftpPeer &peer, const QString &fileName, bool &grant,
                            std::unique_ptr<QIODevice> &stream)
{
    DoLog(QStringLiteral("%1:%2 %3 %4").arg(peer.sIp).arg(peer.wPort).arg(GetResStr(u"resRequestFile"), fileName),
          ltHint, QStringLiteral("TFTP"), haUnknow);
    // Access stays denied unless some observer grants it.
    grant = false;
    NotifyReadFile(peer, grant, stream);
}

void TFwUpSvr::TftpTransferComplete(bool success, const TTftpPeer &peer)
{
    DoLog(QStringLiteral("%1:%2 %3 %4")
              .arg(peer.sIp).arg(peer.wPort)
              .arg(GetResStr(u"resFwUp"), GetResStr(success ? u"resSuccess" : u"resFailure")),
          ltHint, QStringLiteral("TFTP"), haUnknow);
    NotifyTftpTransferComplete(success, peer);
}

void TFwUpSvr::TftpStatus(const QString &text)
{
    DoLog(text, ltHint, QStringLiteral("TFTP"), haUnknow);
}

void TFwUpSvr::TftpProgress(const TTftpPeer &peer, qint64 sent, qint64 total)
{
    // Progress is forwarded to observers but not logged.
    for (const auto &o : EnabledObservers())
        o->HandleTftpProgress(peer, sent, total);
}
