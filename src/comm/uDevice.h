#pragma once
// The device registry: the modules a transceiver can talk to. Each entry owns
// the module's orders and a first-in first-out queue of references to the ones
// waiting to be sent, and remembers the socket binding its search reply came in
// on, so that later commands leave through the same local interface towards the
// same peer.

#include "model/uOrder.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// Where a datagram came in: our local address and port, the sender's address
// and port, and the position of the binding in the UDP endpoint's list.
struct TrBinding {
    QString sLocalIp;
    uint16_t wLocalPort = 0;
    QString sPeerIp;
    uint16_t wPeerPort = 0;
    int iIndex = 0;
};

// Orders waiting to be sent; refers to orders of the device's own collection.
// Only the order runner changes it (and a refill of the device's orders, which
// empties it with them): front ends read it, and queue through the runner.
class TOrderQueue {
public:
    TOrder *Peek() const { return FItems.empty() ? nullptr : FItems.front(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    TOrder *At(int i) const { return FItems.at(static_cast<size_t>(i)); }

private:
    friend class TOrderRunner;
    friend class TDevice;
    void Push(TOrder *order) { FItems.push_back(order); }
    void Pop() { if (!FItems.empty()) FItems.pop_front(); }
    void Clear() { FItems.clear(); }

    std::deque<TOrder *> FItems;
};

class TDevice {
public:
    TDevice() = default;
    TDevice(const TDevice &) = delete;
    TDevice &operator=(const TDevice &) = delete;

    bool DbChecked = false;
    TOrders Orders;
    TOrderQueue Queue;
    QString DsIp;
    QString DsName;
    QString DsMac;
    QString DsVer;
    // MACs of the other modules that answered from the same address and port:
    // a datagram sent there reaches only one of them. Empty for a module
    // that has its address to itself.
    QStringList SharedWith;
    // Set when the module's address lies outside every local adapter's
    // subnet: "outside 10.70.1.0/24 of eth0, reached on the link".
    QString sOutsideNote;
    // The plug-in bus's id of this module's "Dll2Dev/" notification while the
    // window listens to it (a plug-in's form is open for the module), else -1.
    int NotifyId = -1;

    const QString &BindIP() const { return FBinding.sLocalIp; }
    const QString &BindPeerIP() const { return FBinding.sPeerIp; }
    uint16_t BindPort() const { return FBinding.wLocalPort; }
    uint16_t BindPeerPort() const { return FBinding.wPeerPort; }
    int BindIndex() const { return FBinding.iIndex; }
    const TrBinding &Binding() const { return FBinding; }

    // Refills must go through here: the queue refers to the orders, so both
    // are emptied together.
    void ClearOrders() { Queue.Clear(); Orders.Clear(); }

private:
    // The registry indexes its entries by peer: only it may set the binding.
    friend class TDevices;
    void SetDBinding(const TrBinding &value) { FBinding = value; }

    TrBinding FBinding;
};

class TDevices {
public:
    TDevices() = default;
    TDevices(const TDevices &) = delete;
    TDevices &operator=(const TDevices &) = delete;

    // A LAN answering with more senders than this is flooding us: further
    // search replies are not listed, so memory stays bounded.
    static constexpr int kMaxCount = 10000;
    int MaxCount() const { return FMaxCount; }
    void SetMaxCount(int AMax) { FMaxCount = AMax; }

    // Appends an entry when AsIp is an IPv4 address and AsMac (or, swapped,
    // AsName) a 12-digit MAC; returns nullptr otherwise, and when the
    // registry already holds MaxCount() entries (kMaxCount unless set).
    TDevice *AddEx(const QString &AsIp, const QString &AsMac, const QString &AsName,
                   const QString &AsVer, const TrBinding &ABinding);
    TDevice *Add();

    // nullptr when Index is out of range.
    TDevice *GetItem(int Index) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    int IndexOf(const TDevice *dev) const;
    // Asked for every reply and every pass over a thousand devices: a look-up, not a walk.
    bool Contains(const TDevice *dev) const { return dev && FSet.contains(dev); }
    void Delete(int Index);
    void Clear();

    int SelectedCount() const;
    TDevice *GetSelectedItem(int Index) const;
    TDevice *GetDevByPeer(const TrBinding &ABinding) const;
    // Every entry at the binding's peer address and port, in list order.
    QList<TDevice *> GetDevsByPeer(const TrBinding &ABinding) const;
    TDevice *GetDevByMac(const QString &AsMac) const;

private:
    // Every datagram is looked up by its sender: with thousands of entries
    // (a flooded LAN) a walk of the list per datagram would make receiving
    // quadratic. Entries per peer in list order.
    using TPeerKey = std::pair<QString, uint16_t>;
    static TPeerKey PeerKey(const TrBinding &ABinding) { return {ABinding.sPeerIp, ABinding.wPeerPort}; }
    // Appends an entry at that binding, indexed.
    TDevice *Insert(const TrBinding &ABinding);

    std::vector<std::unique_ptr<TDevice>> FItems;
    QHash<TPeerKey, QList<TDevice *>> FByPeer;
    QSet<const TDevice *> FSet;
    int FMaxCount = kMaxCount;
};
