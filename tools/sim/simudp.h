#pragma once
// The simulator's UDP front: many modules in one process, each with its own
// IPv4 address, each bound on the search port at that address (the address
// must exist on an interface: in a test's network namespace, or 127.0.0.x).
//
// Linux hands a datagram sent to 255.255.255.255 only to sockets bound to the
// any-address or to 255.255.255.255 itself, so one more socket on the latter
// (the "ear") hears broadcasts and passes them to every module; each module
// answers from its own socket, so the answer comes from its own address.

#include "simmodule.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QObject>
#include <QRandomGenerator>
#include <QSet>
#include <memory>
#include <vector>

class QUdpSocket;

struct TSimUdpOptions {
    quint16 wPort = 48899;
    double dDropShare = 0;      // share (0..1) of received datagrams left unanswered
    double dDropAtShare = 0;    // the same for AT commands only (searches still answered)
    int iDelayMs = 0;           // each answer waits this long
    int iReplyPort = -1;        // -1: answer from the search port; 0: from another,
                                // ephemeral port; otherwise from that port
    bool bBroadcastEar = true;  // listen on 255.255.255.255 for broadcasts
    bool bOnLink = false;       // answer out of the interface the datagram came in on,
                                // whether or not the sender is in our subnet
    bool bTakeWann = false;     // AT+Z moves the module to its static WANN address
                                // (added to the interface it was reached on)
    quint32 uSeed = 1;          // for the drop decisions, so that a run can be repeated
    int iMuteAfter = -1;        // after this many AT commands a module answers none (-1: never)
};

class TSimUdpFront : public QObject {
    Q_OBJECT
public:
    explicit TSimUdpFront(const TSimUdpOptions &options, QObject *parent = nullptr);
    ~TSimUdpFront() override;

    void AddModule(std::unique_ptr<TSimModule> module);
    // Binds every module's sockets (and the ear). False with the reason when
    // one cannot be bound; nothing is left bound then.
    bool Start(QString *error);

    int iModuleCount() const { return static_cast<int>(FEndpoints.size()); }
    const TSimModule &Module(int i) const { return *FEndpoints.at(static_cast<size_t>(i)).module; }
    TSimModule &Module(int i) { return *FEndpoints.at(static_cast<size_t>(i)).module; }
    // Where module i last heard from; false while nobody has talked to it.
    bool LastPeer(int i, QHostAddress *addr, quint16 *port) const;
    // A datagram of module i's own (not an answer), from its answering socket.
    void SendFromModule(int i, const QByteArray &data, const QHostAddress &to, quint16 toPort);

private:
    struct TEndpoint {
        std::unique_ptr<TSimModule> module;
        QHostAddress addr;
        QUdpSocket *sock = nullptr;       // on the search port
        QUdpSocket *replySock = nullptr;  // answers go out here when set
        QHostAddress lastPeer;            // who talked to it last
        quint16 lastPeerPort = 0;
        int lastIfIndex = 0;              // the interface it came in on (0: unknown)
        int atCount = 0;                  // AT commands heard (for iMuteAfter)
    };

    void ReadModuleSocket(size_t index, QUdpSocket *sock);
    void ReadEar();
    void Deliver(size_t index, const QNetworkDatagram &dg, quint16 localPort);
    void SendPieces(size_t index, const QList<QByteArray> &pieces, const QHostAddress &to, quint16 toPort, int ifIndex = 0);
    void Stop();
    void TakeWann(size_t index, int ifIndex);

    TSimUdpOptions FOptions;
    std::vector<TEndpoint> FEndpoints;
    QUdpSocket *FEar = nullptr;
    QSet<quint32> FBroadcastAddrs;
    QRandomGenerator FRandom;
};
