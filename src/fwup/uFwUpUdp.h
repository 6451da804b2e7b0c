#pragma once
// The upgrade server's two plain UDP endpoints.
//
// TUdpSendEndpoint (port 9): one socket per local address, to send from that
// address; what arrives is ignored.
//
// TUdpBootpEndpoint (port 67): a module in its boot loader has no address and
// broadcasts to 255.255.255.255. On Linux a socket bound to a unicast address
// never sees such a datagram, so one socket on 0.0.0.0 receives for every
// binding; each datagram is attributed to the binding whose address sits on
// the interface it arrived on (IP_PKTINFO). A reply leaves through a binding's
// interface with the binding's address as its source.

#include "fwup/uObservers.h"
#include "platform/udpsock.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TUdpSendEndpoint {
public:
    TUdpSendEndpoint() = default;
    ~TUdpSendEndpoint();
    TUdpSendEndpoint(const TUdpSendEndpoint &) = delete;
    TUdpSendEndpoint &operator=(const TUdpSendEndpoint &) = delete;

    void ClearBindings();
    void AddBinding(const QString &ip, quint16 port);
    int BindingCount() const;
    QString BindingIp(int index) const;
    quint16 BindingPort(int index) const;
    // Binds every binding; when one fails nothing stays bound.
    bool SetActive(bool active);
    bool Active() const { return FbActive; }
    // False when inactive, the index is bad or the send failed.
    bool SendTo(int index, const QString &ip, quint16 port, const QByteArray &data);
    int SocketOf(int index) const;
    // The binding that failed the last activation, and why.
    TrUdpBindError LastBindError() const;

private:
    struct TBinding {
        QString sIp;
        quint16 wPort = 0;
        quint16 wConfiguredPort = 0;
        int fd = -1;
    };
    mutable std::mutex FLock;
    std::vector<TBinding> FBindings;
    bool FbActive = false;
    TrUdpBindError FBindError;
};

class TUdpBootpEndpoint {
public:
    using TOnRead = std::function<void(const QByteArray &data, const TFwUpBinding &binding)>;

    explicit TUdpBootpEndpoint(TOnRead onRead) : FOnRead(std::move(onRead)) {}
    ~TUdpBootpEndpoint();
    TUdpBootpEndpoint(const TUdpBootpEndpoint &) = delete;
    TUdpBootpEndpoint &operator=(const TUdpBootpEndpoint &) = delete;

    void SetPort(quint16 port) { FConfiguredPort = port; }
    void ClearBindings();
    void AddBinding(const QString &ip);
    int BindingCount() const;
    QString BindingIp(int index) const;
    quint16 Port() const { return FPort; }
    bool SetActive(bool active);
    bool Active() const { return FbActive; }
    // Sends from binding index: out of its interface, from its address.
    bool SendFrom(int index, const QString &dstIp, quint16 dstPort, const QByteArray &data);
    int Socket() const { return FFd; }
    TrUdpBindError LastBindError() const { return FBindError; }

private:
    struct TBinding {
        QString sIp;
        quint32 ipNet = 0;
        int ifIndex = 0;
    };
    void ReceiveLoop();
    int BindingOf(quint32 localIpNet, int ifIndex) const;

    TOnRead FOnRead;
    mutable std::mutex FLock;
    std::vector<TBinding> FBindings;
    quint16 FConfiguredPort = 67;
    quint16 FPort = 0;
    int FFd = -1;
    int FWakeFd = -1;
    bool FbActive = false;
    TrUdpBindError FBindError;
    std::thread FThread;
};
