#pragma once
// A host on loopback that answers the search like a module and every AT
// command with whatever the test says: the stranger of the hostile-input
// tests. It listens on its own address (127.x.y.1, from the process id) and on
// a port the test picks, so tests running side by side never meet.

#include <QList>
#include <QNetworkDatagram>
#include <QObject>
#include <QUdpSocket>

#include <functional>

namespace testsupport {

class THostilePeer : public QObject {
public:
    explicit THostilePeer(quint16 APort) : FPort(APort) {}

    // The peer's address; host picks the last number (the flood uses others).
    static QString Ip(int host = 1);
    quint16 Port() const { return FPort; }

    // Called for each AT command received; default: nothing is answered.
    std::function<void(QUdpSocket &, const QNetworkDatagram &)> onCommand;
    // Called for anything else (a search); default: one module answers.
    std::function<void(QUdpSocket &, const QNetworkDatagram &)> onSearch;
    int commands = 0;

    bool Start();
    QString Error() const { return FSock.errorString(); }

    // Sends count search replies, each from its own loopback address of the
    // peer's block and with its own MAC, to the searcher: perBatch of them at
    // each turn of the event loop (so a receiver that reads as fast as a
    // module LAN can deliver gets them, rather than its socket buffer dropping
    // most). FloodSent() counts those that went out.
    void Flood(const QNetworkDatagram &ASearch, int count, int perBatch = 250);
    int FloodSent() const { return FFloodSent; }
    bool FloodDone() const { return FFloodCount > 0 && FFloodNext >= FFloodCount; }
    // Why the last sender of the flood that failed could not send.
    QString FloodError() const { return FFloodError; }

private:
    void FloodBatch();

    quint16 FPort;
    QUdpSocket FSock;
    QHostAddress FFloodTo;
    quint16 FFloodToPort = 0;
    int FFloodCount = 0;
    int FFloodNext = 0;
    int FFloodBatch = 0;
    int FFloodSent = 0;
    QString FFloodError;
};

// The largest resident size any child process of this test has had, in KiB.
long ChildrenMaxRssKb();

// The UDP ports this process has sockets on in the calling thread's network
// namespace (a server's request port and each transfer's port), from the
// kernel's socket table: a stranger on the LAN finds them the same way, by trying.
QList<quint16> OwnUdpPorts();

} // namespace testsupport
