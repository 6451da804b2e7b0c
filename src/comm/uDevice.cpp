#include "comm/uDevice.h"

#include "i18n/uLanguageRes.h"
#include "support/uPublic.h"

QString TDevice::GetDevRowName(const QString &AsMac)
{
    Q_UNUSED(AsMac);
    return QStringLiteral("cxGrid_Dev_%1").arg(QStringLiteral("Dev"));
}

QString TDevice::GetDevRowCaption(const QString &AsMac)
{
    const QString bracket = AsMac.isEmpty() ? QString() : QStringLiteral("[ %1 ]").arg(AsMac);
    return GetResStr(u"resParamsQueryFromDevice") + bracket + QStringLiteral(" : ");
}

TDevice *TDevices::Add()
{
    FItems.push_back(std::make_unique<TDevice>());
    return FItems.back().get();
}

TDevice *TDevices::AddEx(const QString &AsIp, const QString &AsMac, const QString &AsName,
                         const QString &AsVer, const TrBinding &ABinding)
{
    if (Count() >= kMaxCount || !IsIpStr(AsIp))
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
    if (Index >= 0 && Index < Count())
        FItems.erase(FItems.begin() + Index);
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

TDevice *TDevices::GetDevByMac(const QString &AsMac) const
{
    for (const auto &d : FItems)
        if (d->DsMac == AsMac)
            return d.get();
    return nullptr;
}

QString TDevices::GetDevsRowName(const TDevices &ADevs)
{
    Q_UNUSED(ADevs);
    return QStringLiteral("cxGrid_Devs_SelectedCount");
}

QString TDevices::GetDevsRowCaption(const TDevices &ADevs)
{
    const int n = ADevs.SelectedCount();
    QString part;
    if (n == 1) {
        part = QStringLiteral(" [ %1 ]").arg(ADevs.GetSelectedItem(0)->DsMac);
    } else if (n > 1) {
        part = QStringLiteral(" [ %1 .. %2 ]")
                   .arg(ADevs.GetSelectedItem(0)->DsMac, ADevs.GetSelectedItem(n - 1)->DsMac);
    }
    return QStringLiteral("%1 : %2 %3").arg(GetResStr(u"resDevsSelectedNum")).arg(n).arg(part)
           + QLatin1Char(',') + GetResStr(u"resSelectedEffect");
}
