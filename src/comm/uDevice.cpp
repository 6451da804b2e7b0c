#include "comm/uDevice.h"

#include "support/uPublic.h"

TDevice *TDevices::Add()
{
    FItems.push_back(std::make_unique<TDevice>());
    FSet.insert(FItems.back().get());
    return FItems.back().get();
}

TDevice *TDevices::AddEx(const QString &AsIp, const QString &AsMac, const QString &AsName,
                         const QString &AsVer, const TrBinding &ABinding)
{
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
    TDevice *dev = Add();
    dev->DsIp = AsIp;
    dev->DsMac = mac;
    dev->DsName = name;
    dev->DsVer = AsVer;
    dev->SetDBinding(ABinding);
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
    if (Index >= 0 && Index < Count()) {
        FSet.remove(FItems[static_cast<size_t>(Index)].get());
        FItems.erase(FItems.begin() + Index);
    }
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
    for (const auto &d : FItems)
        if (d->BindPeerIP() == ABinding.sPeerIp && d->BindPeerPort() == ABinding.wPeerPort)
            return d.get();
    return nullptr;
}

QList<TDevice *> TDevices::GetDevsByPeer(const TrBinding &ABinding) const
{
    QList<TDevice *> out;
    for (const auto &d : FItems)
        if (d->BindPeerIP() == ABinding.sPeerIp && d->BindPeerPort() == ABinding.wPeerPort)
            out << d.get();
    return out;
}

TDevice *TDevices::GetDevByMac(const QString &AsMac) const
{
    for (const auto &d : FItems)
        if (d->DsMac == AsMac)
            return d.get();
    return nullptr;
}

