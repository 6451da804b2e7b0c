#pragma once
// One module's firmware upgrade, without any widget: the three stages
// (enter the upgrade state, verify the BOOTP request, transfer the file), the
// two countdowns and the observer side of the shared upgrade server.
//
// The upgrade window and the command-line front end both drive it and show
// what it reports. It lives on the GUI (main) thread; the server calls its
// handlers on the server's threads, so everything it reports leaves through
// signals, which reach receivers on the main thread queued. The state the
// handlers share with the main thread (enable flag, stopwatches, the upgrade's
// parameters) is guarded by one lock.

#include "fwup/uFwImage.h"
#include "fwup/uObservers.h"
#include "platform/clock.h"

#include <QObject>
#include <memory>
#include <mutex>

struct TDevFwUpParams {
    int iCountdown = 30;     // how many "seconds" the module has for each of its two requests
    int iSecondMs = 1000;    // length of one of them (tests shorten it)
    qint64 iMaxImageBytes = cFwImageMaxBytes;  // a larger file does not start
    // The countdowns' time; the system clock unless a test hands in a manual one.
    TClock *Clock = nullptr;
    // Tags an image must carry (the catalog's fw_tag); empty: any.
    QList<QByteArray> FwTags;
    // Several upgrades at once: other modules' requests are expected, and a
    // MAC that differs is ignored without a note.
    bool bQuietMacMismatch = false;
};

class TDevFwUp : public QObject, public IObserver_FwUp, public std::enable_shared_from_this<TDevFwUp> {
    Q_OBJECT
public:
    // Upgrades are shared with the server's threads: create them here. The last
    // reference may go on a server thread; the object is then deleted on its own.
    static std::shared_ptr<TDevFwUp> Create(std::shared_ptr<ISubject_FwUp> APIFwUpSvr, const TDevFwUpParams &params = {});
    ~TDevFwUp() override;

    // IObserver_FwUp
    void HandleBootpPkt(const TBootpPacket &ABootpPkt, const TFwUpBinding &ABinding) override;
    void HandleTftpTransferComplete(bool Success, const TPeerInfo &PeerInfo) override;
    void HandleReadFile(const TPeerInfo &PeerInfo, bool &GrantAccess, std::unique_ptr<QIODevice> &AStream) override;
    void HandleTftpProgress(const TPeerInfo &PeerInfo, qint64 iSent, qint64 iTotal) override;
    QString GetDevIp() const override;
    bool GetbEnable() const override;
    void SetbEnable(bool Value) override;

    // What the start button does: resets the stages, checks the inputs (nothing
    // opens when one is wrong), leaves the server's list, starts the server
    // when it is not running, then StartUp. True when the upgrade is under
    // way; otherwise LastError() says why.
    bool StartUpgrade(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                      const QString &AsSvrIp, int AiBindingIndex);
    // Checks the arguments, registers with the server and sends the upgrade-mode
    // command. False (nothing sent, LastError() set) on a bad MAC, address or
    // file, a file of 4 bytes or less (the tag and no image) or over the size
    // limit, or another upgrade registered for the module's address. The file
    // is read here, once; the module is served that reading.
    bool StartUp(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                 const QString &AsSvrIp, int AiBindingIndex);
    // The inputs alone, before anything opens: the MAC (12 hexadecimal
    // digits), the module's and the local IPv4 address, the file (given,
    // existing, a regular readable file, the tag and at least one byte of
    // image, not over the size limit). Empty when they pass, else the reason, naming the
    // field as the window labels it.
    QString CheckInputs(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                        const QString &AsSvrIp) const;
    // Why the last start was refused; empty after a start that went ahead.
    QString LastError() const;
    // Serves these bytes (read and checked once for many modules) instead of
    // reading the file at the start; the file name is then only shown.
    void SetImage(const QByteArray &AImage);

    // Leaves the server (the window closing).
    void Close();

    // The MAC of a BOOTP request is not compared while set (the check box).
    void SetbNoChkMac(bool b);
    bool GetbNoChkMac() const;

    // Stage titles, and "title(note)" as a stage shows it.
    static QString StageTitle(int AiStage);
    static QString StageCaption(int AiStage, const QString &AsNote);
    void ShowStage(int AiStage, const QString &AsNote, bool AbFailure);

    // One countdown step; the timer calls it every "second".
    void TimerGlbTimer();

signals:
    // A stage's caption and failure mark changed.
    void StageChanged(int AiStage, const QString &AsCaption, bool AbFailure);
    // The start button is enabled exactly when this is false.
    void bEnableChanged(bool AbEnable);
    void ProgressChanged(qint64 iSent, qint64 iTotal);
    // The upgrade ended: the transfer succeeded, or a stage failed.
    void Ended(bool AbSuccess);

private:
    TDevFwUp(std::shared_ptr<ISubject_FwUp> APIFwUpSvr, const TDevFwUpParams &params);

    // When a countdown started, in clock time; read under FLock.
    struct TStopwatch {
        qint64 iStartMs = 0;
        bool bRunning = false;
        void Restart(const TClock &AClock) { iStartMs = AClock.NowMs(); bRunning = true; }
        void Stop() { bRunning = false; }
    };

    std::shared_ptr<ISubject_FwUp> FFwUpSvr;
    TDevFwUpParams FParams;
    mutable std::mutex FLock;
    bool FbEnable = false;
    bool FbNoChkMac = true;
    QByteArray FsFileFlag;
    QString FsFileName;
    QByteArray FImage;       // the whole file as read at the start, tag included
    QByteArray FPreloaded;   // SetImage's bytes; empty: read the file
    QString FsDevMac;
    QString FsDevIp;
    // The port of the module's newest granted transfer: a boot loader that asks
    // again from a new port abandons the old transfer, whose end then says nothing.
    quint16 FwTftpPort = 0;
    QString FsSvrIp;
    int FiBindingIndex = -1;
    QString FsLastError;     // UI thread only
    TStopwatch SwWaitBootp;
    TStopwatch SwWaitTftp;
    TClock &FClock;
    std::unique_ptr<TClockTimer> TimerGlb; // re-armed at every step
};
