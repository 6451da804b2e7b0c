/*
 * Keeps the registry's three views in step: the owning list FItems in insertion order, the
 * per-peer index FByPeer keyed on peer address and port, and the membership set FSet. Insert is
 * the only path that adds to them, and Delete and Clear the only ones that remove, so an entry is
 * in all three or in none. Look-ups by peer go through the hash, while look-ups by MAC and by
 * selection walk the list in order.
 */
#include "comm/uDevice.h"

#include "support/uPublic.h"

TDevice *TDevices::Add()
{
    return Insert(TrBinding());
}

TDevice *TDevices::Insert(const TrBinding &ABinding)
{
    // The list owns the new entry; the index and the set hold its raw pointer, which stays valid
    // while the list keeps the unique_ptr, even when the vector moves its elements.
    FItems.push_back(std::make_unique<TDevice>());
    TDevice *dev = FItems.back().get();
    dev->SetDBinding(ABinding);
    // operator[] creates the peer's list on first use; later entries at the same peer are
    // appended, so GetDevByPeer returns the earliest one.
    FByPeer[PeerKey(ABinding)].append(dev);
    FSet.insert(dev);
    return dev;
}

TDevice *TDevices::AddEx(const QString &AsIp, const QString &AsMac, const QString &AsName,
                         const QString &AsVer, const TrBinding &ABinding)
{
    // A refused reply returns before Insert, so no half-filled entry is left behind.
    if (Count() >= FMaxCount || !IsIpStr(AsIp))
        return nullptr;
    QString mac, name;
    if (IsMacStr(AsMac)) {
        mac = AsMac;
        name = AsName;
    } else if (IsMacStr(AsName)) {
        // Some firmware answers with name and MAC the other way round.
        mac = AsName;
        name = AsMac;
    } else {
        return nullptr;
    }
    TDevice *dev = Insert(ABinding);
    dev->DsIp = AsIp;
    dev->DsMac = mac;
    dev->DsName = name;
    dev->DsVer = AsVer;
    return dev;
}

TDevice *TDevices::GetItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FItems[static_cast<size_t>(Index)].get();
}

int TDevices::IndexOf(const TDevice *dev) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == dev)
            return static_cast<int>(i);
    return -1;
}

void TDevices::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    TDevice *dev = FItems[static_cast<size_t>(Index)].get();
    // The key comes from the entry's own binding; a peer list that becomes empty is erased, so no
    // empty list stays in the hash.
    const auto it = FByPeer.find(PeerKey(dev->Binding()));
    if (it != FByPeer.end()) {
        it->removeOne(dev);
        if (it->isEmpty())
            FByPeer.erase(it);
    }
    // The index and the set drop the pointer before the erase frees the device.
    FSet.remove(dev);
    FItems.erase(FItems.begin() + Index);
}

void TDevices::Clear()
{
    FByPeer.clear();
    FSet.clear();
    FItems.clear();
}

int TDevices::SelectedCount() const
{
    int n = 0;
    for (const auto &d : FItems)
        n += d->DbChecked ? 1 : 0;
    return n;
}

TDevice *TDevices::GetSelectedItem(int Index) const
{
    if (Index < 0)
        return nullptr;
    for (const auto &d : FItems)
        if (d->DbChecked && Index-- == 0)
            return d.get();
    return nullptr;
}

TDevice *TDevices::GetDevByPeer(const TrBinding &ABinding) const
{
    const auto it = FByPeer.constFind(PeerKey(ABinding));
    // constFirst relies on Delete never leaving an empty peer list in the hash.
    return it == FByPeer.cend() ? nullptr : it->constFirst();
}

QList<TDevice *> TDevices::GetDevsByPeer(const TrBinding &ABinding) const
{
    // value() gives an empty list for a peer with no entries.
    return FByPeer.value(PeerKey(ABinding));
}

TDevice *TDevices::GetDevByMac(const QString &AsMac) const
{
    for (const auto &d : FItems)
        if (d->DsMac == AsMac)
            return d.get();
    return nullptr;
}

