#pragma once
// The simulated module's boot loader: what a module does after the tool's
// upgrade-mode command (30 bytes to port 9: six 0xAA, then its MAC four times).
//
//  1. It leaves its address (the interface keeps none) and broadcasts a
//     300-byte BOOTP request from 0.0.0.0:68 with its MAC and its 4-byte
//     firmware tag, again every second until answered.
//  2. The reply gives its address (yiaddr) and the server's (siaddr); it takes
//     the address and fetches the image by TFTP (octet, blksize 1468) from the
//     server, acknowledging every block and repeating the last ACK for a
//     repeated DATA (and once more for a while after the last one).
//  3. It keeps the image (written to a file when asked), takes its old address
//     back and reports its new version in search replies.
//
// Faults for tests: a wrong tag, no BOOTP request, no TFTP request, and a
// share of received datagrams ignored.
//
// The address changes need CAP_NET_ADMIN: run it in a network namespace.

#include "simmodule.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

class QUdpSocket;

enum TSimBootFault { sbfNone, sbfWrongTag, sbfNoBootp, sbfNoTftp };

struct TSimBootOptions {
    QByteArray fwTag = "SIM1";      // 4 bytes, sent in the BOOTP request's server-name field
    QString sNewVer;                // version after an upgrade; empty: the old one with "+1"
    QString sImageOut;              // file for each received image ("%1" becomes the MAC); empty: none
    TSimBootFault fault = sbfNone;
    QString sBootMac;               // MAC in the BOOTP request when not the module's own (a swapped board)
    double dLoss = 0;               // share of received BOOTP and TFTP datagrams ignored
    quint16 wCmdPort = 9;
    quint16 wBootpServerPort = 67;
    quint16 wBootpClientPort = 68;
    quint16 wTftpPort = 69;
    int iBlkSize = 1468;
    int iRetryMs = 1000;            // BOOTP request repeat and TFTP time-out
    int iRetries = 10;
    int iDallyMs = 2000;            // how long the last ACK is repeated on demand
    quint32 uSeed = 1;
};

class QCommandLineParser;
class TSimUdpFront;

// The boot loader's command-line options, and one boot loader per module of
// the front when --boot is given. False with the reason on a bad option or a
// port that cannot be bound.
void SimBootAddOptions(QCommandLineParser &parser);
bool SimBootStart(const QCommandLineParser &parser, TSimUdpFront &front, QObject *parent, QString *error);

class TSimBootLoader : public QObject {
    Q_OBJECT
public:
    TSimBootLoader(TSimModule &module, const TSimBootOptions &options, QObject *parent = nullptr);
    ~TSimBootLoader() override;
    // Listens for the upgrade-mode command on the module's address.
    bool Start(QString *error);

    static QByteArray UpModeCommand(const QString &mac);

private:
    enum TState { stIdle, stBootp, stTftp, stDally };

    void ReadCommand();
    void EnterBoot();
    void SendBootpRequest();
    void ReadBootp();
    void StartTftp(const QHostAddress &server);
    void SendRrq();
    void ReadTftp();
    void OnTimer();
    void Finish(bool ok, const QString &why);
    bool Lost();
    bool SetAddress(bool add, const QString &ip);
    QString Who() const;

    TSimModule &FModule;
    TSimBootOptions FOpt;
    QRandomGenerator FRandom;
    QUdpSocket *FCmdSock = nullptr;
    QUdpSocket *FBootpSock = nullptr;
    QUdpSocket *FTftpSock = nullptr;
    QTimer FTimer;
    TState FState = stIdle;
    int FTries = 0;
    QString FIfName;
    int FPrefix = 24;
    QString FOrigIp;
    QString FLeaseIp;
    quint32 FXid = 0;
    QHostAddress FServer;
    quint16 FServerTid = 0;
    quint16 FExpected = 1;
    int FBlkSize = 512;
    bool FbOackSeen = false;
    QByteArray FImage;
    QByteArray FLastAck;
};
