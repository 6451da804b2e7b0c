#pragma once
// A stand-in for the upgrade server: records what the upgrades send and lets
// a test play the modules (their BOOTP requests, TFTP read requests, progress
// and transfer ends) on the test's own thread.

#include "fwup/uObservers.h"

#include <QStringList>
#include <algorithm>
#include <memory>
#include <vector>

namespace testsupport {

class TFakeSvr : public ISubject_FwUp {
public:
    std::vector<std::shared_ptr<IObserver_FwUp>> Observers;
    QStringList UpModeSentTo;          // "MAC@IP" per upgrade-mode command
    QList<TBootpPacket> Replies;
    bool bActive = false;
    bool bStartOk = true;
    QString sStartError;

    void RegisterObserver(const std::shared_ptr<IObserver_FwUp> &o) override
    {
        if (std::find(Observers.begin(), Observers.end(), o) == Observers.end())
            Observers.push_back(o);
    }
    void UnregisterObserver(const std::shared_ptr<IObserver_FwUp> &o) override
    {
        Observers.erase(std::remove(Observers.begin(), Observers.end(), o), Observers.end());
    }
    bool ObserverDevIpExists(const QString &ip) override
    {
        return std::any_of(Observers.begin(), Observers.end(), [&](const auto &o) { return o->GetDevIp() == ip; });
    }
    void NotifyBootpPkt(const TBootpPacket &p, const TFwUpBinding &b) override
    {
        for (auto o : std::vector(Observers))
            if (o->GetbEnable())
                o->HandleBootpPkt(p, b);
    }
    void NotifyReadFile(const TPeerInfo &peer, bool &grant, std::unique_ptr<QIODevice> &stream) override
    {
        for (auto o : std::vector(Observers))
            if (o->GetbEnable())
                o->HandleReadFile(peer, grant, stream);
    }
    void NotifyTftpTransferComplete(bool ok, const TPeerInfo &peer) override
    {
        for (auto o : std::vector(Observers))
            if (o->GetbEnable())
                o->HandleTftpTransferComplete(ok, peer);
    }
    void TurnToUpMode(const QString &mac, const QString &ip, int) override { UpModeSentTo << mac + '@' + ip; }
    void RespondBootp(const unsigned char *buf, int len, int) override
    {
        TBootpPacket p;
        if (TBootpPacket::FromBytes(QByteArray(reinterpret_cast<const char *>(buf), len), p))
            Replies << p;
    }
    bool GetbServerActive() const override { return bActive; }
    void StopServer() override { bActive = false; }
    bool StartServer() override { return bActive = bStartOk; }
    QString LastStartError() const override { return sStartError; }
    std::shared_ptr<TRichEditCtrl> CreatLogCtrl(const std::shared_ptr<ILogSink> &) override { return nullptr; }

    void Progress(const QString &ip, qint64 sent, qint64 total, quint16 port = 2000)
    {
        for (auto o : std::vector(Observers))
            if (o->GetbEnable())
                o->HandleTftpProgress(TPeerInfo{ip, port}, sent, total);
    }

    // A module's boot loader asks; true when some upgrade answered it.
    bool Bootp(const QString &mac, const QByteArray &tag)
    {
        QByteArray d(cBootpPacketSize, '\0');
        d[0] = 1; d[1] = 1; d[2] = 6;
        d.replace(28, 6, QByteArray::fromHex(mac.toLatin1()));
        d.replace(44, 4, tag);
        TBootpPacket p;
        TBootpPacket::FromBytes(d, p);
        const qsizetype before = Replies.size();
        NotifyBootpPkt(p, TFwUpBinding{QStringLiteral("10.0.0.1"), 67, QStringLiteral("0.0.0.0"), 68, 0});
        return Replies.size() > before;
    }
    // The module at ip fetches the image; what it was handed, empty when refused.
    // (port: the module's TFTP port for this request.)
    QByteArray Fetch(const QString &ip, quint16 port = 2000)
    {
        bool grant = false;
        std::unique_ptr<QIODevice> stream;
        NotifyReadFile(TPeerInfo{ip, port}, grant, stream);
        return grant && stream ? stream->readAll() : QByteArray();
    }
    void Complete(const QString &ip, bool ok, quint16 port = 2000) { NotifyTftpTransferComplete(ok, TPeerInfo{ip, port}); }
};

}
