/*
 * Opens firmware upgrade windows for the main window, all driven by one upgrade server that
 * GetISubjectFwUp builds lazily from the stored server parameters and hooks to the main log. Each
 * opening path checks the firewall through the supplied callback first; when it reports on, the
 * path shows cFirewallMsg and returns null. OpenMany also refuses an empty selection. The windows
 * get owner as parent.
 */
#include "app/uFwUpEntry.h"

#include "support/uIniFwUp.h"

#include <QMessageBox>

const QString TFwUpEntry::cFirewallMsg = QStringLiteral("请关闭防火墙！\r\nPlease close firewall!");

TFwUpEntry::TFwUpEntry(std::shared_ptr<ILogSink> AMainLog, TFirewallIsOn firewallIsOn, TShowMessage showMessage,
                       const TFwUpSvrParams &svrParams)
    : FMainLog(std::move(AMainLog)), FFirewallIsOn(std::move(firewallIsOn)), FShowMessage(std::move(showMessage)),
      FSvrParams(svrParams)
{
    // When no way to show messages is supplied, the firewall and selection messages fall back to a
    // warning box with an empty title.
    if (!FShowMessage)
        FShowMessage = [](QWidget *owner, const QString &text) { QMessageBox::warning(owner, QString(), text); };
}

TFwUpEntry::~TFwUpEntry() = default;

std::shared_ptr<ISubject_FwUp> TFwUpEntry::GetISubjectFwUp()
{
    // Built once, so later calls and every window opened afterwards share the same server
    // instance.
    if (!FISubject_FwUp) {
        auto svr = std::make_shared<TFwUpSvr>(FSvrParams);
        // The server logs only when a main log was given.
        if (FMainLog)
            svr->CreatLogCtrl(FMainLog);
        FISubject_FwUp = svr;
    }
    return FISubject_FwUp;
}

TFrmDevFwUp *TFwUpEntry::ActionFwUpExecute(QWidget *owner, const TDevFwUpParams &params)
{
    // Reopens with the device MAC, device address and local address stored from the last upgrade;
    // -1 is passed as the binding index.
    const TIniFwUp &ini = IniFwUp();
    return OpenForDevice(owner, ini.FwUpDevMac, ini.FwUpDevIp, ini.FwUpLoIp, -1, params);
}

TFrmFwUpMany *TFwUpEntry::OpenMany(QWidget *owner, const TDevices &ADevices, const TMassFwUpParams &params)
{
    QList<TrFwUpTarget> targets;
    for (int i = 0; i < ADevices.SelectedCount(); ++i) {
        const TDevice *d = ADevices.GetSelectedItem(i);
        targets << TrFwUpTarget{d->DsMac, d->BindPeerIP(), d->DsVer, d->BindIP(), -1};
    }
    // Checked before the firewall, so an empty selection is reported even while the firewall is
    // on.
    if (targets.isEmpty()) {
        FShowMessage(owner, QStringLiteral("Tick the modules to upgrade in the device list first."));
        return nullptr;
    }
    if (FFirewallIsOn && FFirewallIsOn()) {
        FShowMessage(owner, cFirewallMsg);
        return nullptr;
    }
    return new TFrmFwUpMany(owner, GetISubjectFwUp(), targets, params, IniFwUp().FwUpPath);
}

TFrmDevFwUp *TFwUpEntry::OpenForDevice(QWidget *owner, const QString &AsMac, const QString &AsDevIp,
                                       const QString &AsSvrIp, int AiBindingIndex, const TDevFwUpParams &params)
{
    if (FFirewallIsOn && FFirewallIsOn()) {
        FShowMessage(owner, cFirewallMsg);
        return nullptr;
    }
    auto *w = new TFrmDevFwUp(owner, GetISubjectFwUp(), params);
    w->ParamInit(IniFwUp().FwUpPath, AsMac, AsDevIp, AsSvrIp, AiBindingIndex);
    return w;
}
